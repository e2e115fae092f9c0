// The settings kept between runs, the settings window, the base folder of the working copies and what
// the program may delete there, the folder browser and the about window.
#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/about_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/settings_form.h"
#include "app_test_support.h"
#include "system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;

namespace {

// Formats the date as day, month and four-digit year with no separators, so 5 March 2026 gives
// "05032026"; the tests expect this as the name of the day folder under the base.
QString today() {
    return QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

// Built from the generic data location, which falls under the temporary HOME because main sets it
// and turns on test mode. It has no trailing slash, while a folder chosen in the window comes back
// with one.
QString defaultBase() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velnor Software/Quorvel");
}

// Each call opens a new object on the same native user-scope store the program uses; init points
// that store at the test's own folder.
QSettings stored() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

// A main window as the program makes one: created, then activated, which loads the settings.
std::unique_ptr<test::ScriptedForm> started() {
    auto form = std::make_unique<test::ScriptedForm>();
    form->FormActivate();
    return form;
}

// QVERIFY and QCOMPARE return from this helper on failure, so the caller goes on running, but the
// failure is still recorded for the test.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A restore run as the engine makes it: each name in the folder, or "name(1).ext" and so on while the
// name is taken, so that nothing there is written over.
QStringList restoreInto(const QString& folder, const QStringList& names, const QByteArray& data) {
    QStringList written;
    for (const QString& name : names) {
        // With "IMG_0001.JPG", dot is 8, so the name splits into "IMG_0001" and ".JPG".
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        QString free = name;
        // Each candidate is built from the original name, not from the previous candidate:
        // "IMG_0001(1).JPG", then "IMG_0001(2).JPG", never "IMG_0001(1)(2).JPG".
        for (int k = 1; QFile::exists(folder + free); ++k)
            free = name.left(dot) + QStringLiteral("(%1)").arg(k) + name.mid(dot);
        writeFile(folder + free, data);
        written << free;
    }
    return written;
}

// Showing the page alone leaves the wizard buttons as they were; refreshing them matches how the
// window looks after a real page change.
void goTo(TMainForm& form, int page) {
    form.ShowPage(page);
    form.UpdateWizardButtons();
}

// The folder browser's visible texts: labels, buttons with their tips, boxes, lists, column headers
// and the cells of every row shown.
QStringList visibleTexts(const QFileDialog& dialog) {
    // The title comes first because it belongs to the dialog, not to any child widget.
    QStringList texts{dialog.windowTitle()};
    // Hidden widgets are skipped, so only texts a user could see are checked.
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text() << button->toolTip();
        if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            texts << edit->text() << edit->placeholderText();
        if (const auto* box = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        // Only the rows directly under the view's root index are read, which is the folder level
        // shown, not any expanded children.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
            const QAbstractItemModel* model = view->model();
            if (!model)
                continue;
            for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                texts << model->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                    texts << model->index(r, c, view->rootIndex()).data().toString();
        }
    }
    return texts;
}

}  // namespace

// Qt Test runs the private slots in declaration order, runs init before each one, and feeds each
// *_data slot's rows to the slot of the same name.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstRunDefaults();
    void storedViewIsClamped_data();
    void storedViewIsClamped();
    void choicesSurviveARestart();
    void adaptiveOrderComesBackAsBySize();
    void applyUsesTheFolderAtOnceAndStoresIt();
    void cancelChangesNothing();
    void folderBoxTakesNoTyping();
    void unwritableFolderIsRefused();
    void emptyStoredFolderKeepsTheDayLogs();
    void restoredPhotosOutliveTheWorkingCopies_data();
    void restoredPhotosOutliveTheWorkingCopies();
    void workingFolderClearOfRestoreFolders_data();
    void workingFolderClearOfRestoreFolders();
    void folderBoxTakesNoPaste();
    void folderBoxShowsTheStoredFolderBeforeTheFirstActivation();
    void folderBrowserSpeaksRussian();
    void aboutShowsTheBuildsVersion();

private:
    // One temporary folder serves every test; init clears its contents rather than making a new
    // folder.
    QTemporaryDir config_;
};

