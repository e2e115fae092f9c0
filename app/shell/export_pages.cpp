// Layouts of the export page: FTP settings and transfer, disc settings and burning.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>

#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "app/shell/main_form.h"
#include "app/shell/page_parts.h"

namespace quorvel {

namespace {

// Creates a line edit owned by `parent` and named so that it can be found and styled by object
// name.
QLineEdit* lineEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Builds a row with a stretching summary label and a flat "show files" button. The label is
// returned through `summary`, so the caller's member field receives it. Every such button gets the
// same object name and calls the form's ButtonOpenFolderClick.
QHBoxLayout* summaryRow(QWidget* page, QLabel*& summary, const QString& name, TMainForm* form) {
    auto* row = new QHBoxLayout;
    summary = new QLabel(page);
    summary->setObjectName(name);
    auto* show = new QPushButton(text::tr(text::kShowFiles), page);
    show->setObjectName(QStringLiteral("ButtonShowFiles"));
    show->setProperty("flat", true);
    show->setIcon(QIcon(art::Glyph(1)));
    show->setCursor(Qt::PointingHandCursor);
    QObject::connect(show, &QPushButton::clicked, form, &TMainForm::ButtonOpenFolderClick);
    row->addWidget(summary, 1);
    row->addWidget(show);
    return row;
}

// Ports take digits only, at most 8 of them.
void portBox(QLineEdit* edit, const QString& value) {
    // The value is set before the validator is attached, so the default is not checked by it. The
    // pattern allows zero to eight digits, so an emptied field is accepted while typing.
    edit->setText(value);
    edit->setMaxLength(8);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edit));
    edit->setMaximumWidth(110);
}

}  // namespace

// The four sub-pages go into the stack in this order: FTP settings, FTP progress, disc settings,
// disc progress. Their positions are the indexes that currentIndex reports (ErrorReportLines
// compares them with kPageFilesFTP, kPageFTP, kPageFilesDVD and kPageBurn), so reordering these
// calls changes which sub-page each index means.
QWidget* TMainForm::BuildExportPage() {
    auto* page = NewPage(QStringLiteral("PageFTPDVD"));
    auto* layout = PageLayout(page);
    LabelFTPDVDTitle = PageTitle(text::tr(text::kFtpTitle), page);
    LabelFTPDVDTitle->setObjectName(QStringLiteral("LabelFTPDVDTitle"));
    layout->addWidget(LabelFTPDVDTitle);
    PageControlFTPDVD = new QStackedWidget(page);
    PageControlFTPDVD->setObjectName(QStringLiteral("PageControlFTPDVD"));
    PageControlFTPDVD->addWidget(BuildFtpSettingsPage());
    PageControlFTPDVD->addWidget(BuildFtpProgressPage());
    PageControlFTPDVD->addWidget(BuildDiscSettingsPage());
    PageControlFTPDVD->addWidget(BuildDiscProgressPage());
    layout->addWidget(PageControlFTPDVD, 1);
    return page;
}

