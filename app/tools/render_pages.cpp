// Renders every page of the wizard and every dialog to PNG files, so that the program can be looked at
// without a display. Usage: render_pages OUT_DIR [DISK_IMAGE...] [--results CARD_IMAGE]
// [--ftp PORT PHOTOS_DIR] [--disc PHOTOS_DIR]; the images join the drive list as "Открыть образ диска..."
// adds them. With
// --results the card is searched quickly and the results page is drawn in its three views from what
// the search found. With --ftp the photos are uploaded to the FTP server on 127.0.0.1:PORT (user
// "photos", password "secret") and the upload's pages are drawn as it runs. With --disc the photos are
// recorded onto an image file, the recorder the settings can add, and the disc pages are drawn with
// it chosen and while it is written. Block devices
// are left out so the pictures do not depend on the machine. Run it with QT_QPA_PLATFORM=offscreen
// (or under Xvfb).
//   render_pages --make-photos DIR COUNT   writes COUNT camera-like JPEG photos, each with an EXIF
//                                          thumbnail, for the script to put on a card and delete.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

#include "app/export/disc_burner.h"
#include "app/export/password_store.h"
#include "app/resources/style_sheet.h"
#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/search/grid_thumbnails.h"
#include "app/search/restore_folder.h"
#include "app/shell/about_form.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/browser_slides.h"
#include "app/shell/exception_form.h"
#include "app/shell/filter_form.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/preview_form.h"
#include "app/shell/private_fonts.h"
#include "app/shell/settings_form.h"
#include "app/shell/widgets.h"

using namespace quorvel;

namespace {

QString outDir;
int written = 0;

void save(QWidget* w, const QString& name) {
    QApplication::processEvents();
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "render_pages: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++written;
}

void page(TMainForm& form, int index, const QString& name) {
    form.ShowPage(index);
    form.UpdateWizardButtons();
    save(&form, name);
}

// A landscape in the colours of picture i: sky, sun, two hills and water.
QImage scene(int i, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width(), h = size.height();
    const int hue = (i * 47) % 360;
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 180) % 360, 90, 255));
    p.drawEllipse(QPointF(w * (0.2 + 0.6 * ((i * 37) % 100) / 100.0), h * 0.28), w * 0.08, w * 0.08);
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hill;
        hill.moveTo(0, h);
        const double base = h * (0.55 + 0.12 * layer);
        for (int x = 0; x <= 8; ++x)
            hill.lineTo(w * x / 8.0, base - h * 0.12 * (((i + x * (layer + 3)) * 7919) % 100) / 100.0);
        hill.lineTo(w, h);
        hill.closeSubpath();
        p.setBrush(QColor::fromHsv((hue + 100 + 20 * layer) % 360, 140 + 40 * layer, 150 - 40 * layer));
        p.drawPath(hill);
    }
    p.setBrush(QColor::fromHsv((hue + 200) % 360, 150, 170));
    p.drawRect(QRectF(0, h * 0.85, w, h * 0.15));
    return img;
}

void put16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

// One directory of a little-endian TIFF block: its entries, with the values that do not fit in four
// bytes placed after it. `at` is the directory's offset in the block; `next` the following directory's.
struct IfdEntry {
    int tag;
    int type;  // 2 text, 3 short, 4 long, 5 rational
    quint32 count;
    QByteArray data;  // the value bytes, little-endian
};
QByteArray directory(const QVector<IfdEntry>& entries, quint32 at, quint32 next) {
    QByteArray out, extra;
    put16(out, entries.size());
    const quint32 extraAt = at + 2 + 12 * quint32(entries.size()) + 4;
    for (const IfdEntry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.data.size() <= 4) {
            out.append(e.data.leftJustified(4, '\0'));
        } else {
            put32(out, extraAt + quint32(extra.size()));
            extra.append(e.data);
            if (extra.size() % 2)
                extra.append('\0');
        }
    }
    put32(out, next);
    return out + extra;
}
IfdEntry text(int tag, const char* value) {
    QByteArray data(value);
    data.append('\0');
    return {tag, 2, quint32(data.size()), data};
}
IfdEntry number(int tag, int type, quint32 value) {
    QByteArray data;
    if (type == 3)
        put16(data, int(value));
    else
        put32(data, value);
    return {tag, type, 1, data};
}
IfdEntry rational(int tag, quint32 numerator, quint32 denominator) {
    QByteArray data;
    put32(data, numerator);
    put32(data, denominator);
    return {tag, 5, 1, data};
}
quint32 directorySize(const QVector<IfdEntry>& entries) {
    return quint32(directory(entries, 0, 0).size());
}

