/*
 * Builds and shows the report for an error that reached the application unhandled.
 * ApplicationEventsException collects the lines first. It uses the full set from ErrorReportLines
 * when a main window was registered through SetReportWindow, and otherwise only the product,
 * version and message. It then hands the lines to the hook from SetReportHook if one is set, or
 * shows them in a modal TExceptionForm. Both registrations sit in function-local statics, so every
 * caller in the process shares them, and the window is tracked by a QPointer.
 */
#include "app/shell/exception_form.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/about_form.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/system_info.h"

namespace quorvel {

namespace {

// A QPointer reads back as null once the registered main window is destroyed, so a later error
// falls back to the two-line report instead of reading a dead window.
QPointer<TMainForm>& reportWindow() {
    static QPointer<TMainForm> window;
    return window;
}

// Empty until SetReportHook stores one; an empty std::function tests false, which is what makes
// ApplicationEventsException show the dialog.
std::function<void(const QStringList&)>& reportHook() {
    static std::function<void(const QStringList&)> hook;
    return hook;
}

// A password is shown only as a mask: reports are sent to people.
QString masked(const QString& password) {
    // An empty password stays empty, so the report still tells whether one was entered without
    // showing its length or content.
    return password.isEmpty() ? QString() : QStringLiteral("********");
}

// Class name of the active top-level window with its namespace cut off: "quorvel::TMainForm" gives
// "TMainForm", and a name without "::" comes back whole. Returns an empty string when no window of
// this application is active.
QString activeFormName() {
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return {};
    const QString name = QString::fromLatin1(active->metaObject()->className());
    return name.section(QStringLiteral("::"), -1);
}

}  // namespace

// The memo is read-only and left empty here; ApplicationEventsException fills it before exec.
// Support opens the support address through the shell and leaves the dialog open, while Cancel
// rejects it.
TExceptionForm::TExceptionForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ExceptionForm"));
    setWindowTitle(text::tr(text::kProductName));
    setModal(true);
    resize(560, 440);
    auto* notice = new QLabel(text::tr(text::kReportNotice), this);
    notice->setWordWrap(true);
    auto* copy = new QLabel(text::tr(text::kReportCopy), this);
    MessageMemo = new QPlainTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    MessageMemo->setReadOnly(true);
    MessageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ButtonCancel = new QPushButton(text::tr(text::kReportCancel), this);
    ButtonSupport = new QPushButton(text::tr(text::kReportSupport), this);
    ButtonSupport->setDefault(true);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSupport, &QPushButton::clicked, this,
            [] { OpenInShell(QUrl(text::tr(text::kUrlSupport))); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonSupport);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->addWidget(notice);
    layout->addWidget(copy);
    // Stretch factor 1 gives the memo all extra height when the dialog is resized.
    layout->addWidget(MessageMemo, 1);
    layout->addLayout(buttons);
}