// Summary row on top. Below it, the FTP group and the proxy group sit side by side with equal
// stretch. Each group is a label/edit grid with a remember-password box in column 1 of the last
// row.
QWidget* TMainForm::BuildFtpSettingsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageFilesFTP"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(summaryRow(page, LabelFTPFilesSize, QStringLiteral("LabelFTPFilesSize"), this));

    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    auto* main = new QGroupBox(text::tr(text::kFtpMainGroup), page);
    main->setObjectName(QStringLiteral("GroupBoxFTP"));
    auto* grid = new QGridLayout(main);
    grid->setContentsMargins(16, 14, 16, 12);
    grid->setVerticalSpacing(8);
    EditFTPHost = lineEdit(main, QStringLiteral("EditFTPHost"));
    EditFTPPort = lineEdit(main, QStringLiteral("EditFTPPort"));
    portBox(EditFTPPort, text::tr(text::kFtpDefaultPort));
    EditFTPName = lineEdit(main, QStringLiteral("EditFTPName"));
    EditFTPFolder = lineEdit(main, QStringLiteral("EditFTPFolder"));
    // Folder names lose "/" and "\" as they are typed.
    EditFTPFolder->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\]*")), EditFTPFolder));
    EditFTPPassword = lineEdit(main, QStringLiteral("EditFTPPassword"));
    EditFTPPassword->setEchoMode(QLineEdit::Password);
    CheckBoxPass = new QCheckBox(text::tr(text::kRememberPassword), main);
    CheckBoxPass->setObjectName(QStringLiteral("CheckBoxPass"));
    // Starts checked; CheckBoxProxyClick and CheckBoxPassClick copy this state to the proxy's
    // remember box.
    CheckBoxPass->setChecked(true);
    grid->addWidget(new QLabel(text::tr(text::kFtpHost), main), 0, 0);
    grid->addWidget(EditFTPHost, 0, 1);
    grid->addWidget(new QLabel(text::tr(text::kFtpPort), main), 1, 0);
    grid->addWidget(EditFTPPort, 1, 1);
    grid->addWidget(new QLabel(text::tr(text::kFtpUser), main), 2, 0);
    grid->addWidget(EditFTPName, 2, 1);
    grid->addWidget(new QLabel(text::tr(text::kFtpFolder), main), 3, 0);
    grid->addWidget(EditFTPFolder, 3, 1);
    grid->addWidget(new QLabel(text::tr(text::kFtpPassword), main), 4, 0);
    grid->addWidget(EditFTPPassword, 4, 1);
    grid->addWidget(CheckBoxPass, 5, 1);
    row->addWidget(main, 1);

    auto* proxy = new QGroupBox(page);
    proxy->setObjectName(QStringLiteral("GroupBoxProxy"));
    auto* pgrid = new QGridLayout(proxy);
    pgrid->setContentsMargins(16, 14, 16, 12);
    pgrid->setVerticalSpacing(8);
    CheckBoxProxy = new QCheckBox(text::tr(text::kUseProxy), proxy);
    CheckBoxProxy->setObjectName(QStringLiteral("CheckBoxProxy"));
    EditProxyHost = lineEdit(proxy, QStringLiteral("EditProxyHost"));
    EditProxyPort = lineEdit(proxy, QStringLiteral("EditProxyPort"));
    portBox(EditProxyPort, text::tr(text::kProxyDefaultPort));
    EditProxyUser = lineEdit(proxy, QStringLiteral("EditProxyUser"));
    EditProxyPassword = lineEdit(proxy, QStringLiteral("EditProxyPassword"));
    EditProxyPassword->setEchoMode(QLineEdit::Password);
    CheckBoxProxyPas = new QCheckBox(text::tr(text::kRememberPassword), proxy);
    CheckBoxProxyPas->setObjectName(QStringLiteral("CheckBoxProxyPas"));
    auto* hostLabel = new QLabel(text::tr(text::kProxyHost), proxy);
    auto* portLabel = new QLabel(text::tr(text::kProxyPort), proxy);
    auto* userLabel = new QLabel(text::tr(text::kProxyUser), proxy);
    auto* passLabel = new QLabel(text::tr(text::kProxyPassword), proxy);
    // The proxy checkbox spans both columns and stays out of ProxyControls, so it remains usable
    // to switch the rest back on.
    pgrid->addWidget(CheckBoxProxy, 0, 0, 1, 2);
    pgrid->addWidget(hostLabel, 1, 0);
    pgrid->addWidget(EditProxyHost, 1, 1);
    pgrid->addWidget(portLabel, 2, 0);
    pgrid->addWidget(EditProxyPort, 2, 1);
    pgrid->addWidget(userLabel, 3, 0);
    pgrid->addWidget(EditProxyUser, 3, 1);
    pgrid->addWidget(passLabel, 4, 0);
    pgrid->addWidget(EditProxyPassword, 4, 1);
    pgrid->addWidget(CheckBoxProxyPas, 5, 1);
    // Everything CheckBoxProxyClick enables or disables together, captions included.
    ProxyControls = {EditProxyHost, EditProxyPort, EditProxyUser, EditProxyPassword, hostLabel,
                     portLabel,     userLabel,     passLabel,     CheckBoxProxyPas};
    row->addWidget(proxy, 1);
    layout->addLayout(row);
    layout->addStretch(1);
    connect(CheckBoxProxy, &QCheckBox::toggled, this, &TMainForm::CheckBoxProxyClick);
    connect(CheckBoxPass, &QCheckBox::toggled, this, &TMainForm::CheckBoxPassClick);
    // Called once after connecting so the proxy fields start disabled, since a new QCheckBox is
    // unchecked.
    CheckBoxProxyClick();
    return page;
}

// Enables or disables every proxy control with the checkbox. Switching on also copies the FTP
// remember-password state to the proxy one; switching off leaves that box as it was.
void TMainForm::CheckBoxProxyClick() {
    const bool on = CheckBoxProxy->isChecked();
    for (QWidget* w : ProxyControls)
        w->setEnabled(on);
    if (on)
        CheckBoxProxyPas->setChecked(CheckBoxPass->isChecked());
}

// Overwrites the proxy remember box on every toggle, even while the proxy controls are disabled.
void TMainForm::CheckBoxPassClick() {
    CheckBoxProxyPas->setChecked(CheckBoxPass->isChecked());
}

