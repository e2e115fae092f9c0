#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace quorvel {

// The system's folder browser, file chooser and shell "open", each with a hook so that tests can
// answer them without a display or a browser.
QString ChooseExistingFolder(QWidget* parent, const QString& title);
QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter);
void OpenInShell(const QUrl& url);

struct DialogHooks {
    std::function<QString(const QString& title)> folder;
    std::function<QString(const QString& title)> openFile;
    std::function<void(const QUrl& url)> openUrl;
};
void SetDialogHooks(DialogHooks hooks);

// Installs Qt's own Russian texts (message box buttons, file and folder dialogs); false when the
// system has none.
bool InstallQtTranslations();

}  // namespace quorvel