void SettingsTest::init() {
    // Every test starts from a settings store of its own.
    QVERIFY(config_.isValid());
    // Redirects the native user-scope settings of every QSettings made after this to the temporary
    // folder, so neither the real settings nor a previous test's settings are read.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    stored().clear();
    stored().sync();
    // Clears the dialog hooks, so answers scripted by one test never reach the next.
    SetDialogHooks({});
}

void SettingsTest::firstRunDefaults() {
    auto form = started();
    QVERIFY(form->IsFirstExecute);
    QVERIFY(form->PItem_List->isChecked());
    QVERIFY(form->PItem_ByName->isChecked());
    QCOMPARE(form->DirectionIndex, 0);
    QVERIFY(form->RadioButtonFullScan->isChecked());
    QVERIFY(!form->RadioButtonFastScan->isChecked());
    QVERIFY(form->CheckAll);
    QVERIFY(form->ShowHintPanel);
    QCOMPARE(form->AppData, defaultBase());
    QCOMPARE(form->AppFolder, defaultBase() + QLatin1Char('/') + today() + QLatin1Char('/'));
    // Destroying the window is what writes the settings, so the store is read only after this.
    form.reset();
    QCOMPARE(stored().value(QStringLiteral("IsFirstExecute")).toBool(), false);
    QVERIFY(!started()->IsFirstExecute);
}

void SettingsTest::storedViewIsClamped_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("checked");
    // Seven is beyond the last view, and the view comes back as the large thumbnails, so a stored
    // value that is too large is clamped to the highest one.
    QTest::newRow("7 is large thumbnails") << 7 << QStringLiteral("PItem_Icons");
    QTest::newRow("0 is the list") << 0 << QStringLiteral("PItem_List");
    QTest::newRow("2 is the table") << 2 << QStringLiteral("PItem_Table");
}

void SettingsTest::storedViewIsClamped() {
    QFETCH(int, view);
    QFETCH(QString, checked);
    stored().setValue(QStringLiteral("FilesView"), view);
    auto form = started();
    // Only the expected action may be checked; the other two must be unchecked.
    for (QAction* item : {form->PItem_List, form->PItem_Table, form->PItem_Icons})
        QCOMPARE(item->isChecked(), item->objectName() == checked);
}

// Everything the window stores, changed from its default, comes back after the program starts again.
void SettingsTest::choicesSurviveARestart() {
    QTemporaryDir base;
    {
        auto form = started();
        form->PItem_TableClick();
        form->PItem_ByFormatClick();
        form->ButtonDirectionClick();
        // setChecked does not call the window's click handler, so the handler is called by hand,
        // as a real click would do.
        form->RadioButtonFastScan->setChecked(true);
        form->RadioButtonFastScanClick();
        form->ButtonCloseHintPanelClick();
        TFormSettings settings(*form);
        // Writing the text straight into the box skips both the folder dialog and its checks.
        settings.TempDir->setText(base.path());
        settings.CheckBoxCheckAll->setChecked(false);
        settings.ButtonApplyClick();
    }
    auto again = started();
    QVERIFY(again->PItem_Table->isChecked());
    QVERIFY(again->PItem_ByFormat->isChecked());
    QCOMPARE(again->DirectionIndex, 1);
    QVERIFY(again->RadioButtonFastScan->isChecked());
    QVERIFY(!again->RadioButtonFullScan->isChecked());
    QVERIFY(!again->ShowHintPanel);
    QVERIFY(!again->CheckAll);
    // The stored base comes back with a trailing slash, unlike the default base.
    QCOMPARE(again->AppData, base.path() + QLatin1Char('/'));
    QCOMPARE(again->AppFolder, base.path() + QLatin1Char('/') + today() + QLatin1Char('/'));
}

void SettingsTest::adaptiveOrderComesBackAsBySize() {
    {
        auto form = started();
        form->PItem_ByAdaptiveClick();
        QVERIFY(form->PItem_ByAdaptive->isChecked());
    }
    // The adaptive order is stored as 3, but the next start shows sorting by size.
    QCOMPARE(stored().value(QStringLiteral("FilesSort")).toInt(), 3);
    QVERIFY(started()->PItem_BySize->isChecked());
}

