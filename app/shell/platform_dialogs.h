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
// The save dialog preset with a file name and one filter; "" when cancelled.
QString ChooseSaveFile(QWidget* parent, const QString& fileName, const QString& filter);
void OpenInShell(const QUrl& url);

struct DialogHooks {
    std::function<QString(const QString& title)> folder;
    std::function<QString(const QString& title)> openFile;
    std::function<void(const QUrl& url)> openUrl;
    std::function<QString(const QString& fileName, const QString& filter)> saveFile;
};
void SetDialogHooks(DialogHooks hooks);

// Installs Qt's own Russian texts (message box buttons, file and folder dialogs); false when the
// system has none.
bool InstallQtTranslations();

}  // namespace quorvel
