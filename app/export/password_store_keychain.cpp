// Passwords in the system keyring through QtKeychain's job API.
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/export/password_store.h"

namespace quorvel {

namespace {

const QString kService = QStringLiteral("Velnor Software/Quorvel");

class KeyringPasswordStore final : public PasswordStore {
public:
    explicit KeyringPasswordStore(int waitMs) : waitMs_(waitMs) {}

    Answer Read(const QString& name, QString& password) override {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(name);
        QString value;
        const QKeychain::Error error = run(job, [&value](QKeychain::Job* j) {
            value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        });
        if (error == QKeychain::NoError) {
            password = value;
            return Answer::Found;
        }
        return error == QKeychain::EntryNotFound ? Answer::Absent : Answer::NoKeyring;
    }

    bool Write(const QString& name, const QString& password) override {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(name);
        job->setTextData(password);
        return run(job, {}) == QKeychain::NoError;
    }

    void Remove(const QString& name) override {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(name);
        run(job, {});
    }

private:
    // Starts the job and waits for it in an event loop, at most waitMs_. A keyring that never answers
    // (no session bus, a locked wallet nobody unlocks) must not hold the window: the job is left to
    // delete itself whenever it ends, and the answer is "no keyring".
    QKeychain::Error run(QKeychain::Job* job, std::function<void(QKeychain::Job*)> take) {
        // Without a keyring the password is not kept: never in a file beside the settings.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        struct Wait {
            bool done = false;
            bool abandoned = false;
            QKeychain::Error error = QKeychain::NoBackendAvailable;
        };
        auto wait = std::make_shared<Wait>();
        QEventLoop loop;
        QPointer<QEventLoop> wake(&loop);
        QObject::connect(job, &QKeychain::Job::finished, job, [wait, wake, take](QKeychain::Job* j) {
            // A late answer finds its caller gone: nothing of it is taken.
            if (wait->abandoned)
                return;
            wait->done = true;
            wait->error = j->error();
            if (take && j->error() == QKeychain::NoError)
                take(j);
            if (wake)
                wake->quit();
        });
        QTimer::singleShot(waitMs_, &loop, &QEventLoop::quit);
        job->start();
        if (!wait->done)
            loop.exec();
        if (!wait->done)
            wait->abandoned = true;
        return wait->done ? wait->error : QKeychain::NoBackendAvailable;
    }

    int waitMs_;
};

}  // namespace

std::unique_ptr<PasswordStore> MakeKeyringPasswordStore(int waitMs) {
    return std::make_unique<KeyringPasswordStore>(waitMs);
}

}  // namespace quorvel
