// The drive page: the list of searchable volumes, one panel per volume, and the volume queries.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/platform/device_access.h"
#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/page_parts.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {

// Skin section of an unselected drive panel; kPanelLow marks the selected one.
const QString kCheckBox = QStringLiteral("CHECKBOX");
const QString kPanelLow = QStringLiteral("PANEL_LOW");
constexpr int kDrivePanelHeight = 86;
// At most this many unreadable devices are described by name; the rest are only counted.
constexpr int kShownUnreadable = 4;

// The parts of a drive panel; the template and every copy are built by this one function.
ClickFrame* buildDrivePanel(QWidget* parent, const QString& name, const QString& innerName, bool removable) {
    auto* panel = new ClickFrame(parent);
    panel->setObjectName(name);
    panel->setProperty("drivePanel", true);
    panel->setFixedHeight(kDrivePanelHeight);
    panel->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(18, 10, 22, 10);
    layout->setSpacing(18);

    auto* picture = new QLabel(panel);
    // Removable and fixed drives get differently named picture labels and different artwork.
    picture->setObjectName(removable ? QStringLiteral("ImageSelDisk_USB") : QStringLiteral("ImageSelDisk"));
    picture->setPixmap(art::DrivePicture(removable));
    picture->setFixedSize(56, 56);
    layout->addWidget(picture);

    auto* inner = new QFrame(panel);
    inner->setObjectName(innerName);
    inner->setProperty("innerPanel", true);
    auto* lines = new QGridLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setHorizontalSpacing(12);
    lines->setVerticalSpacing(6);
    // The volume label comes from the disk: shown as it is, never as markup.
    auto* nameLine = new QLabel(inner);
    nameLine->setObjectName(QStringLiteral("LabelSelDisk"));
    nameLine->setTextFormat(Qt::PlainText);
    auto* gauge = new QProgressBar(inner);
    gauge->setObjectName(QStringLiteral("GaugeSelDisk"));
    gauge->setTextVisible(false);
    gauge->setRange(0, 100);
    auto* space = new QLabel(inner);
    space->setObjectName(QStringLiteral("LabelSize"));
    space->setProperty("muted", true);
    space->setTextFormat(Qt::PlainText);
    auto* fs = new QLabel(inner);
    fs->setObjectName(QStringLiteral("LabelFS"));
    fs->setProperty("muted", true);
    fs->setTextFormat(Qt::PlainText);
    fs->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The name and gauge span both columns; size and file system share the third row, left and
    // right.
    lines->addWidget(nameLine, 0, 0, 1, 2);
    lines->addWidget(gauge, 1, 0, 1, 2);
    lines->addWidget(space, 2, 0);
    lines->addWidget(fs, 2, 1);
    layout->addWidget(inner, 1);
    // Called last, once every child part exists.
    panel->watchParts();
    return panel;
}

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

char letterOf(QChar c) {
    // Non-ASCII characters give 0, which matches no drive letter.
    return c.unicode() < 128 ? static_cast<char>(c.unicode()) : 0;
}

