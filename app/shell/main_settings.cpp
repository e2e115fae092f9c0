// The main window's settings: read at the first activation, written when the window goes.
#include <QDate>
#include <QDir>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>

#include "app/shell/main_form.h"

namespace quorvel {

namespace {

QSettings::Format settingsFormat() { return QSettings::NativeFormat; }

QString defaultBaseFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(data);
    QString base = data;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("Velnor Software/Quorvel");
}

int clamped(const QSettings& s, const QString& key, int low, int high, int absent) {
    return s.contains(key) ? qBound(low, s.value(key).toInt(), high) : absent;
}

}  // namespace

void TMainForm::LoadMainSettings() {
    AppData.clear();
    SetModeChoice(true);
    QSettings s(settingsFormat(), QSettings::UserScope, QStringLiteral("Velnor Software"), QStringLiteral("Quorvel"));
    if (s.status() != QSettings::NoError) {
        IsFirstExecute = true;
        return;
    }
    IsFirstExecute = !s.contains(QStringLiteral("IsFirstExecute"));
    if (s.contains(QStringLiteral("FilesAppFolder")))
        AppData = s.value(QStringLiteral("FilesAppFolder")).toString().trimmed();
    // The default base is also the folder of the day logs, so its files are left alone.
    if (AppData.isEmpty())
        AppData = defaultBaseFolder();
    AppFolder = AppData + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) + QLatin1Char('/');
    CheckAll = s.value(QStringLiteral("FilesCheckAllFiles"), true).toBool();
    ShowHintPanel = s.value(QStringLiteral("FilesShowHintPanel"), true).toBool();
    SetModeChoice(s.value(QStringLiteral("FilesFullScan"), true).toBool());
    FilesView = clamped(s, QStringLiteral("FilesView"), 1, 3, 1);
    FilesSort = clamped(s, QStringLiteral("FilesSort"), 1, 3, 1);
    FilesSortDirection = clamped(s, QStringLiteral("FilesSortDirection"), 0, 1, 0);
}

void TMainForm::SaveMainSettings() {
    QSettings s(settingsFormat(), QSettings::UserScope, QStringLiteral("Velnor Software"), QStringLiteral("Quorvel"));
    s.setValue(QStringLiteral("FilesAppFolder"), AppData);
    s.setValue(QStringLiteral("IsFirstExecute"), false);
    s.setValue(QStringLiteral("FilesCheckAllFiles"), CheckAll);
    s.setValue(QStringLiteral("FilesFullScan"), RadioButtonFullScan->isChecked());
    s.setValue(QStringLiteral("FilesShowHintPanel"), ShowHintPanel);
    s.setValue(QStringLiteral("FilesView"), FilesView);
    s.setValue(QStringLiteral("FilesSort"), FilesSort);
    s.setValue(QStringLiteral("FilesSortDirection"), FilesSortDirection);
}

}  // namespace quorvel