// Lines come out in a fixed order: product and version, message, screen, active form, system and
// version details, wizard step and disk. The restore, FTP and disc sections are added only for the
// wizard positions tested below.
QStringList ErrorReportLines(TMainForm& form, const QString& message) {
    QStringList lines;
    lines << text::tr(text::kProductName) + QLatin1Char(' ') + ProgramVersion();
    lines << QStringLiteral("Message: ") + message;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the default QSize is invalid (-1 by -1), so the line reads
    // "Resolution: -1x-1" instead of failing.
    const QSize size = screen ? screen->size() : QSize();
    lines << QStringLiteral("Resolution: %1x%2").arg(size.width()).arg(size.height());
    lines << QStringLiteral("Active form: ") + activeFormName();
    lines << QStringLiteral("System information: ");
    const SystemInfoText info = GetSystemInfoText();
    lines << QStringLiteral("Company: ") + info.company << QStringLiteral("OS: ") + info.os
          << QStringLiteral("Ver: ") + info.edition << QStringLiteral("Bit: ") + info.bit;
    const SystemVersion version = GetSystemVersion();
    lines << QStringLiteral("Platform: ") + version.platform << QStringLiteral("Build: ") + version.build
          << QStringLiteral("Major: ") + version.major << QStringLiteral("Minor: ") + version.minor;
    const int page = form.PageControlMain->currentIndex();
    lines << QStringLiteral("Step:") + QString::number(page);
    lines << QStringLiteral("Selected Disk Information:");
    lines << QStringLiteral("Selected Disk: ") + form.SelectedDisk;
    // The figures the drive list read: nothing here waits on the device.
    const platform::Volume* volume = form.volumes.byLetter(static_cast<char>(form.SelectedDisk.toLatin1()));
    // Disk lines appear only when the selected letter maps to a volume whose space is known. Both
    // sizes print empty, leaving only the caption, when the total is zero or free exceeds total.
    if (volume && volume->spaceKnown) {
        const bool sane = volume->totalBytes != 0 && volume->freeBytes <= volume->totalBytes;
        lines << QStringLiteral("Size of Disk: ") +
                     (sane ? FormatFileSize(static_cast<qint64>(volume->totalBytes)) : QString());
        lines << QStringLiteral("Free space ") +
                     (sane ? FormatFileSize(static_cast<qint64>(volume->freeBytes)) : QString());
    }
    // Restore details only once the wizard is past kPageSelectPath. FolderTotals walks RestFolder
    // for the file count and byte sum, and is skipped when no folder is set; the bytes are printed
    // raw, not formatted.
    if (page > kPageSelectPath) {
        lines << QStringLiteral("Restored Files: ")
              << QStringLiteral("Selected Path: ") + QString::number(form.SelectedPath)
              << QStringLiteral("Restored Folder: ") + form.RestFolder;
        if (!form.RestFolder.isEmpty()) {
            int count = 0;
            qint64 bytes = 0;
            FolderTotals(form.RestFolder, count, bytes);
            lines << QStringLiteral("Count of Restored Files: ") + QString::number(count)
                  << QStringLiteral("Size of Restored Files: ") + QString::number(bytes);
        }
    }
    const int exportPage = form.PageControlFTPDVD->currentIndex();
    // The FTP block requires the export page with one of the two FTP sub-pages showing. Both
    // passwords pass through masked, and every line of DebugListBox is appended verbatim after
    // "Log: ".
    if (page == kPageFTPDVD && (exportPage == kPageFilesFTP || exportPage == kPageFTP)) {
        lines << QStringLiteral("FTP: ") << QStringLiteral("Host: ") + form.EditFTPHost->text()
              << QStringLiteral("Port: ") + form.EditFTPPort->text()
              << QStringLiteral("Folder: ") + form.EditFTPFolder->text()
              << QStringLiteral("UserName: ") + form.EditFTPName->text()
              << QStringLiteral("Password: ") + masked(form.EditFTPPassword->text());
        lines << QStringLiteral("Proxy Settings: ") << QStringLiteral("Host: ") + form.EditProxyHost->text()
              << QStringLiteral("Port: ") + form.EditProxyPort->text()
              << QStringLiteral("User: ") + form.EditProxyUser->text()
              << QStringLiteral("Password: ") + masked(form.EditProxyPassword->text());
        lines << QStringLiteral("Log: ");
        for (int i = 0; i < form.DebugListBox->count(); ++i)
            lines << form.DebugListBox->item(i)->text();
    }
    // The disc block covers the other two sub-pages of the same stack, so at most one of the FTP
    // and disc blocks appears.
    if (page == kPageFTPDVD && (exportPage == kPageFilesDVD || exportPage == kPageBurn)) {
        lines << QStringLiteral("DVD : ") << QStringLiteral("DVD: ") + form.ComboBoxDrives->currentText()
              << QStringLiteral("Speed: ") + form.ComboBoxSpeeds->currentText()
              << QStringLiteral("Disk Size: ") + form.LabelFreeSize->text()
              << QStringLiteral("VolumeCD: ") + form.EditVolumeCD->text()
              << QStringLiteral("CD Folder Name: ") + form.EditFolderName->text();
    }
    return lines;
}

void SetReportWindow(TMainForm* form) {
    reportWindow() = form;
}

void SetReportHook(std::function<void(const QStringList& lines)> hook) {
    reportHook() = std::move(hook);
}

void ApplicationEventsException(const QString& message) {
    TMainForm* form = reportWindow();
    QStringList lines;
    // Without a registered window only the header and message lines exist, since every other line
    // reads the main window's widgets.
    if (form)
        lines = ErrorReportLines(*form, message);
    else
        lines << text::tr(text::kProductName) + QLatin1Char(' ') + ProgramVersion()
              << QStringLiteral("Message: ") + message;
    // A set hook receives the lines and the function returns, so no modal window is shown.
    if (reportHook()) {
        reportHook()(lines);
        return;
    }
    // The dialog is parented to the registered window, or to nothing when none is set. exec blocks
    // until it closes, and the object is destroyed on return.
    TExceptionForm report(form);
    report.MessageMemo->setPlainText(lines.join(QLatin1Char('\n')));
    report.exec();
}

}  // namespace quorvel
