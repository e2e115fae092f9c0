/*
 * Routes every exception that escapes a GUI-thread event or slot to ApplicationEventsException,
 * and has worker errors reported through the same function. notify returns false after an
 * exception instead of letting it end the program.
 */
#include "app/shell/application.h"

#include <exception>

#include "app/resources/texts.h"
#include "app/search/search_threads.h"
#include "app/shell/exception_form.h"

namespace quorvel {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // A worker's error reaches the same report, on this thread.
    SetWorkerErrorHandler([](const QString& message) { ApplicationEventsException(message); });
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The message of a std::exception is read as UTF-8; any other thrown type gets the generic
        // unknown-error text.
        ApplicationEventsException(QString::fromUtf8(e.what()));
    } catch (...) {
        ApplicationEventsException(text::tr(text::kReportUnknownError));
    }
    return false;
}

}  // namespace quorvel
