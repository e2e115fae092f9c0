#pragma once

#include <QChar>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>

#include "app/export/upload_state.h"
#include "app/platform/volume_layer.h"
#include "app/search/catalogue.h"
#include "app/search/restore_folder.h"
#include "app/search/restore_outcome.h"
#include "app/search/search_state.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QThread;
class QLineEdit;
class QListWidget;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

namespace quorvel {

class ClickFrame;
class ClickLabel;
class PaintBox;
class BrowserSlidesView;
class GridThumbnails;
class TFormPreview;
class TThreadFindFiles;
class TThreadFindFilesExt;
class TThreadRestoreFiles;
class TThreadUploadFiles;
class FtpClient;
class DiscBurner;
class PasswordStore;
enum class FtpStatus;

// Index of each page of PageControlMain.
enum MainPage {
    kPageWelcome = 0,
    kPageSelectDrive = 1,
    kPageMode = 2,
    kPageOptions = 3,
    kPageProgress = 4,
    kPageResults = 5,
    kPageSelectPath = 6,
    kPageSaving = 7,
    kPageFTPDVD = 8,
    kPageFinal = 9,
};

// Index of each page of PageControlFTPDVD.
enum ExportPage { kPageFilesFTP = 0, kPageFTP = 1, kPageFilesDVD = 2, kPageBurn = 3 };

// The step indicator's last step and current step for the active page.
struct StepIndicatorState {
    int last = 0;
    int current = 0;
};

// The wizard's borderless main window.
// The border between thumbnail columns for a grid of the given width.
int ThumbnailGridBorder(int gridWidth, int scrollBarWidth);
// What the list views say of an entry beyond its name: its recoverability and a guessed name.
QString StateText(const Restoring& entry, bool foundByContent);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // --- main-window state ---
    QMovie* gif = nullptr;
    quint32 ScrollPosY = 0;
    qint32 PAGE_COUNT = 0;
    qint32 SelectedPath = 0;
    qint32 ImageIndent = 5;
    QChar SelectedDisk = QLatin1Char('1');
    QString RestFolder;
    QString AppFolder;
    QString AppData;
    bool ShowHintPanel = true;
    bool NeedRestoring = true;
    bool LoadSettings = false;
    bool Execution = true;
    bool CheckAll = true;
    bool IsFirstExecute = false;
    QStringList FilesForBurn;
    qint64 DiscSize = 0;
    qint64 FilesSize = 0;
    // Bytes of the file being uploaded sent so far: written by the upload worker, read by the GUI thread.
    std::atomic<qint64> TransferedCurrentFile{0};
    // The files of RestFolder that the last restore run could not write completely.
    QVector<RestoreFailure> RestoreFailures;
    // What the last restore run did with the marked files.
    RestoreOutcome LastRestore;
    // LastRestore with the whole files counted again among the working copies still in the folder.
    RestoreOutcome ExportOutcomeNow() const;
    // The results view's view, sort order and direction as stored between runs.
    int FilesView = 1;
    int FilesSort = 1;
    int FilesSortDirection = 0;

    Catalogue catalogue;
    SearchState search;
    UploadState upload;
    // The FTP client and the keyring of the passwords, made when first needed; tests may put theirs.
    std::shared_ptr<FtpClient> IdFTP;
    std::shared_ptr<PasswordStore> Passwords;
    // The disc burner, made when the disc page first opens; tests may put theirs.
    std::shared_ptr<DiscBurner> MCDBurner;
    quint32 BurnStartTicks = 0;
    // A device call of the disc page is running beside the GUI thread.
    std::atomic<bool> DiscBusy{false};
    platform::VolumeLayer volumes;
    // The preview window while it is open.
    QPointer<TFormPreview> FormPreview;

    // --- chrome ---
    QWidget* PanelUpper = nullptr;
    QLabel* LabelName = nullptr;
    QLabel* ImageLogo = nullptr;
    QPushButton* ButtonMenu = nullptr;
    QToolButton* ButtonMinimize = nullptr;
    QToolButton* ButtonClose = nullptr;
    QMenu* MainMenu = nullptr;
    QAction* MenuOpenImage = nullptr;
    QStackedWidget* PageControlMain = nullptr;
    QWidget* PanelDown = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonBack = nullptr;
    QPushButton* ButtonPreview = nullptr;
    PaintBox* PaintBoxCurrentStep = nullptr;
    QTimer* TimerDialogs = nullptr;
    QTimer* ProgressTimer = nullptr;
    QTimer* TimerCheckSizeAndCount = nullptr;

    // --- pages ---
    QWidget* PageWelcome = nullptr;
    QLabel* ImageWelcome = nullptr;

