#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class TMainForm;

// The error report: what went wrong and where the wizard stood, for the user to copy and send.
class TExceptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TExceptionForm(QWidget* owner = nullptr);

    QPlainTextEdit* MessageMemo = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonSupport = nullptr;
};

// The report's lines for an error with `message`, from the main window's state.
QStringList ErrorReportLines(TMainForm& form, const QString& message);

// Shows the report for an error nothing else handled; the program goes on afterwards. The main window
// whose state the report describes is registered by that window.
void ApplicationEventsException(const QString& message);
void SetReportWindow(TMainForm* form);
// Tests see the report's lines instead of a modal window.
void SetReportHook(std::function<void(const QStringList& lines)> hook);

}  // namespace quorvel