// The device scan may wait on the system for minutes (a device the user may not open is asked of the
// disk service, which may ask the user for a password), so it runs beside the GUI thread. The window
// keeps painting meanwhile but takes no input, so nothing reaches the volume list before the scan is
// over, and the caller goes on with the list complete, as before. An exception of the scan is thrown
// again here, on the GUI thread, where the error report takes it as it did before.
void scanBesideGui(const std::function<void()>& scan) {
    std::exception_ptr failure;
    // The lambda captures locals by reference; this holds only because the function waits for the
    // thread before returning.
    std::unique_ptr<QThread> worker(QThread::create([&scan, &failure] {
        try {
            scan();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // When the scan is already over, the nested loop is skipped; otherwise it runs until finished
    // is delivered.
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joins the thread in either case before the exception is read or the thread object is
    // destroyed.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

// "/dev/sdb1 (29,7 ГБ, Kingston DataTraveler 3.0, метка «PHOTOS»)": the path alone does not tell the
// user which card is meant.
QString describeUnreadable(const platform::UnreadableDevice& device) {
    const platform::DeviceDescription& d = device.description;
    QStringList parts;
    if (d.bytes > 0)
        parts << FormatFileSize(static_cast<qint64>(d.bytes));
    // Many models begin with their vendor's name already.
    const QString model = qs(d.model);
    // Example: vendor "Vend" and model "Vend Card" give "Vend Card", but model "Card" gives "Vend
    // Card" too, and the space is trimmed when the vendor is dropped.
    const QString vendor = model.startsWith(qs(d.vendor), Qt::CaseInsensitive) ? QString() : qs(d.vendor);
    const QString make = (vendor + QLatin1Char(' ') + model).trimmed();
    if (!make.isEmpty())
        parts << make;
    if (!d.label.empty())
        parts << text::tr(text::kNoAccessLabel).arg(qs(d.label));
    const QString path = qs(device.path);
    // With no size, make or label, the path is shown alone.
    return parts.isEmpty()
               ? path
               : path + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The steps that can help with `device`, named by `names`: first the system's own request for access,
// then the group where it can help, administrator rights last. A user who has the right is not sent to
// get it.
QString accessAdvice(const platform::UnreadableDevice& device, const QString& names) {
    // The first step depends only on whether the system refused the request; the problem then
    // picks the text that carries it.
    const QString first = text::tr(device.systemRefused ? text::kAccessAskAgain : text::kAccessNoService);
    switch (device.problem) {
        case platform::AccessProblem::NeedsGroup:
            return text::tr(text::kAccessNeedsGroup).arg(names, first, qs(device.group));
        case platform::AccessProblem::LoginAgain:
            return text::tr(text::kAccessLoginAgain).arg(names, first, qs(device.group));
        case platform::AccessProblem::OnlyAdmin:
            return text::tr(text::kAccessOnlyAdmin).arg(names, first);
        case platform::AccessProblem::DeniedBySystem:
            break;
    }
    // DeniedBySystem, and any value the switch does not name, end here.
    return text::tr(text::kAccessDeniedBySystem).arg(names, first);
}

}  // namespace

QWidget* TMainForm::BuildDrivePage() {
    auto* page = NewPage(QStringLiteral("PageSelectDrive"));
    auto* layout = PageLayout(page);
    layout->addWidget(PageTitle(text::tr(text::kDriveTitle), page));

    ScrollBoxDrives = new QScrollArea(page);
    ScrollBoxDrives->setObjectName(QStringLiteral("ScrollBoxDrives"));
    ScrollBoxDrives->setWidgetResizable(true);
    ScrollBoxDrives->setFrameShape(QFrame::NoFrame);
    ScrollBoxDrives->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DriveListHost = new QWidget;
    DriveListHost->setObjectName(QStringLiteral("DriveListHost"));
    DriveListLayout = new QVBoxLayout(DriveListHost);
    DriveListLayout->setContentsMargins(2, 2, 12, 2);
    DriveListLayout->setSpacing(10);
    // Panels are inserted at index 1, between these two stretches, which share the spare height
    // equally.
    DriveListLayout->addStretch(1);
    DriveListLayout->addStretch(1);
    ScrollBoxDrives->setWidget(DriveListHost);
    layout->addWidget(ScrollBoxDrives, 1);

    PanelSelDisk = buildDrivePanel(DriveListHost, QStringLiteral("PanelSelDisk"),
                                   QStringLiteral("PanelShowSelDisk"), false);
    // The template is parented to the host but never added to the layout, and its flag is cleared,
    // so DrivePanels and SelectDrivePanel never treat it as a drive.
    PanelSelDisk->setProperty("drivePanel", false);
    PanelSelDisk->hide();

    LabelNoDrives = new QLabel(text::tr(text::kNoDrives), DriveListHost);
    LabelNoDrives->setObjectName(QStringLiteral("LabelNoDrives"));
    LabelNoDrives->setWordWrap(true);
    LabelNoDrives->setAlignment(Qt::AlignCenter);
    LabelNoDrives->hide();
    // Panels later inserted at index 1 push this label down, so it stays below them.
    DriveListLayout->insertWidget(1, LabelNoDrives);

    LabelNoAccess = new QLabel(page);
    LabelNoAccess->setObjectName(QStringLiteral("LabelNoAccess"));
    LabelNoAccess->setWordWrap(true);
    // It names devices by their labels and models, which come from the devices themselves.
    LabelNoAccess->setTextFormat(Qt::PlainText);
    LabelNoAccess->hide();
    layout->addWidget(LabelNoAccess);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    ButtonRefreshDisk = new QPushButton(text::tr(text::kRefreshDrives), page);
    ButtonRefreshDisk->setObjectName(QStringLiteral("ButtonRefreshDisk"));
    ButtonRefreshDisk->setIcon(QIcon(art::Glyph(12)));
    ButtonOpenImage = new QPushButton(text::tr(text::kOpenImageButton), page);
    ButtonOpenImage->setObjectName(QStringLiteral("ButtonOpenImage"));
    ButtonOpenImage->setIcon(QIcon(art::Glyph(4)));
    for (QPushButton* b : {ButtonRefreshDisk, ButtonOpenImage}) {
        b->setProperty("flat", true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIconSize(QSize(art::kGlyphSize, art::kGlyphSize));
    }
    buttons->addWidget(ButtonRefreshDisk);
    buttons->addWidget(ButtonOpenImage);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(ButtonRefreshDisk, &QPushButton::clicked, this, &TMainForm::ButtonRefreshDiskClick);
    connect(ButtonOpenImage, &QPushButton::clicked, this, &TMainForm::ButtonOpenImageClick);
    return page;
}

ClickFrame* TMainForm::MakeDrivePanel(const platform::Volume& volume) {
    // The panel's object name starts with the drive letter; FillDriveList and SelectDrivePanel
    // read the selection back from its first character.
    const QChar letter = QLatin1Char(volume.letter);
    auto random = [] { return QString::number(QRandomGenerator::global()->bounded(100000)); };
    ClickFrame* panel =
        buildDrivePanel(DriveListHost, letter + random(), letter + random(), volume.removable);
    // Height, font and cursor are copied from the hidden template so every panel matches it.
    panel->setFixedHeight(PanelSelDisk->maximumHeight());
    panel->setFont(PanelSelDisk->font());
    panel->setCursor(PanelSelDisk->cursor());
    panel->setToolTip(qs(volume.shownPath()));

    QString label, fs, freeText, totalText;
    int percent = 0;
    IsListedFileSystem(letter, label, fs);
    DriveSpace(letter, freeText, totalText, percent);
    // The visible name ends in the letter, for example "Photos (E:)"; an unlabelled volume uses
    // the removable or local disk text.
    const QString suffix = QStringLiteral(" (") + letter + QStringLiteral(":)");
    const QString shownName = !label.isEmpty()   ? label
                              : volume.removable ? text::tr(text::kRemovableDisk)
                                                 : text::tr(text::kLocalDisk);
    panel->findChild<QLabel*>(QStringLiteral("LabelSelDisk"))->setText(shownName + suffix);
    panel->findChild<QLabel*>(QStringLiteral("LabelSize"))
        ->setText(text::tr(text::kDriveSpace).arg(freeText, totalText));
    panel->findChild<QLabel*>(QStringLiteral("LabelFS"))->setText(text::tr(text::kFileSystem) + fs);
    panel->findChild<QProgressBar*>(QStringLiteral("GaugeSelDisk"))->setValue(percent);
    SetSkinSection(panel, kCheckBox);
    connect(panel, &ClickFrame::clicked, this, &TMainForm::SelectDrivePanel);
    // A double-click selects the panel and then moves on as the Next button would.
    connect(panel, &ClickFrame::doubleClicked, this, [this](QWidget* part) {
        SelectDrivePanel(part);
        ButtonNextClick();
    });
    return panel;
}

QList<ClickFrame*> TMainForm::DrivePanels() const {
    QList<ClickFrame*> panels;
    // Only widgets in the layout with the drivePanel flag count, in layout order, which is top to
    // bottom.
    for (int i = 0; i < DriveListLayout->count(); ++i)
        if (auto* p = qobject_cast<ClickFrame*>(DriveListLayout->itemAt(i)->widget());
            p && p->property("drivePanel").toBool())
            panels << p;
    return panels;
}

void TMainForm::FillDriveList(QChar& remembered) {
    // Painting is held off while panels are deleted and rebuilt, and is enabled again once the
    // list is complete.
    DriveListHost->setUpdatesEnabled(false);
    for (ClickFrame* panel : DrivePanels()) {
        DriveListLayout->removeWidget(panel);
        delete panel;
    }
    scanBesideGui([this] { volumes.refresh(); });
    // Each new panel goes on top, so going from Z down to A leaves the lowest letter first.
    for (char l = 'Z'; l >= 'A'; --l) {
        const QChar letter = QLatin1Char(l);
        // A volume is listed only when it exists, reports a nonzero size, uses one of the listed
        // file systems and has known, consistent space figures.
        if (!volumes.byLetter(l) || !DriveReady(letter))
            continue;
        QString label, fs, freeText, totalText;
        int percent = 0;
        if (!IsListedFileSystem(letter, label, fs) || !DriveSpace(letter, freeText, totalText, percent))
            continue;
        DriveListLayout->insertWidget(1, MakeDrivePanel(*volumes.byLetter(l)));
    }
    DriveListHost->setUpdatesEnabled(true);
    ScrollBoxDrives->hide();
    ButtonNext->setEnabled(true);

    const QList<ClickFrame*> panels = DrivePanels();
    // Stretches above and below centre a short list; a long one starts at the top.
    ScrollBoxDrives->verticalScrollBar()->setValue(0);
    // `remembered` is in and out: if no panel has that letter, the first panel is chosen and its
    // letter written back; with no panels it stays as it was.
    ClickFrame* chosen = nullptr;
    for (ClickFrame* p : panels)
        if (p->objectName().startsWith(remembered))
            chosen = p;
    if (!chosen && !panels.isEmpty()) {
        chosen = panels.first();
        remembered = chosen->objectName().at(0);
    }
    // Exactly one panel, the chosen one, gets the selected skin.
    for (ClickFrame* p : panels)
        SetSkinSection(p, p == chosen ? kPanelLow : kCheckBox);
    ShowDriveNotices();
    ScrollBoxDrives->show();
    DriveListHost->adjustSize();
    repaint();
}

void TMainForm::ShowDriveNotices() {
    LabelNoDrives->setVisible(DrivePanels().isEmpty());
    const auto& unreadable = volumes.unreadableDevices();
    if (unreadable.empty()) {
        LabelNoAccess->hide();
        return;
    }
    // Devices that need the same steps (partitions of one card, most often) share one piece of advice.
    std::vector<std::pair<const platform::UnreadableDevice*, QStringList>> groups;
    const std::size_t shown = std::min<std::size_t>(unreadable.size(), kShownUnreadable);
    for (std::size_t i = 0; i < shown; ++i) {
        const platform::UnreadableDevice& d = unreadable[i];
        auto same = std::find_if(groups.begin(), groups.end(), [&d](const auto& g) {
            return g.first->problem == d.problem && g.first->group == d.group &&
                   g.first->systemRefused == d.systemRefused;
        });
        if (same == groups.end())
            same = groups.insert(groups.end(), {&d, {}});
        same->second << describeUnreadable(d);
    }
    QStringList lines{text::tr(text::kNoAccessHeading)};
    for (const auto& [device, names] : groups)
        lines << accessAdvice(*device, names.join(QStringLiteral(", ")));
    // Example: 6 unreadable devices give 4 described and a closing line counting 2 more.
    if (unreadable.size() > shown)
        lines << text::tr(text::kNoAccessMoreDevices).arg(unreadable.size() - shown);
    LabelNoAccess->setText(lines.join(QLatin1Char('\n')));
    LabelNoAccess->show();
}

void TMainForm::SelectDrivePanel(QWidget* element) {
    QWidget* w = element;
    // Clicks can land on any child part, so the walk climbs to the panel itself; the template's
    // flag is false, so it is never reached.
    while (w && !w->property("drivePanel").toBool())
        w = w->parentWidget();
    if (!w)
        return;
    for (ClickFrame* p : DrivePanels())
        SetSkinSection(p, kCheckBox);
    SetSkinSection(w, kPanelLow);
    // The selected letter is the first character of the panel's object name.
    SelectedDisk = w->objectName().at(0);
}

int TMainForm::VolumeFsType(QChar letter) {
    // Codes 1 to 5 follow the order of the listed names; any other or unknown name gives 0.
    const std::string name = volumes.currentFsName(letterOf(letter));
    if (name == "FAT16")
        return 1;
    if (name == "FAT32")
        return 2;
    if (name == "exFAT")
        return 3;
    if (name == "FAT")
        return 4;
    if (name == "NTFS")
        return 5;
    return 0;
}

bool TMainForm::IsListedFileSystem(QChar letter, QString& label, QString& fileSystem) {
    const platform::Volume* v = volumes.byLetter(letterOf(letter));
    if (!v)
        return false;
    static const char* const kListed[] = {"FAT16", "FAT32", "exFAT", "FAT", "NTFS"};
    // The match is exact and case-sensitive against the five names.
    if (std::none_of(std::begin(kListed), std::end(kListed), [v](const char* n) { return v->fsName == n; }))
        return false;
    label = qs(v->label);
    fileSystem = qs(v->fsName);
    return true;
}

bool TMainForm::DriveReady(QChar letter) {
    const platform::Volume* v = volumes.byLetter(letterOf(letter));
    return v && v->totalBytes > 0;
}

bool TMainForm::DriveSpace(QChar letter, QString& freeText, QString& totalText, int& percent) {
    const platform::Volume* v = volumes.byLetter(letterOf(letter));
    // Unknown space, a zero total or more free than total bytes leave the volume out of the list.
    if (!v || !v->spaceKnown || v->totalBytes == 0 || v->totalBytes < v->freeBytes)
        return false;
    freeText = FormatFileSize(static_cast<qint64>(v->freeBytes));
    totalText = FormatFileSize(static_cast<qint64>(v->totalBytes));
    // The gauge shows the used share rounded: 16 GB free of 64 GB gives (1 - 0.25) * 100 = 75.
    percent = static_cast<int>(
        std::lround((1.0 - static_cast<double>(v->freeBytes) / static_cast<double>(v->totalBytes)) * 100.0));
    return true;
}

QChar TMainForm::TempDriveLetter() {
    struct stat st {};
    // A null QChar means stat failed or no listed volume holds the temporary folder.
    if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &st) != 0)
        return {};
    const char letter = volumes.letterOfDevice(st.st_dev);
    return letter ? QChar(QLatin1Char(letter)) : QChar();
}

void TMainForm::ButtonRefreshDiskClick() {
    // Passing SelectedDisk lets the refresh keep the current choice or move it to the first panel.
    FillDriveList(SelectedDisk);
    UpdateWizardButtons();
    // The window is raised and activated again after the scan, since the system may have shown its
    // own prompt meanwhile.
    raise();
    activateWindow();
}

void TMainForm::ButtonOpenImageClick() {
    // Ignored once the wizard is past the options page.
    if (PageControlMain->currentIndex() > kPageOptions)
        return;
    const QString file =
        ChooseOpenFile(this, text::tr(text::kOpenImageTitle), text::tr(text::kOpenImageFilter));
    // An empty name means the dialog was cancelled.
    if (!file.isEmpty())
        OpenDiskImage(file);
}

bool TMainForm::OpenDiskImage(const QString& file) {
    std::vector<char> letters;
    const std::string path = QFile::encodeName(file).toStdString();
    // Adding an image lists the devices again too.
    auto status = platform::AddImageStatus::Unreadable;
    scanBesideGui([this, &path, &letters, &status] { status = volumes.addDiskImage(path, letters); });
    switch (status) {
        case platform::AddImageStatus::Unreadable:
            AskUser(text::tr(text::kImageUnreadable).arg(QDir::toNativeSeparators(file)), kMbInformation);
            return false;
        case platform::AddImageStatus::NoVolumes:
            AskUser(text::tr(text::kImageNoVolumes).arg(QDir::toNativeSeparators(file)), kMbInformation);
            return false;
        case platform::AddImageStatus::NoLetters:
            AskUser(text::tr(text::kImageNoLetters), kMbInformation);
            return false;
        case platform::AddImageStatus::Added:
            break;
    }
    // The image's first volume becomes the selection, so the refreshed list selects it if that
    // volume is listed.
    SelectedDisk = QLatin1Char(letters.front());
    if (PageControlMain->currentIndex() != kPageSelectDrive) {
        // Entering the drive page always starts from a closed session, as "ДАЛЕЕ" does.
        ShowPage(kPageSelectDrive);
        UpdateWizardButtons();
        CloseSearchSession();
    }
    // Runs on every page, so the list shows the added volumes whether or not the page changed.
    FillDriveList(SelectedDisk);
    UpdateWizardButtons();
    return true;
}

}  // namespace quorvel