    QWidget* PageSelectDrive = nullptr;
    QScrollArea* ScrollBoxDrives = nullptr;
    QWidget* DriveListHost = nullptr;
    QVBoxLayout* DriveListLayout = nullptr;
    ClickFrame* PanelSelDisk = nullptr;  // the hidden template of the drive panels
    QPushButton* ButtonRefreshDisk = nullptr;
    QPushButton* ButtonOpenImage = nullptr;
    QLabel* LabelNoDrives = nullptr;
    QLabel* LabelNoAccess = nullptr;

    QWidget* PageMode = nullptr;
    ClickFrame* PanelFastScan = nullptr;
    ClickFrame* PanelFullScan = nullptr;
    QRadioButton* RadioButtonFastScan = nullptr;
    QRadioButton* RadioButtonFullScan = nullptr;
    QLabel* LabelFastScanDesc = nullptr;
    QLabel* LabelFullScanDesc = nullptr;

    QWidget* PageOptions = nullptr;
    QGroupBox* GroupBoxTypes = nullptr;
    QCheckBox* CheckJPEG = nullptr;
    QCheckBox* CheckPNG = nullptr;
    QCheckBox* CheckBMP = nullptr;
    QCheckBox* CheckGIF = nullptr;
    QCheckBox* CheckTIFF = nullptr;
    QCheckBox* CheckPSD = nullptr;
    QCheckBox* CheckDNG = nullptr;
    QCheckBox* CheckRAW = nullptr;
    QGroupBox* GroupBoxFileSize = nullptr;
    QComboBox* ComboBoxFileSize = nullptr;
    QWidget* PanelFileSize = nullptr;
    QSpinBox* SpinEditStart = nullptr;
    QSpinBox* SpinEditEnd = nullptr;
    QComboBox* ComboBoxFileSizeValue = nullptr;
    // The full analysis keeps to the clusters the file system leaves free.
    QCheckBox* CheckFreeSpace = nullptr;

    QWidget* PageProgress = nullptr;
    QProgressBar* GaugeSearchFiles = nullptr;
    QLabel* LabelProgress = nullptr;
    QLabel* LabelOrientSearch = nullptr;
    QWidget* PanelWaitSorting = nullptr;
    QLabel* ImageLoad = nullptr;

    QWidget* PageResults = nullptr;
    QLabel* LabelSearchResult = nullptr;
    ClickLabel* LabelView = nullptr;
    ClickLabel* LabelSort = nullptr;
    ClickLabel* LabelFiltr = nullptr;
    QPushButton* ButtonResetFiltr = nullptr;
    QToolButton* ButtonDirection = nullptr;
    QTreeWidget* ListViewFiles = nullptr;
    QWidget* PanelFullScanBack = nullptr;
    ClickLabel* LabelFullScanLink = nullptr;
    QToolButton* ButtonCloseHintPanel = nullptr;
    QWidget* PanelUpdateFilters = nullptr;
    BrowserSlidesView* BrowserSlides = nullptr;
    QMenu* PopupMenuView = nullptr;
    QAction* PItem_List = nullptr;
    QAction* PItem_Table = nullptr;
    QAction* PItem_Icons = nullptr;
    QMenu* PopupMenuSort = nullptr;
    QAction* PItem_ByName = nullptr;
    QAction* PItem_ByFormat = nullptr;
    QAction* PItem_BySize = nullptr;
    QAction* PItem_ByAdaptive = nullptr;
    int DirectionIndex = 0;  // image index of ButtonDirection: 0 ascending, 1 descending

    QWidget* PageSelectPath = nullptr;
    QToolButton* ButtonPath1 = nullptr;
    QToolButton* ButtonPath2 = nullptr;
    QToolButton* ButtonPath3 = nullptr;

    QWidget* PageSaving = nullptr;
    QProgressBar* GaugeRestoreFiles = nullptr;
    QLabel* LabelRestoring = nullptr;
    QLabel* LabelOrientRestoring = nullptr;

