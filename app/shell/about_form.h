#pragma once

#include <QDialog>

namespace quorvel {

// The small window of "О программе": the program's name and version.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

}  // namespace quorvel