void SettingsTest::applyUsesTheFolderAtOnceAndStoresIt() {
    QTemporaryDir chosen;
    ScriptedAnswers script;
    {
        auto form = started();
        form->NeedRestoring = false;
        // Folder dialogs with the settings window's title get the temporary folder; any other
        // folder dialog gets an empty answer.
        SetDialogHooks({[&](const QString& title) {
                            return title == text::tr(text::kSettingsChooseTemp) ? chosen.path() : QString();
                        },
                        {},
                        {},
                        {}});
        TFormSettings settings(*form);
        QCOMPARE(settings.TempDir->text(), form->AppData);
        settings.TempDirBeforeDialog();
        // The chosen folder appears with a slash added to it.
        QCOMPARE(settings.TempDir->text(), chosen.path() + QLatin1Char('/'));
        settings.ButtonApplyClick();
        QCOMPARE(settings.result(), int(QDialog::Accepted));
        QCOMPARE(form->AppData, chosen.path() + QLatin1Char('/'));
        QCOMPARE(form->AppFolder, chosen.path() + QLatin1Char('/') + today() + QLatin1Char('/'));
        QVERIFY(form->NeedRestoring);
        // Stored only when the program ends.
        QVERIFY(!stored().contains(QStringLiteral("FilesAppFolder")));
    }
    QCOMPARE(stored().value(QStringLiteral("FilesAppFolder")).toString(), chosen.path() + QLatin1Char('/'));
    // ScriptedAnswers records the text of every message shown; an empty list means no message
    // appeared.
    QVERIFY(script.asked.isEmpty());
}

void SettingsTest::cancelChangesNothing() {
    QTemporaryDir chosen;
    auto form = started();
    const QString appData = form->AppData, appFolder = form->AppFolder;
    form->NeedRestoring = false;
    SetDialogHooks({[&](const QString&) { return chosen.path(); }, {}, {}, {}});
    TFormSettings settings(*form);
    settings.TempDirBeforeDialog();
    // Toggles the checkbox away from the window's value (true on a first run), to show that Cancel
    // throws this change away.
    settings.CheckBoxCheckAll->setChecked(!form->CheckAll);
    settings.ButtonCancel->click();
    QCOMPARE(settings.result(), int(QDialog::Rejected));
    QCOMPARE(form->AppData, appData);
    QCOMPARE(form->AppFolder, appFolder);
    QVERIFY(form->CheckAll);
    QVERIFY(!form->NeedRestoring);
}

void SettingsTest::folderBoxTakesNoTyping() {
    auto form = started();
    TFormSettings settings(*form);
    const QString before = settings.TempDir->text();
    // Typed characters and the Backspace must both leave the text as it was.
    QTest::keyClicks(settings.TempDir, QStringLiteral("/tmp/typed"));
    QTest::keyClick(settings.TempDir, Qt::Key_Backspace);
    QCOMPARE(settings.TempDir->text(), before);
}

void SettingsTest::unwritableFolderIsRefused() {
    ScriptedAnswers script;
    auto form = started();
    // Every folder dialog answers /proc, a folder that cannot be written to.
    SetDialogHooks({[](const QString&) { return QStringLiteral("/proc"); }, {}, {}, {}});
    TFormSettings settings(*form);
    settings.TempDir->setText(QStringLiteral("/elsewhere/"));
    settings.TempDirBeforeDialog();
    QCOMPARE(script.asked, QStringList{text::tr(text::kFolderNotWritable)});
    // After a refusal the box shows the window's folder, not the "/elsewhere/" it held before the
    // dialog.
    QCOMPARE(settings.TempDir->text(), form->AppData);
}

// The default base also holds the day logs: an empty stored folder must not cost the user them.
void SettingsTest::emptyStoredFolderKeepsTheDayLogs() {
    QVERIFY(QDir().mkpath(defaultBase()));
    const QString log = defaultBase() + QStringLiteral("/log_1.1.2026.txt");
    QFile f(log);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("12.12.2026 10:00:00_:Начинаем сканирование - - - - - - - - - 15 (ms)\n");
    f.close();
    // A stored value made only of spaces must fall back to the default base, and the logs kept in
    // that base must not be deleted.
    stored().setValue(QStringLiteral("FilesAppFolder"), QStringLiteral("   "));
    auto form = started();
    QCOMPARE(form->AppData, defaultBase());
    QVERIFY(QFile::exists(log));
    // The log sits in the shared default base, outside the temporary folders, so it is removed by
    // hand.
    QFile::remove(log);
}

