// The main window's settings: read at the first activation, written when the window goes.
#include <QAction>
#include <QDate>
#include <QDir>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>

#include "app/shell/main_form.h"
#include "app/shell/settings_form.h"

namespace quorvel {

namespace {

// Native format lets QSettings use the platform's own store, such as the registry on Windows.
QSettings::Format settingsFormat() {
    return QSettings::NativeFormat;
}

// Makes the default base folder under the generic data location. mkpath creates only the data
// location itself, not the subfolder added to it here.
QString defaultBaseFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(data);
    QString base = data;
    // Adds the slash only when it is missing, so the joined path never has a double slash.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("Velnor Software/Quorvel");
}

// Reads an int held within [low, high]; a missing key gives absent. For example, FilesView stored
// as 7 with bounds 1..3 reads as 3, and a value that is not a number reads as 0 and becomes low.
int clamped(const QSettings& s, const QString& key, int low, int high, int absent) {
    return s.contains(key) ? qBound(low, s.value(key).toInt(), high) : absent;
}

QSettings openSettings() {
    return QSettings(settingsFormat(), QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

}  // namespace

WorkSettings StoredWorkSettings() {
    const QSettings s = openSettings();
    WorkSettings stored;
    // A folder that is missing or only whitespace counts as empty and falls back to the default.
    stored.base = s.value(QStringLiteral("FilesAppFolder")).toString().trimmed();
    // The default base is also the folder of the day logs, so its files are left alone.
    if (stored.base.isEmpty())
        stored.base = defaultBaseFolder();
    // checkAll is true when its key is absent.
    stored.checkAll = s.value(QStringLiteral("FilesCheckAllFiles"), true).toBool();
    return stored;
}

void StoreWorkSettings(const WorkSettings& settings) {
    QSettings s = openSettings();
    s.setValue(QStringLiteral("FilesAppFolder"), settings.base);
    s.setValue(QStringLiteral("FilesCheckAllFiles"), settings.checkAll);
}

void TMainForm::LoadMainSettings() {
    AppData.clear();
    SetModeChoice(true);
    const QSettings s = openSettings();
    // A store that cannot be read is treated as a first run. AppData stays empty and the full mode
    // stays chosen.
    if (s.status() != QSettings::NoError) {
        IsFirstExecute = true;
        return;
    }
    // The first run is known by the missing IsFirstExecute key, which SaveMainSettings always
    // writes.
    IsFirstExecute = !s.contains(QStringLiteral("IsFirstExecute"));
    const WorkSettings work = StoredWorkSettings();
    AppData = work.base;
    AppFolder = DatedWorkFolder(AppData);
    CheckAll = work.checkAll;
    ShowHintPanel = s.value(QStringLiteral("FilesShowHintPanel"), true).toBool();
    SetModeChoice(s.value(QStringLiteral("FilesFullScan"), true).toBool());
    FilesView = clamped(s, QStringLiteral("FilesView"), 1, 3, 1);
    FilesSort = clamped(s, QStringLiteral("FilesSort"), 1, 3, 1);
    FilesSortDirection = clamped(s, QStringLiteral("FilesSortDirection"), 0, 1, 0);
    const int view = FilesView;
    const int sort = FilesSort;
    // The stored numbers pick the menu handler. For the view, 1 is list, 2 is table and 3 is
    // icons; for sorting, 1 is name, 2 is format and 3 is size.
    view == 1 ? PItem_ListClick() : view == 2 ? PItem_TableClick() : PItem_IconsClick();
    sort == 1 ? PItem_ByNameClick() : sort == 2 ? PItem_ByFormatClick() : PItem_BySizeClick();
    SetDirection(FilesSortDirection);
}

void TMainForm::SaveMainSettings() {
    // The base folder and the check-all flag are written through StoreWorkSettings, so they share
    // the keys that StoredWorkSettings reads.
    StoreWorkSettings({AppData, CheckAll});
    QSettings s = openSettings();
    s.setValue(QStringLiteral("IsFirstExecute"), false);
    s.setValue(QStringLiteral("FilesFullScan"), RadioButtonFullScan->isChecked());
    s.setValue(QStringLiteral("FilesShowHintPanel"), ShowHintPanel);
    // Written in the same numbering that LoadMainSettings reads back; when neither list nor table
    // is checked, it writes 3.
    s.setValue(QStringLiteral("FilesView"), PItem_List->isChecked() ? 1 : PItem_Table->isChecked() ? 2 : 3);
    s.setValue(QStringLiteral("FilesSort"), PItem_ByName->isChecked()     ? 1
                                            : PItem_ByFormat->isChecked() ? 2
                                                                          : 3);
    s.setValue(QStringLiteral("FilesSortDirection"), DirectionIndex);
}

}  // namespace quorvel
