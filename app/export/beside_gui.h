#pragma once

// Calls that may wait on the network or on a device for seconds run beside the GUI thread, which keeps
// the window live meanwhile and goes on when the call has returned.

#include <QApplication>
#include <QThread>
#include <atomic>
#include <memory>

#include "app/shell/main_form.h"

namespace quorvel {

// The hourglass while the exports wait; every override they made is undone at the end, however many.
inline void hourglass() {
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}
inline void defaultCursor() {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

template <class Call>
auto besideGui(TMainForm& form, std::atomic<bool>& busy, Call call) -> decltype(call()) {
    decltype(call()) result{};
    busy.store(true);
    std::unique_ptr<QThread> thread(QThread::create([&result, &call] {
        try {
            result = call();
        } catch (...) {
            // The layers report their failures as results; anything else is a failed call.
        }
    }));
    thread->start();
    form.WaitFinished(thread.get());
    // What the call told the window on its way (statuses, log lines) is heard before the caller goes on,
    // so the window's log keeps the order in which things happened.
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
    busy.store(false);
    return result;
}

}  // namespace quorvel