void SettingsTest::restoredPhotosOutliveTheWorkingCopies_data() {
    QTest::addColumn<QString>("destination");
    QTest::newRow("disc") << QStringLiteral("ButtonPath2");
    QTest::newRow("FTP") << QStringLiteral("ButtonPath3");
}

// The stored working folder is the folder the user restores into, on the day it was chosen: the day
// folder of the working copies is the restore folder. The photos there are the user's whatever the
// program does with its copies.
void SettingsTest::restoredPhotosOutliveTheWorkingCopies() {
    QFETCH(QString, destination);
    QTemporaryDir base;
    const QString chosen = base.path() + QLatin1Char('/');
    ScriptedAnswers script;
    SetDialogHooks({[&](const QString& title) {
                        return title == text::tr(text::kChooseFolder) ? base.path() : QString();
                    },
                    {},
                    {},
                    {}});
    auto form = started();
    // Setting the base and its dated folder directly avoids going through the settings window.
    form->AppData = chosen;
    form->AppFolder = DatedWorkFolder(chosen);
    const QStringList photos{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")};
    QStringList copies;
    QStringList atCopyRun;
    // Path 1 is the first restore, which writes the user's photos; every other run writes working
    // copies and first records which files were already in the folder.
    form->onRestore = [&](test::ScriptedForm& f) {
        if (f.SelectedPath == 1) {
            restoreInto(f.RestFolder, photos, "the user's photo");
            return;
        }
        atCopyRun = QDir(f.RestFolder).entryList(QDir::Files, QDir::Name);
        copies = restoreInto(f.RestFolder, photos, "a working copy");
    };

    goTo(*form, kPageSelectPath);
    form->ButtonPath1->click();
    // The restore went into the day folder of the working copies, which is the situation this test
    // checks.
    const QString restored = form->RestFolder;
    QCOMPARE(restored, form->AppFolder);
    goTo(*form, kPageSelectPath);
    auto* button = form->findChild<QToolButton*>(destination);
    QVERIFY(button);
    button->click();
    // Two restores: one for the photos and one for the copies behind the chosen destination.
    QCOMPARE(form->restoreCalls, 2);
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFTPDVD));
    // Choosing the destination emptied nothing: the copies were made beside the photos.
    QCOMPARE(atCopyRun, photos);
    // The photos' names were already taken, so the copies got "(1)" added to their names and
    // nothing was written over.
    QCOMPARE(copies, (QStringList{QStringLiteral("IMG_0001(1).JPG"), QStringLiteral("IMG_0002(1).JPG")}));
    QCOMPARE(form->upload.Copies.Paths(), (QStringList{restored + copies[0], restored + copies[1]}));

    // Chosen again with a new restore: the copies of the first run go, the photos stay.
    goTo(*form, kPageSelectPath);
    // Forces another restore, so the copies from the first run are dealt with before new copies
    // are made.
    form->NeedRestoring = true;
    button->click();
    QCOMPARE(form->restoreCalls, 3);
    // At the second copy run only the photos were there, so the earlier copies were removed and
    // the photos kept.
    QCOMPARE(atCopyRun, photos);

    // Leaving the program: the window's close path, then the window goes.
    form->close();
    form.reset();
    QCOMPARE(QDir(restored).entryList(QDir::Files, QDir::Name), photos);
    for (const QString& photo : photos)
        QCOMPARE(test::readAll(restored + photo), QByteArray("the user's photo"));
    SetDialogHooks({});
}

