// The FTP settings: the boxes of the settings page in the settings store, the passwords in the keyring.
#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

#include "app/export/password_store.h"
#include "app/resources/texts.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"

namespace quorvel {

namespace {

QSettings openSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

void readText(const QSettings& s, const char* name, QLineEdit* box) {
    const QString key = QString::fromLatin1(name);
    if (s.contains(key))
        box->setText(s.value(key).toString().trimmed());
}

}  // namespace

PasswordStore& TMainForm::PasswordKeeper() {
    if (!Passwords)
        Passwords = MakeKeyringPasswordStore();
    return *Passwords;
}

void TMainForm::LoadFtpSettings() {
    QSettings s = openSettings();
    if (s.status() != QSettings::NoError)
        return;
    auto readPassword = [this](const char* name, QLineEdit* box) {
        QString password;
        if (PasswordKeeper().Read(QString::fromLatin1(name), password) == PasswordStore::Answer::Found)
            box->setText(password.trimmed());
    };
    readText(s, "FTPHost", EditFTPHost);
    readText(s, "FTPPort", EditFTPPort);
    readText(s, "FTPUserName", EditFTPName);
    readPassword("FTPPassword", EditFTPPassword);
    readText(s, "FTPDir", EditFTPFolder);
    if (EditFTPFolder->text().isEmpty())
        EditFTPFolder->setText(DefaultFtpFolder());
    // Each check box runs its handler as it changes: the proxy's password box follows the FTP one.
    CheckBoxPass->setChecked(s.value(QStringLiteral("FTPSavePass"), false).toBool());
    CheckBoxProxyPas->setChecked(s.value(QStringLiteral("FTPSaveProxyPass"), false).toBool());
    CheckBoxProxy->setChecked(s.value(QStringLiteral("FTPProxyEnabled"), false).toBool());
    readText(s, "FTPProxyHost", EditProxyHost);
    if (s.contains(QStringLiteral("FTPProxyPort")))
        EditProxyPort->setText(QString::number(s.value(QStringLiteral("FTPProxyPort")).toInt()));
    readText(s, "FTPProxyUser", EditProxyUser);
    readPassword("FTPProxyPas", EditProxyPassword);
}

void TMainForm::SaveFtpSettings() {
    QSettings s = openSettings();
    // A password goes to the keyring or nowhere; the settings file never holds one, not even an old one.
    auto writePassword = [this, &s](const char* name, const QString& password) {
        const QString key = QString::fromLatin1(name);
        s.remove(key);
        if (password.isEmpty()) {
            PasswordKeeper().Remove(key);
            return;
        }
        if (!PasswordKeeper().Write(key, password) && !upload.NoKeyringToldOnce) {
            upload.NoKeyringToldOnce = true;
            AskUser(text::tr(text::kFtpNoKeyring), kMbInformation);
        }
    };
    s.setValue(QStringLiteral("FTPHost"), EditFTPHost->text());
    s.setValue(QStringLiteral("FTPPort"), EditFTPPort->text());
    s.setValue(QStringLiteral("FTPUserName"), EditFTPName->text());
    writePassword("FTPPassword", CheckBoxPass->isChecked() ? EditFTPPassword->text() : QString());
    // Today's proposal is not kept: another day proposes its own date.
    s.setValue(QStringLiteral("FTPDir"),
               EditFTPFolder->text() == DefaultFtpFolder() ? QString() : EditFTPFolder->text());
    s.setValue(QStringLiteral("FTPSavePass"), CheckBoxPass->isChecked());
    s.setValue(QStringLiteral("FTPSaveProxyPass"), CheckBoxProxyPas->isChecked());
    s.setValue(QStringLiteral("FTPProxyEnabled"), CheckBoxProxy->isChecked());
    s.setValue(QStringLiteral("FTPProxyHost"), EditProxyHost->text());
    bool isNumber = false;
    const int proxyPort = EditProxyPort->text().toInt(&isNumber);
    // A port that is no number ends the writing here: what follows keeps what was stored.
    if (!isNumber)
        return;
    s.setValue(QStringLiteral("FTPProxyPort"), proxyPort);
    s.setValue(QStringLiteral("FTPProxyUser"), EditProxyUser->text());
    writePassword("FTPProxyPas", CheckBoxProxyPas->isChecked() ? EditProxyPassword->text() : QString());
}

}  // namespace quorvel
