#include "app/shell/settings_form.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"

namespace quorvel {

QString SelectFolderWithTrailingSlash(QWidget* parent, const QString& caption) {
    QString folder = ChooseExistingFolder(parent, caption);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

TFormSettings::TFormSettings(TMainForm& form, QWidget* parent) : QDialog(parent), form_(form) {
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(text::tr(text::kSettingsTitle));
    setModal(true);
    setFixedWidth(520);

    auto* tempGroup = new QGroupBox(text::tr(text::kSettingsTempGroup), this);
    TempDir = new QLineEdit(tempGroup);
    TempDir->setObjectName(QStringLiteral("TempDir"));
    TempDir->setMaxLength(255);
    // The box only shows the folder: it is chosen through the dialog and its checks, never typed or
    // pasted. Nothing in it takes the focus, so nothing looks like a place to type.
    TempDir->setReadOnly(true);
    TempDir->setFocusPolicy(Qt::NoFocus);
    TempDir->setContextMenuPolicy(Qt::NoContextMenu);
    TempDirButton = new QToolButton(tempGroup);
    TempDirButton->setObjectName(QStringLiteral("TempDirButton"));
    TempDirButton->setText(text::tr(text::kSettingsBrowse));
    connect(TempDirButton, &QToolButton::clicked, this, &TFormSettings::TempDirBeforeDialog);
    auto* tempRow = new QHBoxLayout(tempGroup);
    tempRow->addWidget(TempDir, 1);
    tempRow->addWidget(TempDirButton);

    auto* otherGroup = new QGroupBox(text::tr(text::kSettingsOtherGroup), this);
    CheckBoxCheckAll = new QCheckBox(text::tr(text::kSettingsCheckAll), otherGroup);
    CheckBoxCheckAll->setObjectName(QStringLiteral("CheckBoxCheckAll"));
    auto* otherRow = new QVBoxLayout(otherGroup);
    otherRow->addWidget(CheckBoxCheckAll);

    ButtonApply = new QPushButton(text::tr(text::kApply), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setDefault(true);
    ButtonApply->setMinimumWidth(130);
    ButtonCancel = new QPushButton(text::tr(text::kSettingsCancel), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setMinimumWidth(130);
    connect(ButtonApply, &QPushButton::clicked, this, &TFormSettings::ButtonApplyClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(tempGroup);
    layout->addWidget(otherGroup);
    layout->addLayout(buttons);
    FormCreate();
}

void TFormSettings::FormCreate() {
    // The main window reads the settings when it is first activated; a window opened before that shows
    // what is stored, not an empty box.
    if (form_.LoadSettings) {
        TempDir->setText(form_.AppData);
        CheckBoxCheckAll->setChecked(form_.CheckAll);
    } else {
        const WorkSettings stored = StoredWorkSettings();
        TempDir->setText(stored.base);
        CheckBoxCheckAll->setChecked(stored.checkAll);
    }
}

void TFormSettings::TempDirBeforeDialog() {
    const QString folder = SelectFolderWithTrailingSlash(this, text::tr(text::kSettingsChooseTemp));
    if (folder.isEmpty())
        return;
    // The program deletes its working copies from this folder's day folder: a folder where the user
    // restores photos must never be one.
    const QString restore = OverlappingRestoreFolder(folder);
    if (!restore.isEmpty()) {
        AskUser(text::tr(text::kSettingsTempIsRestoreFolder).arg(restore), kMbInformation);
        return;
    }
    if (PrepareFolder(folder)) {
        TempDir->setText(folder);
    } else {
        TempDir->setText(form_.AppData);
        AskUser(text::tr(text::kFolderNotWritable), kMbInformation);
    }
}

void TFormSettings::ButtonApplyClick() {
    QString folder = TempDir->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // An empty box would put the working copies at the root of the file system: the base stays.
    if (!folder.isEmpty()) {
        form_.AppFolder = DatedWorkFolder(folder);
        form_.AppData = folder;
    }
    form_.CheckAll = CheckBoxCheckAll->isChecked();
    form_.NeedRestoring = true;
    // Settings not read yet will be read over these at the first activation: they are stored now.
    if (!form_.LoadSettings)
        StoreWorkSettings({form_.AppData, form_.CheckAll});
    accept();
}

}  // namespace quorvel