void SettingsTest::workingFolderClearOfRestoreFolders_data() {
    // An empty choice means the test's folder itself, which contains "card".
    QTest::addColumn<QString>("choice");   // under the test's folder; "%P" is the pictures folder
    QTest::addColumn<QString>("refusal");  // the restore folder named, "" when the choice is taken
    QTest::newRow("the restore folder") << QStringLiteral("card") << QStringLiteral("card/");
    QTest::newRow("containing it") << QString() << QStringLiteral("card/");
    QTest::newRow("inside it") << QStringLiteral("card/later") << QStringLiteral("card/");
    QTest::newRow("the pictures folder") << QStringLiteral("%P") << QStringLiteral("%P/");
    QTest::newRow("inside the pictures folder") << QStringLiteral("%P/work") << QStringLiteral("%P/");
    QTest::newRow("beside it") << QStringLiteral("work") << QString();
}

void SettingsTest::workingFolderClearOfRestoreFolders() {
    QFETCH(QString, choice);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder must be under the test's HOME, so removing it at the end stays inside
    // the temporary home.
    QVERIFY(pictures.startsWith(QDir::homePath() + QLatin1Char('/')));
    // Absolute paths are kept as they are; relative ones are put under the test's folder, so
    // "card/later" becomes the test's folder followed by "/card/later".
    auto place = [&](const QString& relative) {
        QString path = relative;
        path.replace(QStringLiteral("%P"), pictures);
        return path.startsWith(QLatin1Char('/')) ? path : dir.path() + QLatin1Char('/') + path;
    };
    const QString card = place(QStringLiteral("card"));
    // For the empty choice, place gives the test's folder with a trailing slash, and cleanPath
    // drops that slash.
    const QString chosen = QDir::cleanPath(place(choice));
    QVERIFY(QDir().mkpath(card));
    QVERIFY(QDir().mkpath(chosen));
    ScriptedAnswers script;
    // The user restored into the card's folder earlier in this run.
    SetDialogHooks(
        {[&](const QString& title) { return title == text::tr(text::kChooseFolder) ? card : chosen; },
         {},
         {},
         {}});
    // Records the card folder as the folder restored into during this run; it is returned with a
    // trailing slash.
    QCOMPARE(ChooseRestoreFolder(nullptr), card + QLatin1Char('/'));
    auto form = started();
    TFormSettings settings(*form);
    const QString before = settings.TempDir->text();
    settings.TempDirBeforeDialog();
    if (refusal.isEmpty()) {
        QVERIFY(script.asked.isEmpty());
        QCOMPARE(settings.TempDir->text(), chosen + QLatin1Char('/'));
    } else {
        // The message names the restore folder that was hit, with a trailing slash, not the folder
        // the user chose.
        QCOMPARE(script.asked, QStringList{text::tr(text::kSettingsTempIsRestoreFolder).arg(place(refusal))});
        QCOMPARE(settings.TempDir->text(), before);
        // Refused before anything was written there.
        QVERIFY(QDir(chosen).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    SetDialogHooks({});
    QDir(pictures).removeRecursively();
}

void SettingsTest::folderBoxTakesNoPaste() {
    auto form = started();
    TFormSettings settings(*form);
    QLineEdit* box = settings.TempDir;
    const QString before = box->text();
    QVERIFY(!before.isEmpty());
    // Both the clipboard and the selection hold a path, so each way of pasting has something to
    // paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("/tmp/pasted"));
    QGuiApplication::clipboard()->setText(QStringLiteral("/tmp/selected"), QClipboard::Selection);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    // A middle click pastes the selection on systems that support it.
    QTest::mouseClick(box, Qt::MiddleButton);
    // The paste of the box's own menu, had it one.
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("edit-paste"))
            action->trigger();
    QCOMPARE(box->text(), before);
    QVERIFY(box->isReadOnly());
    QCOMPARE(box->contextMenuPolicy(), Qt::NoContextMenu);
}

// After a restart the menu may open the window before the main window's first activation has read the
// settings: it shows what is stored all the same, and a choice made then is not read over later.
void SettingsTest::folderBoxShowsTheStoredFolderBeforeTheFirstActivation() {
    QTemporaryDir before;
    QTemporaryDir chosen;
    stored().setValue(QStringLiteral("FilesAppFolder"), before.path() + QLatin1Char('/'));
    stored().setValue(QStringLiteral("FilesCheckAllFiles"), false);
    ScriptedAnswers script;
    // No FormActivate here: the settings window opens on a window that has not yet read the
    // settings.
    auto form = std::make_unique<test::ScriptedForm>();
    {
        TFormSettings settings(*form);
        QCOMPARE(settings.TempDir->text(), before.path() + QLatin1Char('/'));
        QVERIFY(!settings.CheckBoxCheckAll->isChecked());
        SetDialogHooks({[&](const QString&) { return chosen.path(); }, {}, {}, {}});
        settings.TempDirBeforeDialog();
        settings.ButtonApplyClick();
    }
    // This activation reads the store after Apply has run; the check that follows shows the chosen
    // folder was kept and not replaced by the stored "before".
    form->FormActivate();
    QCOMPARE(form->AppData, chosen.path() + QLatin1Char('/'));
    QVERIFY(!form->CheckAll);
    QVERIFY(script.asked.isEmpty());
    SetDialogHooks({});
}

void SettingsTest::folderBrowserSpeaksRussian() {
    // Without the translations the dialog falls back to English, and the rest of the test would
    // have no meaning.
    QVERIFY2(InstallQtTranslations(), "Qt's Russian translations are needed (qt6-translations-l10n)");
    QTemporaryDir dir;
    const QString latin = QStringLiteral("photos2024");
    // One Latin name and one Cyrillic name; only the Latin one needs to be taken out of the texts
    // before looking for Latin letters.
    for (const QString& name : {latin, QStringLiteral("Фото")}) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(path));
        // A December date: the month is written out in the date column.
        const struct timespec times[2] = {{1765620000, 0}, {1765620000, 0}};
        // Flags 0 follow symbolic links; utimensat returns 0 on success.
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    const std::unique_ptr<QFileDialog> dialog(
        NewFolderDialog(nullptr, text::tr(text::kSettingsChooseTemp), dir.path()));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree);
    // The dialog's model lists the folder in the background, so the count is polled until both
    // folders appear.
    QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
    // Folder names and the path to them are the disk's, not texts of the dialog.
    QStringList names{latin};
    names << dir.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names << QDir::homePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Longest names are removed first, so a short path part cannot cut into a longer name and
    // leave Latin letters behind; "tmp" taken out before "tmpdir" would leave "dir".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QRegularExpression latinLetters(QStringLiteral("[A-Za-z]"));
    QStringList english;
    for (QString t : visibleTexts(*dialog)) {
        const QString shown = t;
        for (const QString& name : names)
            t.remove(name);
        // Any Latin letter left after removing the disk names counts as English text in the
        // dialog.
        if (t.contains(latinLetters))
            english << shown;
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
    const QStringList all = visibleTexts(*dialog);
    // The type column and the date column header show the program's own texts.
    QVERIFY(all.contains(text::tr(text::kFolderType)));
    QVERIFY(all.contains(text::tr(text::kFolderColumnDate)));
}

