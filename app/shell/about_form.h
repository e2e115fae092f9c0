#pragma once

#include <QDialog>

namespace quorvel {

// The small window of "О программе": the program's name and version.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

// The program's version as the build names it, the one `quorvel --version` prints: the start-up sets it
// as the application's version.
QString ProgramVersion();

}  // namespace quorvel
