#pragma once

#include <QApplication>

namespace quorvel {

// The application object: an error that escapes any event handler or slot of the GUI thread ends in
// the error report instead of ending the program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quorvel