    QWidget* PageFTPDVD = nullptr;
    QLabel* LabelFTPDVDTitle = nullptr;
    QStackedWidget* PageControlFTPDVD = nullptr;
    QLabel* LabelFTPFilesSize = nullptr;
    QLineEdit* EditFTPHost = nullptr;
    QLineEdit* EditFTPPort = nullptr;
    QLineEdit* EditFTPName = nullptr;
    QLineEdit* EditFTPFolder = nullptr;
    QLineEdit* EditFTPPassword = nullptr;
    QCheckBox* CheckBoxPass = nullptr;
    QCheckBox* CheckBoxProxy = nullptr;
    QLineEdit* EditProxyHost = nullptr;
    QLineEdit* EditProxyPort = nullptr;
    QLineEdit* EditProxyUser = nullptr;
    QLineEdit* EditProxyPassword = nullptr;
    QCheckBox* CheckBoxProxyPas = nullptr;
    QList<QWidget*> ProxyControls;
    QProgressBar* GaugeUploadFiles = nullptr;
    QListWidget* DebugListBox = nullptr;
    QLabel* LabelUploading = nullptr;
    QLabel* LabelOrientUploading = nullptr;
    QLabel* LabelDVDFileSize = nullptr;
    QComboBox* ComboBoxDrives = nullptr;
    QComboBox* ComboBoxSpeeds = nullptr;
    QLabel* LabelFreeSize = nullptr;
    QLineEdit* EditFolderName = nullptr;
    QLineEdit* EditVolumeCD = nullptr;
    QProgressBar* ProgressBurn = nullptr;
    QLabel* LabelTime = nullptr;
    QLabel* LabelOrientBurn = nullptr;
    // What the disc page enables only while a writable medium is selected (ButtonNext aside).
    QList<QWidget*> DiscControls;

    QWidget* PageFinal = nullptr;
    QLabel* ImageFinal = nullptr;
    QLabel* LabelFinalTitle = nullptr;
    QLabel* LabelResult = nullptr;
    QPushButton* ButtonOpenFolder = nullptr;

    // --- operations used across the program ---
    void ShowPage(int index);
    void UpdateWizardButtons();
    // Centres the program's name in the title bar.
    void PlaceTitle();
    StepIndicatorState StepIndicatorSteps() const;
    void PaintStepIndicator(QPainter& painter);
    void FillDriveList(QChar& remembered);
    QList<ClickFrame*> DrivePanels() const;
    virtual int VolumeFsType(QChar letter);
    bool IsListedFileSystem(QChar letter, QString& label, QString& fileSystem);
    bool DriveReady(QChar letter);
    bool DriveSpace(QChar letter, QString& freeText, QString& totalText, int& percent);
    virtual QChar TempDriveLetter();
    bool AnyTypeChecked() const;
    QList<QCheckBox*> TypeCheckBoxes() const;
    void FitSizeGroup();
    // Whether the full analysis can keep to the free space of a volume of this kind (VolumeFsType):
    // the engine reads the allocation of FAT12/16/32 and NTFS.
    static bool FreeSpaceReadable(int kind);
    // The free-space box for the chosen volume and mode: checked by default, or unchecked when the
    // volume's allocation cannot be read; a volume chosen since gets its default again, the user's
    // choice stays for the same volume. Enabled only for a full analysis of a readable volume.
    void UpdateFreeSpaceChoice();
    // Adds a disk image's volumes to the drive list and selects the first; false with a message
    // when the image gives none.
    bool OpenDiskImage(const QString& file);

    // Work that runs on the pages: the search, the restore and the exports.
    virtual bool RunSearch(QChar disk, bool refilter);
    // Empties the views and the catalogue, then closes the engine session they point into.
    void CloseSearchSession();
    virtual void CancelSearch();
    virtual void SortingItems();
    virtual bool RunRestore();
    virtual void CancelRestore();
    virtual void StartOrCancelUpload();
    virtual void CancelUpload();
    virtual void OpenFtpPage();
    virtual void BurnFiles();
    virtual void OpenDiscPage();
    virtual void LeaveExportPage(int exportPage);
    // The disc export.
    void LoadDiscSettings();
    void SaveDiscSettings();
    void FillSpeedList(const QStringList& items);
    void ApplySelectedSpeed();
    void LeaveDiscPage();
    void MCDBurnerWriteDone(int device, bool writeFailed);
    // The recorder list once the drive scan of generation `scan` has ended.
    void DiscDevicesFound(int scan);
    // The speed label and list, the folder and label boxes with their labels, and ButtonNext.
    void SetDiscControlsEnabled(bool enabled);
    DiscBurner& Burner();
    // "RESTORE " and "Восстановленные файлы от " followed by the day as ddmmyyyy.
    static QString DefaultDiscVolume();
    static QString DefaultDiscFolder();
    // The FTP upload.
    void LoadFtpSettings();
    void SaveFtpSettings();
    void ApplyProxySettings();
    bool AnyRemoteNameExists();
    // A status of the FTP client, on the GUI thread: logged, and a lost connection ends the transfer.
    void IdFTPStatus(FtpStatus status, const QString& text);
    // One line of the connection log on the transfer page.
    void AddUploadLog(const QString& line);
    // "RestoredFiles" followed by the day as ddmmyyyy: the folder proposed on the server.
    static QString DefaultFtpFolder();
    // Whether writing into `folder` would write onto the disk being searched.
    virtual bool DestinationOnSource(const QString& folder);

