// The settings kept between runs, the settings window, and the base folder of the working copies.
#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/resources/texts.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/settings_form.h"
#include "app_test_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;

namespace {

QString today() {
    return QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

QString defaultBase() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velnor Software/Quorvel");
}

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

}  // namespace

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

private:
    QTemporaryDir config_;
};

void SettingsTest::init() {
    // Every test starts from a settings store of its own.
    QVERIFY(config_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    stored().clear();
    stored().sync();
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
    form.reset();
    QCOMPARE(stored().value(QStringLiteral("IsFirstExecute")).toBool(), false);
    QVERIFY(!started()->IsFirstExecute);
}

void SettingsTest::storedViewIsClamped_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("checked");
    QTest::newRow("7 is large thumbnails") << 7 << QStringLiteral("PItem_Icons");
    QTest::newRow("0 is the list") << 0 << QStringLiteral("PItem_List");
    QTest::newRow("2 is the table") << 2 << QStringLiteral("PItem_Table");
}

void SettingsTest::storedViewIsClamped() {
    QFETCH(int, view);
    QFETCH(QString, checked);
    stored().setValue(QStringLiteral("FilesView"), view);
    auto form = started();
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
        form->RadioButtonFastScan->setChecked(true);
        form->RadioButtonFastScanClick();
        form->ButtonCloseHintPanelClick();
        TFormSettings settings(*form);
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
    QCOMPARE(again->AppData, base.path() + QLatin1Char('/'));
    QCOMPARE(again->AppFolder, base.path() + QLatin1Char('/') + today() + QLatin1Char('/'));
}

void SettingsTest::adaptiveOrderComesBackAsBySize() {
    {
        auto form = started();
        form->PItem_ByAdaptiveClick();
        QVERIFY(form->PItem_ByAdaptive->isChecked());
    }
    QCOMPARE(stored().value(QStringLiteral("FilesSort")).toInt(), 3);
    QVERIFY(started()->PItem_BySize->isChecked());
}

void SettingsTest::applyUsesTheFolderAtOnceAndStoresIt() {
    QTemporaryDir chosen;
    ScriptedAnswers script;
    {
        auto form = started();
        form->NeedRestoring = false;
        SetDialogHooks({[&](const QString& title) {
                            return title == text::tr(text::kSettingsChooseTemp) ? chosen.path() : QString();
                        },
                        {},
                        {},
                        {}});
        TFormSettings settings(*form);
        QCOMPARE(settings.TempDir->text(), form->AppData);
        settings.TempDirBeforeDialog();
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
    QTest::keyClicks(settings.TempDir, QStringLiteral("/tmp/typed"));
    QTest::keyClick(settings.TempDir, Qt::Key_Backspace);
    QCOMPARE(settings.TempDir->text(), before);
}

void SettingsTest::unwritableFolderIsRefused() {
    ScriptedAnswers script;
    auto form = started();
    SetDialogHooks({[](const QString&) { return QStringLiteral("/proc"); }, {}, {}, {}});
    TFormSettings settings(*form);
    settings.TempDir->setText(QStringLiteral("/elsewhere/"));
    settings.TempDirBeforeDialog();
    QCOMPARE(script.asked, QStringList{text::tr(text::kFolderNotWritable)});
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
    stored().setValue(QStringLiteral("FilesAppFolder"), QStringLiteral("   "));
    auto form = started();
    QCOMPARE(form->AppData, defaultBase());
    QVERIFY(QFile::exists(log));
    QFile::remove(log);
}

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_test.moc"
