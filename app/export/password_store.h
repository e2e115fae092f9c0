#pragma once

// Where the FTP and proxy passwords are kept: never in the settings file. The system keyring holds
// them; where no keyring answers, they are not kept at all.

#include <QString>
#include <memory>

namespace quorvel {

class PasswordStore {
public:
    enum class Answer {
        Found,
        Absent,     // the keyring answered: nothing under that name
        NoKeyring,  // no keyring answered in time
    };
    virtual ~PasswordStore() = default;
    virtual Answer Read(const QString& name, QString& password) = 0;
    // False when no keyring took it.
    virtual bool Write(const QString& name, const QString& password) = 0;
    // Best effort: a keyring that does not answer keeps nothing of ours anyway.
    virtual void Remove(const QString& name) = 0;
};

// The user's keyring (Secret Service or KWallet here, the credential store on Windows). Each call
// waits for the keyring at most `waitMs`, with the window's events running meanwhile.
std::unique_ptr<PasswordStore> MakeKeyringPasswordStore(int waitMs = 2000);

}  // namespace quorvel