void SettingsTest::aboutShowsTheBuildsVersion() {
    // The build's version as the program itself prints it.
    QString printed;
    // The path is a compile-time string joined to "/quorvel"; run gives the trimmed output.
    QVERIFY2(test::run(QStringLiteral(QUORVEL_APP_DIR "/quorvel"), {QStringLiteral("--version")}, &printed),
             "the quorvel program is built beside the tests");
    // Takes everything from the second space-separated field to the end, so "name 1.2.3" gives
    // "1.2.3"; any extra fields would make the version fail the pattern on the next line.
    const QString version = printed.trimmed().section(QLatin1Char(' '), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch());
    // The program's start-up names it as the application's version.
    QCoreApplication::setApplicationVersion(version);
    TAboutForm about;
    const auto* label = about.findChild<QLabel*>(QStringLiteral("AboutVersion"));
    QVERIFY(label);
    QCOMPARE(label->text(), text::tr(text::kAboutVersion).arg(version));
    // ProgramVersion must agree with the version the window shows.
    QCOMPARE(ProgramVersion(), version);
}

int main(int argc, char** argv) {
    // A home of its own: the pictures folder is made and removed under it.
    QTemporaryDir home;
    // HOME is set before test mode and before QApplication, so every standard path resolves inside
    // the temporary home.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Test mode makes QStandardPaths return separate test locations, so the real user data is
    // never touched.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_test.moc"
