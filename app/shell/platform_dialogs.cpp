/*
 * Provides the folder, open and save choosers and the shell "open". Each first checks a
 * process-wide set of hooks; when the matching hook is empty, it shows Qt's non-native QFileDialog
 * instead. That dialog's columns go through a proxy model that gives Russian headers, sizes, types
 * and dates. InstallQtTranslations separately loads Qt's own Russian texts into the application.
 */
#include "app/shell/platform_dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "app/resources/texts.h"
#include "app/search/catalogue.h"

namespace quorvel {
namespace {

// A function-local static, so every caller shares one hook set. SetDialogHooks replaces the whole
// set, so any member left empty falls back to the real dialog.
DialogHooks& hooks() {
    static DialogHooks h;
    return h;
}

// The file and folder browsers' columns. Qt's Russian translations leave a folder's type in English,
// and sizes, file types and dates follow the system's language, which need not be Russian: all are
// said here.
class RussianFolderColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only horizontal display-role headers are replaced. Sections 0 to 3 are the file system
    // model's name, size, type and date columns; any other section keeps Qt's text.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QIdentityProxyModel::headerData(section, orientation, role);
        switch (section) {
            case 0:
                return text::tr(text::kFolderColumnName);
            case 1:
                return text::tr(text::kFolderColumnSize);
            case 2:
                return text::tr(text::kFolderColumnType);
            case 3:
                return text::tr(text::kFolderColumnDate);
            default:
                return QIdentityProxyModel::headerData(section, orientation, role);
        }
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Column 0, other roles, and a source that is not a QFileSystemModel all pass through
        // unchanged.
        if (!files || role != Qt::DisplayRole || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const bool folder = files->isDir(source);
        if (index.column() == 1)
            return folder ? QString() : FormatFileSize(files->size(source));
        if (index.column() == 2) {
            // For example, "photo.jpg" gives suffix "JPG" in kFileTypeOf. A name with no suffix
            // gets kFileType instead.
            const QString suffix = files->fileInfo(source).suffix().toUpper();
            return folder             ? text::tr(text::kFolderType)
                   : suffix.isEmpty() ? text::tr(text::kFileType)
                                      : text::tr(text::kFileTypeOf).arg(suffix);
        }
        // Only column 3 reaches here. The date is formatted with the Russian locale whatever the
        // system's locale, and an invalid date shows as empty.
        const QDateTime modified = files->lastModified(source);
        return modified.isValid()
                   ? QLocale(QLocale::Russian, QLocale::Russia).toString(modified, QLocale::ShortFormat)
                   : QString();
    }
};

// Qt's own dialog, never the desktop's: the desktop's speaks the system's language.
std::unique_ptr<QFileDialog> newFileDialog(QWidget* parent, const QString& title, const QString& start) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, start);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The proxy is parented to the dialog, so it is freed together with it.
    dialog->setProxyModel(new RussianFolderColumns(dialog.get()));
    return dialog;
}

QString chosenFile(QFileDialog& dialog) {
    // Returns an empty string when the dialog is cancelled or nothing is selected; otherwise it
    // returns the first selected path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QFileDialog* NewFolderDialog(QWidget* parent, const QString& title, const QString& start) {
    std::unique_ptr<QFileDialog> dialog = newFileDialog(parent, title, start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The caller takes ownership of the returned dialog.
    return dialog.release();
}

void SetDialogHooks(DialogHooks h) {
    hooks() = std::move(h);
}

QString ChooseExistingFolder(QWidget* parent, const QString& title, const QString& start) {
    // The hook receives only the title; parent and start are not passed to it.
    if (hooks().folder)
        return hooks().folder(title);
    const std::unique_ptr<QFileDialog> dialog(NewFolderDialog(parent, title, start));
    return chosenFile(*dialog);
}

QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    if (hooks().openFile)
        return hooks().openFile(title);
    const std::unique_ptr<QFileDialog> dialog = newFileDialog(parent, title, QString());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    return chosenFile(*dialog);
}

QString ChooseSaveFile(QWidget* parent, const QString& fileName, const QString& filter) {
    if (hooks().saveFile)
        return hooks().saveFile(fileName, filter);
    const std::unique_ptr<QFileDialog> dialog = newFileDialog(parent, QString(), QString());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(filter);
    // Presets the proposed name in the dialog, so the user only confirms or edits it.
    dialog->selectFile(fileName);
    return chosenFile(*dialog);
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
    // With this locale, the prefix "qtbase" and separator "_", QTranslator tries names such as
    // qtbase_ru_RU and then qtbase_ru in Qt's translations folder.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // On failure the translator is deleted here, so it does not linger as a child of the
        // application.
        delete translator;
        return false;
    }
    // On success the translator stays alive as a child of the application object.
    return QCoreApplication::installTranslator(translator);
}

}  // namespace quorvel