    // The search run and the time labels of the long-running pages.
    // The elapsed time, and the remaining time once the run's recent rate gives a figure that means
    // something (never with `estimate` off: a run whose progress is not measured).
    void UpdateTimeLabels(quint32 startTicks, QLabel* elapsedLabel, QLabel* remainingLabel, double progress,
                          bool estimate = true);
    // Lets the window run for one poll: pending events, then up to 500 ms of waiting in an event loop.
    void WaitPoll(QThread* worker);
    // Waits, with the window live, until the worker has returned from the engine.
    void WaitFinished(QThread* worker);
    QStringList CheckedExtensions() const;

    // The results view.
    void BuildResultsMenus();
    void RedrawingBrowserItems();
    // Spaces the thumbnail grid's columns evenly over its width.
    void ArrangeThumbnailGrid();
    void ListViewFill();
    void ShowListView();
    void ApplyOrderToThumbnails();
    void ApplyOrderToList();
    void SelectMenuChoice(QMenu* menu, QAction* item, QLabel* label);
    bool IconsViewActive() const;
    void FiltrName();
    void SortFileTable(int column, bool numeric);
    void SetDirection(int index);
    // The grid's pictures of files without an EXIF thumbnail, made beside the GUI thread; stopped before
    // the session closes. GridWorkFolder: where their copies are restored, "" when the working folder is
    // missing or on the searched disk.
    GridThumbnails* GridPictures = nullptr;
    QString GridWorkFolder();

    void LoadMainSettings();
    void SaveMainSettings();
    bool FormCloseQuery();
    void FormActivate();

public slots:
    void ButtonNextClick();
    void ButtonBackClick();
    void ButtonPath1Click();
    void ButtonFullScanClick();
    void ButtonPreviewClick();
    void ButtonOpenFolderClick();
    void ButtonCloseClick();
    void ButtonMinimizeClick();
    void ButtonMenuClick();
    void ButtonRefreshDiskClick();
    void ButtonOpenImageClick();
    void ButtonCloseHintPanelClick();
    void RadioButtonFastScanClick();
    void RadioButtonFullScanClick();
    void LabelFastScanDescClick();
    void LabelFullScanDescClick();
    void ComboBoxFileSizeChange();
    void SpinEditStartChange();
    void SpinEditEndChange();
    void PageControlMainChange();
    void TimerDialogsTimer();
    void TimerCheckSizeAndCountTimer();
    void SelectDrivePanel(QWidget* element);
    void CheckBoxProxyClick();
    void CheckBoxPassClick();
    void AboutClick();
    void SettingsClick();
    void PItem_ListClick();
    void PItem_TableClick();
    void PItem_IconsClick();
    void PItem_ByNameClick();
    void PItem_ByFormatClick();
    void PItem_BySizeClick();
    void PItem_ByAdaptiveClick();
    void ButtonDirectionClick();
    void LabelViewClick();
    void LabelSortClick();
    void ButtonResetFiltrClick();
    void LabelFiltrClick();
    void ComboBoxDrivesChange();
    // `typed`: the user's edit, held to 11 characters as typed.
    void EditVolumeCDChange(bool typed = false);
    void ProgressTimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void BuildChrome();
    void BuildMenu();
    QWidget* BuildWelcomePage();
    QWidget* BuildDrivePage();
    QWidget* BuildModePage();
    QWidget* BuildOptionsPage();
    QWidget* BuildProgressPage();
    QWidget* BuildResultsPage();
    QWidget* BuildSelectPathPage();
    QWidget* BuildSavingPage();
    QWidget* BuildExportPage();
    QWidget* BuildFtpSettingsPage();
    QWidget* BuildFtpProgressPage();
    QWidget* BuildDiscSettingsPage();
    QWidget* BuildDiscProgressPage();
    QWidget* BuildFinalPage();
    ClickFrame* MakeDrivePanel(const platform::Volume& volume);
    void SetModeChoice(bool full);
    void SetGlyph(QPushButton* button, int glyph, bool right);
    void ShowDriveNotices();

    TThreadFindFiles* findThread_ = nullptr;
    TThreadFindFilesExt* findThreadExt_ = nullptr;
    TThreadRestoreFiles* restoreThread_ = nullptr;
    TThreadUploadFiles* uploadThread_ = nullptr;
    FtpClient& Ftp();
    PasswordStore& PasswordKeeper();
    QPoint dragOffset_;
    bool dragging_ = false;
    bool closingDown_ = false;
    // The drive scan beside the GUI thread; destroyed before the burner it uses, after waiting for it.
    struct JoinThread {
        void operator()(QThread* thread) const;
    };
    std::unique_ptr<QThread, JoinThread> discScan_;
    int discScanGeneration_ = 0;
    // The volume whose default CheckFreeSpace was last given: its letter and file-system kind.
    QChar freeSpaceLetter_;
    int freeSpaceKind_ = -1;
};

}  // namespace quorvel
