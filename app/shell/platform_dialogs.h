#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QFileDialog;
class QWidget;

namespace quorvel {

// The folder browser, file chooser and shell "open", each with a hook so that tests can answer them
// without a display or a browser. The folder browser opens at `start` when it is given.
QString ChooseExistingFolder(QWidget* parent, const QString& title, const QString& start = {});
// The folder browser as ChooseExistingFolder shows it: Qt's own dialog, never the desktop's, so that
// all of it speaks Russian whatever the system's language.
QFileDialog* NewFolderDialog(QWidget* parent, const QString& title, const QString& start);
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
