/*
 * The borderless wizard window's setup, shutdown, closing and title-bar dragging. The constructor
 * builds the chrome and pages first, then the menu, then runs FormCreate, which needs
 * PageControlMain, PageControlFTPDVD and ImageLoad to exist already. Settings are loaded on the
 * first activation rather than at construction, and saved by FormDestroy from the destructor.
 * Every close, whether from the button, the menu or the system, goes through FormCloseQuery, which
 * asks before stopping the work of the current page. Mouse events on the title bar reach
 * eventFilter and move the window.
 */
#include "app/shell/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/about_form.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/exception_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/private_fonts.h"
#include "app/shell/program_log.h"
#include "app/shell/settings_form.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {

constexpr int kClientWidth = 898;
constexpr int kClientHeight = 610;
constexpr int kTitleHeight = 48;
constexpr int kStepsHeight = 40;
constexpr int kBottomHeight = 72;

}  // namespace

// With no system frame, the window must move itself: see eventFilter.
TMainForm::TMainForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(text::tr(text::kProductName));
    setWindowIcon(QIcon(art::LogoMark(64)));
    // Every child below is placed by absolute geometry inside this fixed 898×610 area; no layout
    // manages them.
    setFixedSize(kClientWidth, kClientHeight);
    BuildChrome();
    BuildMenu();
    FormCreate();
    // The error report describes this window; the day log's trouble is told to its user once, after
    // whatever was running when it happened.
    SetReportWindow(this);
    // If the window is destroyed before the deferred call runs, self is null and nothing is shown.
    QPointer<TMainForm> self(this);
    SetLogErrorHandler([self](const QString& folder, const QString& reason) {
        QTimer::singleShot(0, [self, folder, reason] {
            if (self)
                AskUser(text::tr(text::kLogFolderUnwritable).arg(folder, reason), kMbInformation);
        });
    });
    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::BuildChrome() {
    PanelUpper = new QWidget(this);
    PanelUpper->setObjectName(QStringLiteral("PanelUpper"));
    PanelUpper->setGeometry(0, 0, kClientWidth, kTitleHeight);
    PanelUpper->setAttribute(Qt::WA_StyledBackground);
    // The panel, logo and label all get this window as event filter so that each can start a drag.
    PanelUpper->installEventFilter(this);

    ImageLogo = new QLabel(PanelUpper);
    ImageLogo->setPixmap(art::LogoMark(26));
    ImageLogo->setGeometry(16, 11, 26, 26);
    ImageLogo->installEventFilter(this);

    LabelName = new QLabel(text::tr(text::kProductName), PanelUpper);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->installEventFilter(this);
    // In the middle of the title bar from the start, not over the logo until the window is activated.
    PlaceTitle();

    ButtonMenu = new QPushButton(text::tr(text::kMenu), PanelUpper);
    ButtonMenu->setObjectName(QStringLiteral("ButtonMenu"));
    ButtonMenu->setIcon(QIcon(art::Glyph(0)));
    // The menu button starts 10 px right of the logo, which ends at 16 + 26 = 42.
    ButtonMenu->setGeometry(52, 9, 96, 30);
    ButtonMenu->setCursor(Qt::PointingHandCursor);
    connect(ButtonMenu, &QPushButton::clicked, this, &TMainForm::ButtonMenuClick);

    ButtonMinimize = new QToolButton(PanelUpper);
    ButtonMinimize->setObjectName(QStringLiteral("ButtonMinimize"));
    ButtonMinimize->setToolTip(text::tr(text::kHintMinimize));
    ButtonMinimize->setIcon(QIcon(art::ChromeGlyph(0)));
    // Minimize spans 806–846 and close spans 850–890, leaving a 4 px gap and 8 px at the right
    // edge.
    ButtonMinimize->setGeometry(kClientWidth - 92, 6, 40, 36);
    connect(ButtonMinimize, &QToolButton::clicked, this, &TMainForm::ButtonMinimizeClick);

    ButtonClose = new QToolButton(PanelUpper);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setToolTip(text::tr(text::kHintClose));
    ButtonClose->setIcon(QIcon(art::ChromeGlyph(1)));
    ButtonClose->setGeometry(kClientWidth - 48, 6, 40, 36);
    connect(ButtonClose, &QToolButton::clicked, this, &TMainForm::ButtonCloseClick);

    PaintBoxCurrentStep = new PaintBox(this);
    PaintBoxCurrentStep->setObjectName(QStringLiteral("PaintBoxCurrentStep"));
    PaintBoxCurrentStep->setGeometry(0, kTitleHeight + 8, kClientWidth, art::kGlyphSize + 2);
    PaintBoxCurrentStep->onPaint = [this](QPainter& p) { PaintStepIndicator(p); };

    PageControlMain = new QStackedWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    // The page stack gets what the title, step strip and bottom panel leave: 610 − 48 − 40 − 72 =
    // 450 px.
    PageControlMain->setGeometry(0, kTitleHeight + kStepsHeight, kClientWidth,
                                 kClientHeight - kTitleHeight - kStepsHeight - kBottomHeight);
    // Insertion order gives each page its index, which must match MainPage: Welcome is 0 and so on
    // through Final at 9.
    PageControlMain->addWidget(PageWelcome = BuildWelcomePage());
    PageControlMain->addWidget(PageSelectDrive = BuildDrivePage());
    PageControlMain->addWidget(PageMode = BuildModePage());
    PageControlMain->addWidget(PageOptions = BuildOptionsPage());
    PageControlMain->addWidget(PageProgress = BuildProgressPage());
    PageControlMain->addWidget(PageResults = BuildResultsPage());
    PageControlMain->addWidget(PageSelectPath = BuildSelectPathPage());
    PageControlMain->addWidget(PageSaving = BuildSavingPage());
    PageControlMain->addWidget(PageFTPDVD = BuildExportPage());
    PageControlMain->addWidget(PageFinal = BuildFinalPage());
    connect(PageControlMain, &QStackedWidget::currentChanged, this, &TMainForm::PageControlMainChange);
    // However the options page is reached, its free-space box fits the volume and mode chosen by then.
    connect(PageControlMain, &QStackedWidget::currentChanged, this, [this](int page) {
        if (page == kPageOptions)
            UpdateFreeSpaceChoice();
    });

    PanelDown = new QWidget(this);
    PanelDown->setObjectName(QStringLiteral("PanelDown"));
    PanelDown->setAttribute(Qt::WA_StyledBackground);
    PanelDown->setGeometry(0, kClientHeight - kBottomHeight, kClientWidth, kBottomHeight);

    ButtonBack = new QPushButton(text::tr(text::kBack), PanelDown);
    ButtonBack->setObjectName(QStringLiteral("ButtonBack"));
    ButtonBack->setGeometry(32, 16, 150, 42);
    connect(ButtonBack, &QPushButton::clicked, this, &TMainForm::ButtonBackClick);

    ButtonPreview = new QPushButton(text::tr(text::kPreview), PanelDown);
    ButtonPreview->setObjectName(QStringLiteral("ButtonPreview"));
    // Preview ends 14 px left of Next: 898 − 32 − 210 − 14 − 190 = 452, so Preview spans 452–642
    // and Next starts at 656.
    ButtonPreview->setGeometry(kClientWidth - 32 - 210 - 14 - 190, 16, 190, 42);
    connect(ButtonPreview, &QPushButton::clicked, this, &TMainForm::ButtonPreviewClick);

    ButtonNext = new QPushButton(text::tr(text::kNext), PanelDown);
    ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
    ButtonNext->setGeometry(kClientWidth - 32 - 210, 16, 210, 42);
    // As the default button, Next is the one Enter presses.
    ButtonNext->setDefault(true);
    connect(ButtonNext, &QPushButton::clicked, this, &TMainForm::ButtonNextClick);
    for (QPushButton* b : {ButtonBack, ButtonPreview, ButtonNext}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setIconSize(QSize(art::kGlyphSize, art::kGlyphSize));
    }

    TimerDialogs = new QTimer(this);
    TimerDialogs->setInterval(100);
    // Single-shot timer, restarted by every activation; it fires once 100 ms after the last one.
    TimerDialogs->setSingleShot(true);
    connect(TimerDialogs, &QTimer::timeout, this, &TMainForm::TimerDialogsTimer);
    ProgressTimer = new QTimer(this);
    // Nothing is connected to this timer here. FormCloseQuery reads whether it is active to tell
    // that a burn is running.
    ProgressTimer->setInterval(700);
    TimerCheckSizeAndCount = new QTimer(this);
    TimerCheckSizeAndCount->setInterval(10000);
    connect(TimerCheckSizeAndCount, &QTimer::timeout, this, &TMainForm::TimerCheckSizeAndCountTimer);
}