// Upload progress: gauge, a row with a label at each end, and DebugListBox, whose lines
// ErrorReportLines copies into the report's log section.
QWidget* TMainForm::BuildFtpProgressPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageFTP"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);
    GaugeUploadFiles = NewGauge(page, QStringLiteral("GaugeUploadFiles"));
    layout->addWidget(GaugeUploadFiles);
    auto* times = new QHBoxLayout;
    LabelUploading = new QLabel(page);
    LabelUploading->setObjectName(QStringLiteral("LabelUploading"));
    LabelOrientUploading = new QLabel(page);
    LabelOrientUploading->setObjectName(QStringLiteral("LabelOrientUploading"));
    times->addWidget(LabelUploading);
    times->addStretch();
    times->addWidget(LabelOrientUploading);
    layout->addLayout(times);
    DebugListBox = new QListWidget(page);
    DebugListBox->setObjectName(QStringLiteral("DebugListBox"));
    layout->addWidget(DebugListBox, 1);
    return page;
}

// Drive combo across both value columns, speed combo with the free-size label beside it, then
// folder name and volume label. The free-size label is hidden here, and nothing in this function
// shows it.
QWidget* TMainForm::BuildDiscSettingsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageFilesDVD"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(summaryRow(page, LabelDVDFileSize, QStringLiteral("LabelDVDFileSize"), this));
    auto* group = new QGroupBox(text::tr(text::kDiscGroup), page);
    group->setObjectName(QStringLiteral("GroupBoxDVD"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(14);
    ComboBoxDrives = new QComboBox(group);
    ComboBoxDrives->setObjectName(QStringLiteral("ComboBoxDrives"));
    ComboBoxSpeeds = new QComboBox(group);
    ComboBoxSpeeds->setObjectName(QStringLiteral("ComboBoxSpeeds"));
    LabelFreeSize = new QLabel(group);
    LabelFreeSize->setObjectName(QStringLiteral("LabelFreeSize"));
    LabelFreeSize->setProperty("muted", true);
    LabelFreeSize->hide();
    EditFolderName = lineEdit(group, QStringLiteral("EditFolderName"));
    // Same pattern as the FTP folder: any character but "/" and "\".
    EditFolderName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\]*")), EditFolderName));
    // The label is held to 11 characters as it is typed (EditVolumeCDChange); today's default,
    // set by the program, is longer.
    EditVolumeCD = lineEdit(group, QStringLiteral("EditVolumeCD"));
    auto* speedLabel = new QLabel(text::tr(text::kDiscSpeed), group);
    auto* folderLabel = new QLabel(text::tr(text::kDiscFolder), group);
    auto* volumeLabel = new QLabel(text::tr(text::kDiscLabel), group);
    grid->addWidget(new QLabel(text::tr(text::kDiscDrive), group), 0, 0);
    grid->addWidget(ComboBoxDrives, 0, 1, 1, 2);
    grid->addWidget(speedLabel, 1, 0);
    grid->addWidget(ComboBoxSpeeds, 1, 1);
    grid->addWidget(LabelFreeSize, 1, 2);
    grid->addWidget(folderLabel, 2, 0);
    grid->addWidget(EditFolderName, 2, 1, 1, 2);
    grid->addWidget(volumeLabel, 3, 0);
    grid->addWidget(EditVolumeCD, 3, 1);
    // Groups the speed, folder and volume rows; the drive combo and its caption are not part of
    // it.
    DiscControls = {speedLabel, ComboBoxSpeeds, folderLabel, EditFolderName, volumeLabel, EditVolumeCD};
    // Only the user's choices run the handlers; the program's own changes call them where needed.
    connect(ComboBoxDrives, &QComboBox::activated, this, &TMainForm::ComboBoxDrivesChange);
    connect(EditVolumeCD, &QLineEdit::textEdited, this, [this] { EditVolumeCDChange(true); });
    // Equal stretch on columns 1 and 2 makes the drive combo and folder edit, which span both,
    // wider than the speed combo and volume edit in column 1 alone.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

// Burn progress: gauge plus two time labels, with a larger top margin than the upload page and no
// log list.
QWidget* TMainForm::BuildDiscProgressPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageBurn"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 30, 0, 0);
    layout->setSpacing(10);
    ProgressBurn = NewGauge(page, QStringLiteral("ProgressBurn"));
    layout->addWidget(ProgressBurn);
    auto* times = new QHBoxLayout;
    LabelTime = new QLabel(page);
    LabelTime->setObjectName(QStringLiteral("LabelTime"));
    LabelOrientBurn = new QLabel(page);
    LabelOrientBurn->setObjectName(QStringLiteral("LabelOrientBurn"));
    times->addWidget(LabelTime);
    times->addStretch();
    times->addWidget(LabelOrientBurn);
    layout->addLayout(times);
    layout->addStretch(1);
    return page;
}

}  // namespace quorvel
