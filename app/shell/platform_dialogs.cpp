#include "app/shell/platform_dialogs.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <QDesktopServices>
#include <QFileDialog>

namespace quorvel {
namespace {

DialogHooks& hooks() {
    static DialogHooks h;
    return h;
}

}  // namespace

void SetDialogHooks(DialogHooks h) {
    hooks() = std::move(h);
}

QString ChooseExistingFolder(QWidget* parent, const QString& title) {
    if (hooks().folder)
        return hooks().folder(title);
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    if (hooks().openFile)
        return hooks().openFile(title);
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString ChooseSaveFile(QWidget* parent, const QString& fileName, const QString& filter) {
    if (hooks().saveFile)
        return hooks().saveFile(fileName, filter);
    return QFileDialog::getSaveFileName(parent, QString(), fileName, filter);
}

void OpenInShell(const QUrl& url) {
    if (hooks().openUrl) {
        hooks().openUrl(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

bool InstallQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace quorvel