// A JPEG photo with an EXIF block as a camera writes it: make, model, date and orientation, the exposure
// in its own directory, and a JPEG thumbnail in the second directory.
QByteArray cameraPhoto(int i) {
    QByteArray main, thumb;
    {
        QBuffer b(&main);
        b.open(QIODevice::WriteOnly);
        scene(i, QSize(640, 480)).save(&b, "JPG", 85);
    }
    {
        QBuffer b(&thumb);
        b.open(QIODevice::WriteOnly);
        scene(i, QSize(160, 120)).save(&b, "JPG", 80);
    }
    static const quint32 kExposures[] = {125, 250, 60, 500, 30, 1000};
    static const quint32 kApertures[] = {28, 40, 56, 80, 35, 110};  // tenths
    static const quint32 kFocal[] = {35, 50, 24, 85, 18, 105};
    const QByteArray date = QStringLiteral("2019:07:%1 %2:%3:05")
                                .arg(10 + i % 18, 2, 10, QLatin1Char('0'))
                                .arg(9 + i % 10, 2, 10, QLatin1Char('0'))
                                .arg((i * 7) % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    QVector<IfdEntry> exif = {rational(0x829A, 1, kExposures[i % 6]), rational(0x829D, kApertures[i % 6], 10),
                              text(0x9003, date.constData()), rational(0x920A, kFocal[i % 6], 1)};
    QVector<IfdEntry> ifd0 = {text(0x010F, "Velnor"), text(0x0110, "Velnor V-20 Zoom"), number(0x0112, 3, 1),
                              text(0x0132, date.constData()), number(0x8769, 4, 0)};
    QVector<IfdEntry> ifd1 = {number(0x0103, 3, 6), number(0x0201, 4, 0),
                              number(0x0202, 4, quint32(thumb.size()))};
    const quint32 ifd0At = 8;
    const quint32 exifAt = ifd0At + directorySize(ifd0);
    const quint32 ifd1At = exifAt + directorySize(exif);
    const quint32 thumbAt = ifd1At + directorySize(ifd1);
    ifd0[4] = number(0x8769, 4, exifAt);
    ifd1[1] = number(0x0201, 4, thumbAt);
    QByteArray tiff("II*\0", 4);
    put32(tiff, ifd0At);
    tiff.append(directory(ifd0, ifd0At, ifd1At));
    tiff.append(directory(exif, exifAt, 0));
    tiff.append(directory(ifd1, ifd1At, 0));
    tiff.append(thumb);
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    const int length = app1.size() + 2;
    QByteArray out("\xFF\xD8\xFF\xE1", 4);
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(app1);
    out.append(main.mid(2));
    return out;
}

int makePhotos(const QString& dir, int count) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QFile f(QDir(dir).filePath(QStringLiteral("IMG_2019%1.jpg").arg(710 + i, 4, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(cameraPhoto(i)) < 0) {
            std::fprintf(stderr, "render_pages: cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    return 0;
}

// Runs the event loop until `done` holds, `ms` at most.
template <class Done>
bool waitUntil(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The grid's pictures of files without an EXIF thumbnail are made beside the GUI thread: the picture
// waits for them.
bool gridPicturesDone(TMainForm& form) {
    return waitUntil([&] { return !form.GridPictures->Busy() && form.GridPictures->Waiting() == 0; }, 60000);
}

// The preview of a photo with its camera data, and of a file whose copy cannot be made.
void renderPreview(TMainForm& form) {
    QTemporaryDir work;
    form.AppFolder = work.path() + QLatin1Char('/');
    form.PItem_IconsClick();
    int row = -1;
    for (int r = 0; r < form.catalogue.FileTable.size() && row < 0; ++r) {
        const Restoring& e = form.catalogue.FileItems[form.catalogue.FileTable[r][0].toInt()];
        if (e.IsEXIF && e.Recoverability != 3 && !e.NameGuessed)
            row = r;
    }
    if (row < 0) {
        std::fprintf(stderr, "render_pages: no photo with camera data to preview\n");
        std::exit(1);
    }
    form.BrowserSlides->SetSelected(row);
    form.catalogue.SetCurrentItemFromRow(row);
    {
        TFormPreview preview(form);
        preview.show();
        preview.ShowSelectedImage();
        save(&preview, QStringLiteral("05_preview_photo"));
    }
    // The working folder cannot be made: nothing can be shown.
    form.AppFolder = QStringLiteral("/proc/quorvel-none/");
    TFormPreview preview(form);
    preview.show();
    preview.ShowSelectedImage();
    save(&preview, QStringLiteral("05_preview_not_available"));
    form.AppFolder = work.path() + QLatin1Char('/');
}

// The results page in its three views after a quick search of the card.
void renderResults(const QString& card) {
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    form.FormActivate();
    if (!form.OpenDiskImage(card)) {
        std::fprintf(stderr, "render_pages: %s gives no volume\n", qPrintable(card));
        std::exit(1);
    }
    for (QCheckBox* box : form.TypeCheckBoxes())
        box->setChecked(true);
    form.ComboBoxFileSize->setCurrentIndex(0);
    form.RadioButtonFastScanClick();
    form.ShowPage(kPageOptions);
    form.ButtonNextClick();
    if (form.PageControlMain->currentIndex() != kPageResults) {
        std::fprintf(stderr, "render_pages: the search of %s found nothing\n", qPrintable(card));
        std::exit(1);
    }
    // By name, so the camera-named files (one overwritten since, one with a guessed letter) come first;
    // a few good ones unmarked, so both check images show.
    form.PItem_ByNameClick();
    for (int i = 1; i < form.catalogue.FileItems.size(); i += 4)
        if (form.catalogue.FileItems[i].Recoverability != 3)
            form.catalogue.FileItems[i].Restore = false;
    form.catalogue.UpdateFoundLabel();
    form.PItem_IconsClick();
    form.UpdateWizardButtons();
    gridPicturesDone(form);
    save(&form, QStringLiteral("05_results_icons"));
    form.PItem_ListClick();
    save(&form, QStringLiteral("05_results_list"));
    form.PItem_TableClick();
    save(&form, QStringLiteral("05_results_table"));
    renderPreview(form);
    // The same card after a full analysis: the files found by their content, each with its picture.
    form.ShowPage(kPageOptions);
    form.RadioButtonFullScanClick();
    form.ButtonNextClick();
    if (form.PageControlMain->currentIndex() != kPageResults) {
        std::fprintf(stderr, "render_pages: the full analysis of %s found nothing\n", qPrintable(card));
        std::exit(1);
    }
    form.PItem_IconsClick();
    gridPicturesDone(form);
    save(&form, QStringLiteral("05_results_full_analysis"));
    // The final page after a restore in which some files could not be restored completely.
    form.ShowPage(kPageFinal);
    form.UpdateWizardButtons();
    form.LabelResult->setText(RestoreOutcomeText(RestoreOutcome{11, 38 * 1048576 + 524288, 2, 0, false}));
    form.ImageFinal->setPixmap(art::FinalPicture(false));
    save(&form, QStringLiteral("09_final_incomplete"));
    // A restore that the full destination stopped after the first file: what was written whole, in
    // part and not at all.
    form.LabelFinalTitle->setText(text::tr(text::kFinalTitleStopped));
    form.LabelResult->setText(RestoreOutcomeText(RestoreOutcome{1, 3 * 1048576 + 262144, 1, 29, true}));
    save(&form, QStringLiteral("09_final_stopped"));
    form.LabelFinalTitle->setText(text::tr(text::kFinalTitle));
}

// Keeps nothing: the pictures must not reach the user's keyring.
class NoPasswords : public PasswordStore {
public:
    Answer Read(const QString&, QString&) override { return Answer::Absent; }
    bool Write(const QString&, const QString&) override { return true; }
    void Remove(const QString&) override {}
};

// A real upload of the photos in `photos` to the slow local FTP server the script started: the filled
// settings page, the transfer page twice as its gauge moves, and the final page of the finished upload.
void renderFtpUpload(TMainForm& form, int port, const QString& photos) {
    QTemporaryDir scratch;
    const QString work = scratch.path() + QStringLiteral("/13122026/");
    QDir().mkpath(work);
    // The photos stand for a restore run's working copies.
    form.upload.Copies.BeginRun(work);
    for (const QFileInfo& f : QDir(photos).entryInfoList(QDir::Files))
        QFile::copy(f.absoluteFilePath(), work + f.fileName());
    form.Passwords = std::make_shared<NoPasswords>();
    form.AppFolder = work;
    form.RestFolder = work;
    int count = 0;
    qint64 bytes = 0;
    FolderTotals(work, count, bytes);
    form.LabelFTPFilesSize->setText(RestoredSummaryText(count, bytes));
    form.ButtonOpenFolder->setText(text::tr(text::kOpenFtp));
    form.ShowPage(kPageFTPDVD);
    form.PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    form.OpenFtpPage();
    form.UpdateWizardButtons();
    form.EditFTPHost->setText(QStringLiteral("127.0.0.1"));
    form.EditFTPPort->setText(QString::number(port));
    form.EditFTPName->setText(QStringLiteral("photos"));
    form.EditFTPPassword->setText(QStringLiteral("secret"));
    form.EditFTPFolder->setText(TMainForm::DefaultFtpFolder());
    form.CheckBoxPass->setChecked(true);
    save(&form, QStringLiteral("08_ftp_upload_settings"));
    int shots = 0;
    int first = 0;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form.PageControlFTPDVD->currentIndex() != kPageFTP)
            return;
        const int gauge = form.GaugeUploadFiles->value();
        // The remaining time shows once the rate means something, some three seconds in.
        if (shots == 0 && gauge >= 15 && !form.LabelOrientUploading->text().isEmpty()) {
            first = gauge;
            shots = 1;
            save(&form, QStringLiteral("08_ftp_upload_transfer_1"));
        } else if (shots == 1 && gauge >= first + 15 && gauge < 100) {
            shots = 2;
            save(&form, QStringLiteral("08_ftp_upload_transfer_2"));
        }
    });
    watch.start();
    form.ButtonNextClick();
    watch.stop();
    if (shots < 2 || form.PageControlMain->currentIndex() != kPageFinal) {
        std::fprintf(stderr,
                     "render_pages: the FTP upload did not go as planned (%d pictures of the transfer)\n",
                     shots);
        std::exit(1);
    }
    save(&form, QStringLiteral("09_final_ftp"));
}

void renderDiscBurn(TMainForm& form, const QString& photos) {
    QTemporaryDir scratch;
    const QString work = scratch.path() + QStringLiteral("/13122026/");
    QDir().mkpath(work);
    // The photos stand for a restore run's working copies.
    form.upload.Copies.BeginRun(work);
    for (const QFileInfo& f : QDir(photos).entryInfoList(QDir::Files))
        QFile::copy(f.absoluteFilePath(), work + f.fileName());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                       QStringLiteral("Quorvel"));
    settings.setValue(QStringLiteral("DVDImageFile"), scratch.path() + QStringLiteral("/photos.iso"));
    settings.sync();
    form.AppFolder = work;
    form.RestFolder = work;
    int count = 0;
    qint64 bytes = 0;
    FolderTotals(work, count, bytes);
    form.LabelDVDFileSize->setText(RestoredSummaryText(count, bytes));
    form.ButtonOpenFolder->setText(text::tr(text::kOpenFolder));
    form.ShowPage(kPageFTPDVD);
    form.PageControlFTPDVD->setCurrentIndex(kPageFilesDVD);
    form.UpdateWizardButtons();
    form.OpenDiscPage();
    const bool listed =
        waitUntil([&] { return form.ComboBoxDrives->count() > 0 && !QApplication::overrideCursor(); }, 30000);
    save(&form, QStringLiteral("08_disc_image_settings"));
    form.ButtonNextClick();
    // The recording's end arrives as a queued call: until the loop runs again the page shows it going.
    const bool burning = form.PageControlFTPDVD->currentIndex() == kPageBurn;
    form.ProgressTimerTimer();
    save(&form, QStringLiteral("08_disc_image_burning"));
    const bool done = waitUntil([&] { return form.PageControlMain->currentIndex() == kPageFinal; }, 60000);
    settings.remove(QStringLiteral("DVDImageFile"));
    if (!listed || !burning || !done) {
        std::fprintf(stderr, "render_pages: the disc recording did not go as planned\n");
        std::exit(1);
    }
    save(&form, QStringLiteral("09_final_disc"));
}

}  // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The program speaks Russian; its sizes are shown with a Russian user's decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallQtTranslations();
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: render_pages OUT_DIR [DISK_IMAGE...] [--results CARD_IMAGE] [--ftp PORT "
                     "PHOTOS_DIR] [--disc PHOTOS_DIR]\n");
        return 2;
    }
    if (QString::fromLocal8Bit(argv[1]) == QLatin1String("--make-photos"))
        return argc == 4
                   ? makePhotos(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt())
                   : 2;
    QString resultsCard;
    for (int i = 2; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--results")) {
            resultsCard = QString::fromLocal8Bit(argv[i + 1]);
            for (int j = i; j + 2 < argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    // --ftp PORT PHOTOS_DIR: a local FTP server to upload the photos to, for the upload's pictures.
    int ftpPort = 0;
    QString ftpPhotos;
    for (int i = 2; i + 2 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--ftp")) {
            ftpPort = QString::fromLocal8Bit(argv[i + 1]).toInt();
            ftpPhotos = QString::fromLocal8Bit(argv[i + 2]);
            for (int j = i; j + 3 < argc; ++j)
                argv[j] = argv[j + 3];
            argc -= 3;
            break;
        }
    // --disc PHOTOS_DIR: the photos recorded onto an image file, for the disc pages' pictures.
    QString discPhotos;
    for (int i = 2; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--disc")) {
            discPhotos = QString::fromLocal8Bit(argv[i + 1]);
            for (int j = i; j + 2 < argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    LoadPrivateFonts(true, QCoreApplication::applicationDirPath());
    ApplyStyleSheet(app);
    SetAskUserHook([](const QString&, int) { return kIdNo; });

    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    form.FormActivate();

    page(form, kPageWelcome, QStringLiteral("00_welcome"));

    form.ShowPage(kPageSelectDrive);
    form.UpdateWizardButtons();
    form.FillDriveList(form.SelectedDisk);
    save(&form, QStringLiteral("01_drives_empty"));
    for (int i = 2; i < argc; ++i)
        form.OpenDiskImage(QString::fromLocal8Bit(argv[i]));
    const auto panels = form.DrivePanels();
    if (panels.size() > 1)
        form.SelectDrivePanel(panels.at(1));
    save(&form, QStringLiteral("01_drives"));

    form.RadioButtonFullScanClick();
    page(form, kPageMode, QStringLiteral("02_mode"));
    page(form, kPageOptions, QStringLiteral("03_options"));
    form.ComboBoxFileSize->setCurrentIndex(4);
    form.CheckRAW->setChecked(false);
    save(&form, QStringLiteral("03_options_custom_size"));
    // The FAT32 card: its file system is read, so the full analysis may keep to the free space.
    if (!panels.isEmpty()) {
        form.SelectDrivePanel(panels.at(0));
        form.ShowPage(kPageMode);
        form.ComboBoxFileSize->setCurrentIndex(0);
        form.CheckRAW->setChecked(true);
        page(form, kPageOptions, QStringLiteral("03_options_free_space"));
    }

    form.GaugeSearchFiles->setValue(42);
    form.LabelProgress->setText(text::tr(text::kElapsed) + QStringLiteral("0:00:12"));
    form.LabelOrientSearch->setText(text::tr(text::kRemaining) + QStringLiteral("0:00:17"));
    page(form, kPageProgress, QStringLiteral("04_progress"));
    form.PanelWaitSorting->show();
    save(&form, QStringLiteral("04_progress_wait"));

    // A few sample rows, only for the picture of the results page.
    struct Sample {
        const char* name;
        const char* ext;
        qint64 size;
    };
    const Sample samples[] = {{"IMG_0412.JPG", "JPG", 3412876},   {"IMG_0413.JPG", "JPG", 2987345},
                              {"Unnamed0001.png", "PNG", 412334}, {"DSC_1180.NEF", "NEF", 24117211},
                              {"scan_02.tif", "TIF", 8812210},    {"logo.gif", "GIF", 18230}};
    for (const Sample& s : samples) {
        auto* item = new QTreeWidgetItem(form.ListViewFiles);
        item->setText(0, QString::fromLatin1(s.name));
        item->setText(1, FormatFileSize(s.size));
        item->setText(2, QString::fromLatin1(s.ext));
        item->setIcon(0, QIcon(art::TypeIcon(FileTypeIndex(QString::fromLatin1(s.ext)))));
        item->setCheckState(0, Qt::Checked);
        Restoring r;
        r.FileName = QString::fromLatin1(s.name);
        r.Restore = true;
        form.catalogue.FileItems << r;
    }
    form.catalogue.FileCount = form.catalogue.FileItems.size();
    form.catalogue.UpdateFoundLabel();
    form.PanelFullScanBack->show();
    page(form, kPageResults, QStringLiteral("05_results"));

    page(form, kPageSelectPath, QStringLiteral("06_destination"));
    form.GaugeRestoreFiles->setValue(63);
    form.LabelRestoring->setText(text::tr(text::kElapsed) + QStringLiteral("0:00:04"));
    form.LabelOrientRestoring->setText(text::tr(text::kRemaining) + QStringLiteral("0:00:02"));
    page(form, kPageSaving, QStringLiteral("07_saving"));

    const QString summary = RestoredSummaryText(6, 39760208);
    form.LabelFTPFilesSize->setText(summary);
    form.LabelDVDFileSize->setText(summary);
    const char* exportNames[] = {"08_ftp_settings", "08_ftp_transfer", "08_disc_settings", "08_disc_burning"};
    form.DebugListBox->addItems(
        {QStringLiteral("Подключение к серверу ftp.example.org"), QStringLiteral("Успешное подключение")});
    form.GaugeUploadFiles->setValue(35);
    form.ProgressBurn->setValue(71);
    form.ComboBoxDrives->addItem(QStringLiteral("E: DVD-RW"));
    form.ComboBoxSpeeds->addItem(DiscSpeedItemText(8, 11080));
    form.LabelFreeSize->setText(QStringLiteral("Доступно 4,38 ГБ на диске"));
    form.LabelFreeSize->show();
    for (int tab = 0; tab < 4; ++tab) {
        form.ShowPage(kPageFTPDVD);
        form.PageControlFTPDVD->setCurrentIndex(tab);
        form.UpdateWizardButtons();
        save(&form, QString::fromLatin1(exportNames[tab]));
    }

    form.SelectedPath = 1;
    form.LabelResult->setText(summary);
    page(form, kPageFinal, QStringLiteral("09_final"));
    if (ftpPort > 0)
        renderFtpUpload(form, ftpPort, ftpPhotos);
    if (!discPhotos.isEmpty())
        renderDiscBurn(form, discPhotos);

    form.ShowPage(kPageWelcome);
    form.UpdateWizardButtons();
    form.MainMenu->popup(form.mapToGlobal(QPoint(10, 29)));
    save(form.MainMenu, QStringLiteral("10_menu"));
    form.MainMenu->hide();

    TAboutForm about(&form);
    about.show();
    save(&about, QStringLiteral("11_about"));
    about.hide();

    TFormFiltr filter(&form);
    filter.CheckRAW->setChecked(false);
    filter.ComboBoxFileSize->setCurrentIndex(4);
    filter.show();
    save(&filter, QStringLiteral("13_filter"));

    // The settings window and an error report as a user would see them.
    {
        TFormSettings settings(form, &form);
        settings.show();
        save(&settings, QStringLiteral("15_settings"));
        settings.hide();
        form.ShowPage(kPageResults);
        TExceptionForm report(&form);
        report.MessageMemo->setPlainText(
            ErrorReportLines(form, QStringLiteral("Access violation at address 0041C3F2"))
                .join(QLatin1Char('\n')));
        report.show();
        save(&report, QStringLiteral("16_error_report"));
    }
    filter.hide();

    struct Box {
        const char* name;
        QString text;
        int flags;
    };
    const Box boxes[] = {
        {"12_question_temp_drive", text::tr(text::kTempOnDrive), kMbQuestionYesNo},
        {"12_question_no_formats", text::tr(text::kNoFormats), kMbQuestionOk},
        {"12_question_cancel_search", text::tr(text::kCancelSearch), kMbQuestionYesNo},
        {"12_question_no_files", text::tr(text::kNoFilesChecked), kMbInformation},
        {"12_question_cancel_restore", text::tr(text::kCancelRestore), kMbQuestionYesNo},
        {"12_question_repeat_search", text::tr(text::kRepeatSearch), kMbQuestionYesNo},
        {"12_question_full_scan", text::tr(text::kOfferFullScan), kMbQuestionYesNo},
        {"12_question_folder_not_writable", text::tr(text::kFolderNotWritable), kMbInformation},
        {"12_question_folder_error",
         text::tr(text::kFolderCreateError) + QStringLiteral("/media/card/03052024/"), kMbInformation},
        {"12_question_stop_burn", text::tr(text::kStopBurn), kMbQuestionYesNo},
        {"12_question_cancel_upload", text::tr(text::kCancelUpload), kMbQuestionYesNo},
        {"12_question_image_no_volumes",
         text::tr(text::kImageNoVolumes).arg(QStringLiteral("/home/user/blank.img")), kMbInformation},
        {"12_question_folder_on_source", text::tr(text::kFolderOnSource), kMbInformation},
        {"12_question_work_folder_on_source",
         text::tr(text::kWorkFolderOnSource).arg(QStringLiteral("/media/card/Quorvel/13122026/")),
         kMbInformation},
        {"12_question_disk_full", text::tr(text::kRestoreDiskFull), kMbInformation},
        {"12_question_show_partial", text::tr(text::kShowPartialResults).arg(1284), kMbQuestionYesNo},
        {"12_question_ftp_connect_failed", text::tr(text::kFtpConnectFailed), kMbInformation},
        {"12_question_ftp_root_folder", text::tr(text::kFtpAskRootFolder), kMbQuestionYesNo},
        {"12_question_ftp_overwrite", text::tr(text::kFtpAskOverwrite), kMbQuestionYesNo},
        {"12_question_ftp_connection_lost", text::tr(text::kFtpConnectionLost), kMbInformation},
        {"12_question_ftp_copies_kept",
         text::tr(text::kFtpCopiesKept)
             .arg(QStringLiteral("/home/user/.local/share/Velnor Software/Quorvel/13122026/")),
         kMbInformation},
        {"12_question_ftp_no_keyring", text::tr(text::kFtpNoKeyring), kMbInformation},
    };
    for (const Box& b : boxes) {
        QMessageBox* box = MakeMessageBox(b.text, b.flags, &form);
        box->show();
        save(box, QString::fromLatin1(b.name));
        delete box;
    }
    // Qt's own folder browser, which the restore opens, in the program's language.
    {
        QFileDialog browser(&form, text::tr(text::kChooseFolder), QDir::homePath());
        browser.setOption(QFileDialog::DontUseNativeDialog);
        browser.setFileMode(QFileDialog::Directory);
        browser.setOption(QFileDialog::ShowDirsOnly);
        browser.resize(640, 420);
        browser.show();
        save(&browser, QStringLiteral("14_folder_browser"));
    }
    if (!resultsCard.isEmpty())
        renderResults(resultsCard);
    std::printf("render_pages: %d pictures in %s\n", written, qPrintable(outDir));
    return 0;
}