void TMainForm::BuildMenu() {
    MainMenu = new QMenu(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Each menu item gets its own closure holding its URL key; the key is passed through text::tr
    // when clicked.
    auto openUrl = [](const char16_t* url) { return [url] { OpenInShell(QUrl(text::tr(url))); }; };
    MainMenu->addAction(text::tr(text::kMenuSite), this, openUrl(text::kUrlSite));
    // The update check belongs to the vendor services, which have nothing to do here.
    MainMenu->addAction(text::tr(text::kMenuUpdates), this, [] {});
    MainMenu->addSeparator();
    // The action is kept so ButtonMenuClick can enable or disable it before each popup.
    MenuOpenImage =
        MainMenu->addAction(text::tr(text::kMenuOpenImage), this, &TMainForm::ButtonOpenImageClick);
    MainMenu->addSeparator();
    MainMenu->addAction(text::tr(text::kMenuHelp), this, openUrl(text::kUrlHelp));
    MainMenu->addAction(text::tr(text::kMenuSupport), this, openUrl(text::kUrlSupport));
    MainMenu->addSeparator();
    // The settings dialog is not part of this window; the item stays until it is.
    MainMenu->addAction(text::tr(text::kMenuSettings), this, &TMainForm::SettingsClick);
    MainMenu->addAction(text::tr(text::kMenuAbout), this, &TMainForm::AboutClick);
    MainMenu->addSeparator();
    MainMenu->addAction(text::tr(text::kMenuExit), this, &TMainForm::ButtonCloseClick);
}

void TMainForm::FormCreate() {
    LoadSettings = false;
    IsFirstExecute = false;
    SelectedDisk = QLatin1Char('1');
    FilesForBurn.clear();
    ImageIndent = 5;
    Execution = true;
    // Taken from the stack after all pages are added: 10 with the pages above.
    PAGE_COUNT = PageControlMain->count();
    PageControlMain->setCurrentIndex(kPageWelcome);
    PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    UpdateWizardButtons();
    NeedRestoring = true;
    RestFolder.clear();
    // The animation is read from the program's folder. If it is missing or unreadable, ImageLoad
    // gets no movie and nothing starts.
    gif = new QMovie(QCoreApplication::applicationDirPath() + QStringLiteral("/loader.gif"), QByteArray(),
                     this);
    gif->setCacheMode(QMovie::CacheAll);
    if (gif->isValid()) {
        ImageLoad->setMovie(gif);
        gif->start();
    }
}

void TMainForm::FormActivate() {
    // Activation happens each time the window regains focus; LoadSettings limits loading and grid
    // arrangement to the first time.
    if (!LoadSettings) {
        LoadMainSettings();
        LoadSettings = true;
        // The grid has its final width only once the window is laid out and shown.
        ArrangeThumbnailGrid();
    }
    // Restarted on every activation, so TimerDialogsTimer runs only after activations stop for 100
    // ms.
    TimerDialogs->start();
    PlaceTitle();
}

void TMainForm::PlaceTitle() {
    // Measured again: the style sheet's font reaches the label only once it is polished.
    LabelName->adjustSize();
    LabelName->move(PanelUpper->width() / 2 - LabelName->width() / 2,
                    (PanelUpper->height() - LabelName->height()) / 2);
}

void TMainForm::TimerDialogsTimer() {
    TimerDialogs->stop();
    // The vendor information services would take their turn here; this build has none.
}

void TMainForm::FormDestroy() {
    // The session goes first: the views and catalogue point into it.
    CloseSearchSession();
    // Copies an upload could not send stay where the user was told they are. Only the copies go: the
    // working folder may be where the user restored photos.
    if (!upload.CopiesKept)
        upload.Copies.Remove();
    FilesForBurn.clear();
    LoadPrivateFonts(false, QCoreApplication::applicationDirPath());
    SaveMainSettings();
    // The log is flushed last, so anything the steps above log is written too.
    FlushLog();
    if (gif)
        gif->stop();
}

// Returns false to keep the window open. On a busy page, answering anything but Yes keeps it;
// other pages close without asking.
bool TMainForm::FormCloseQuery() {
    const int page = PageControlMain->currentIndex();
    const int exportPage = PageControlFTPDVD->currentIndex();
    if (page == kPageProgress) {
        if (AskUser(text::tr(text::kCancelSearch), kMbQuestionYesNo) != kIdYes)
            return false;
        // The window goes: nothing found so far is offered any more.
        closingDown_ = true;
        CancelSearch();
        return true;
    }
    if (page == kPageSaving) {
        if (AskUser(text::tr(text::kCancelRestore), kMbQuestionYesNo) != kIdYes)
            return false;
        CancelRestore();
        return true;
    }
    // On the burn page the question comes only while ProgressTimer runs; a Yes closes the window
    // without any cancel call here.
    if (page == kPageFTPDVD && exportPage == kPageBurn && ProgressTimer->isActive())
        return AskUser(text::tr(text::kStopBurn), kMbQuestionYesNo) == kIdYes;
    // On the transfer page the question comes whether or not an upload is still running.
    if (page == kPageFTPDVD && exportPage == kPageFTP) {
        if (AskUser(text::tr(text::kCancelUpload), kMbQuestionYesNo) != kIdYes)
            return false;
        // The wait cursor covers CancelUpload. The page then returns to the file list and the
        // buttons are updated for it.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CancelUpload();
        PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
        UpdateWizardButtons();
        QApplication::restoreOverrideCursor();
        return true;
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TMainForm::event(QEvent* e) {
    // Activation runs FormActivate before the base class handles the event.
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

// The title bar and its label move the window.
bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    const bool titleBar = watched == PanelUpper || watched == LabelName || watched == ImageLogo;
    // The title's font arrives with the style sheet: the title is centred again for its new width.
    if (watched == LabelName && e->type() == QEvent::FontChange)
        QTimer::singleShot(0, this, [this] { PlaceTitle(); });
    const bool mouseEvent = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
                            e->type() == QEvent::MouseButtonRelease;
    // Anything other than a mouse press, move or release on the title parts goes on unchanged.
    if (!titleBar || !mouseEvent)
        return QWidget::eventFilter(watched, e);
    auto* mouse = static_cast<QMouseEvent*>(e);
    switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                // Let the window system move it when it can; otherwise follow the mouse ourselves.
                if (!(windowHandle() && windowHandle()->startSystemMove())) {
                    dragging_ = true;
                    dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
                }
                // A left press is consumed so that the label and panel never handle it.
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (dragging_) {
                move(mouse->globalPosition().toPoint() - dragOffset_);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Any release ends a manual drag but is still passed on.
            dragging_ = false;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, e);
}

void TMainForm::ButtonCloseClick() {
    close();
}

void TMainForm::ButtonMinimizeClick() {
    showMinimized();
}

void TMainForm::ButtonMenuClick() {
    const int page = PageControlMain->currentIndex();
    // Images join the drive list only while no search or restore is under way.
    MenuOpenImage->setEnabled(page <= kPageOptions);
    MainMenu->popup(mapToGlobal(QPoint(10, 29)));
}

void TMainForm::AboutClick() {
    // Both dialogs are modal and live on the stack, so they are destroyed when exec returns.
    TAboutForm about(this);
    about.exec();
}

void TMainForm::SettingsClick() {
    // The settings dialog is given this window along with its parent.
    TFormSettings settings(*this, this);
    settings.exec();
}

}  // namespace quorvel
