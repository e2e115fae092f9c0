#include "app/shell/settings_form.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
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
    // The box only shows the folder: it is chosen through the dialog, never typed.
    TempDir->installEventFilter(this);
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
    TempDir->setText(form_.AppData);
    CheckBoxCheckAll->setChecked(form_.CheckAll);
}

bool TFormSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TempDir && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)) {
        // Tab still moves the focus on; everything else is swallowed.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::InputMethod ||
            (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormSettings::TempDirBeforeDialog() {
    const QString folder = SelectFolderWithTrailingSlash(this, text::tr(text::kSettingsChooseTemp));
    if (folder.isEmpty())
        return;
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
    accept();
}

}  // namespace quorvel
