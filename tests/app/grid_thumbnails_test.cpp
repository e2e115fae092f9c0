// The grid's pictures of files without an EXIF thumbnail: decoded beside the GUI thread after a quick
// search (PNG, GIF, BMP, JPEG), a damaged card for data that will not decode, the worker out of the
// session before it closes and out of it while someone else holds the session lock, the cells in view
// first, far pictures let go of and given back; the full analysis keeps the pictures it decodes.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <mutex>

#include "app/search/grid_thumbnails.h"
#include "app/shell/browser_slides.h"
#include "app_test_support.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;
using quorvel::test::readAll;
using quorvel::test::ScriptedAnswers;
using quorvel::test::unpack;

Q_DECLARE_METATYPE(quorvel::PictureKind)

namespace {

// Fixture folder comes from a path fixed when the tests are built, so the GIF, camera and raw
// samples are read from the source tree.
const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);
// The expected sizes in scanPictureScaled_data imply this bound is 160 by 125: a 4000 by 3000
// photo becomes 160 by 120, and a 600 by 1200 portrait becomes 62 by 125.
const QSize kBound = BrowserSlidesView::PictureBound(5);
// Timeout in milliseconds for every QTRY wait on background decoding; the hundred noise pictures
// need a generous margin.
constexpr int kWait = 30000;

// Four quadrants of clearly different colours: a picture turned or mirrored on the way shows it.
QImage quadrants(QSize size) {
    // RGB32 has no alpha channel, so every pixel is opaque from the start.
    QImage image(size, QImage::Format_RGB32);
    // With an odd size, the right and bottom quadrants take the extra pixel, because the later
    // fills use size minus half rather than half again.
    const int w = size.width() / 2, h = size.height() / 2;
    QPainter p(&image);
    p.fillRect(0, 0, w, h, QColor(220, 30, 30));
    p.fillRect(w, 0, size.width() - w, h, QColor(30, 170, 60));
    p.fillRect(0, h, w, size.height() - h, QColor(30, 60, 220));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(240, 200, 20));
    return image;
}

// Encodes the image into memory. qFatal stops the whole run if Qt cannot write the format, because
// a card built from empty bytes would make every later check meaningless.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot write %s", format);
    return bytes;
}

// Noise compresses badly, so that decoding each of many files takes a while.
QByteArray noisePng(int seed) {
    // The same seed always gives the same pixels, so the card of many pictures is the same on
    // every run; the top byte forces each pixel opaque.
    QImage image(320, 240, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return encoded(image, "PNG");
}

// One file to place on a card: an 11-byte 8.3 name with the name padded to eight characters and
// the extension in the last three, plus its contents.
struct CardFile {
    QByteArray name11;
    QByteArray bytes;
    quint32 claimedSize = 0;  // the directory entry's size when not the bytes'
};

// Deleted files in the root folder of a FAT16 card, each in consecutive free clusters.
QString writeCard(const QString& path, const QVector<CardFile>& files, FatImageBuilder::Layout layout) {
    // Files are laid out from cluster 3 upward. Each file takes its size divided by the cluster
    // size plus one clusters, so a 6000-byte file with 2048-byte clusters takes 2 + 1 = 3
    // clusters.
    FatImageBuilder card(layout);
    std::uint32_t cluster = 3;
    std::uint32_t index = 0;
    for (const CardFile& f : files) {
        // Only the directory entry takes the claimed size; the clusters hold the real bytes, so
        // HUGE takes little room on the card.
        const auto size = f.claimedSize ? f.claimedSize : static_cast<std::uint32_t>(f.bytes.size());
        // 0x20 is the FAT archive attribute. Each file gets the next root entry slot and is marked
        // deleted, so the search must recover it.
        card.putRootEntry(index++, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                                       f.name11.constData(), 0x20, cluster, size)));
        card.putBytes(card.clusterOffset(cluster), std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end()));
        cluster += static_cast<std::uint32_t>(f.bytes.size()) / card.clusterBytes() + 1;
    }
    // Writes the finished image to disk; qFatal is used because this helper runs outside a test
    // function's QVERIFY scope.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    return path;
}

// Skips the first character on both sides, because a deleted FAT entry loses its first name byte
// and the recovered caption may start with another character. Gives the first matching row, or -1
// when none matches.
int rowOf(const TMainForm& form, const QString& prefix) {
    for (int r = 0; r < form.BrowserSlides->ImageCount(); ++r)
        if (form.BrowserSlides->BottomText(r).mid(1).startsWith(prefix.mid(1)))
            return r;
    return -1;
}

// Sum of absolute channel differences, ranging from 0 to 765; alpha is ignored.
int colourDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QStringList filesIn(const QString& folder) {
    QStringList found;
    // Hidden and system files and subfolders are included, so no leftover copy escapes the
    // emptiness checks. A missing folder yields an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

int countKind(const BrowserSlidesView& grid, PictureKind kind) {
    int n = 0;
    for (int i = 0; i < grid.ImageCount(); ++i)
        n += grid.Kind(i) == kind ? 1 : 0;
    return n;
}

}  // namespace

// The private slots run in declaration order. Each _data slot feeds rows to the slot of the same
// name, and initTestCase builds the cards the later slots search.
class GridThumbnailsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanPictureScaled_data();
    void scanPictureScaled();
    void storeSpillsBeyondMemory();
    void cellsFillIn_data();
    void cellsFillIn();
    void cameraRawCells_data();
    void cameraRawCells();
    void sessionClosedWhileWorking();
    void workerWaitsForSessionLock();
    void cellsInViewFirst();
    void farPicturesLetGoOf();
    void fullAnalysisCellsHoldPictures();

private:
    // Opens a card image, runs a search over it and returns the form on the results page; quick
    // picks the fast scan over the full analysis.
    std::unique_ptr<TMainForm> searched(const QString& image, bool quick = true);
    // Holds every card and unpacked sample for the whole run. It is removed when the test object
    // is destroyed.
    QTemporaryDir dir_;
    // Paths of the card with seven mixed files and the card with a hundred noise PNGs.
    QString quick_, many_;
    // The undamaged pictures stored on the quick card, keyed by the name each data row uses, so a
    // shown cell can be compared with its source.
    QMap<QString, QImage> sources_;
};

void GridThumbnailsTest::initTestCase() {
    // Lets QTest data columns and QVariant carry PictureKind, together with the declaration above.
    qRegisterMetaType<PictureKind>();
    // Sends standard paths to test locations, so settings and caches do not mix with a user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir_.isValid());
    const QImage wide = quadrants(QSize(200, 100));
    const QImage tall = quadrants(QSize(90, 120));
    const QImage photo = quadrants(QSize(640, 480));
    const QByteArray gif = readAll(kFixtures + QStringLiteral("/pictures/gif89a.gif"));
    sources_.insert(QStringLiteral("WIDE"), wide);
    sources_.insert(QStringLiteral("TALL"), tall);
    sources_.insert(QStringLiteral("PHOTO"), photo);
    // QImage::fromData keeps only the first frame of an animated GIF, and that frame is what the
    // cell is compared with.
    sources_.insert(QStringLiteral("ANIM"), QImage::fromData(gif));
    QVERIFY(!sources_[QStringLiteral("ANIM")].isNull());
    // Random bytes with a fixed seed stand under a PNG name, so decoding fails the same way on
    // every run.
    QByteArray garbage(6000, '\0');
    QRandomGenerator random(7);
    for (char& c : garbage)
        c = static_cast<char>(random.generate());
    const QVector<CardFile> quick = {
        {"WIDE    PNG", encoded(wide, "PNG")},
        {"TALL    BMP", encoded(tall, "BMP")},
        {"ANIM    GIF", gif},
        {"PHOTO   JPG", encoded(photo, "JPG")},
        {"GARBAGE PNG", garbage},
        {"CAMERA  JPG", readAll(kFixtures + QStringLiteral("/pictures/info_camera_ii.jpg"))},
        // Its directory entry claims 70 MiB: too large to be restored for a thumbnail.
        {"HUGE    PNG", encoded(wide, "PNG"), 70u * 1024 * 1024},
    };
    // By the same reckoning as the comment below, this card is 4 MiB with 2 KiB clusters.
    quick_ = writeCard(dir_.filePath(QStringLiteral("quick.img")), quick, FatImageBuilder::fat16(8192, 4));
    QVector<CardFile> many;
    for (int i = 0; i < 100; ++i)
        many.append({QStringLiteral("N%1PNG").arg(i, 7, 10, QLatin1Char('0')).toLatin1(), noisePng(i)});
    // 64 MiB with 8 KiB clusters: room for the hundred noise pictures.
    many_ = writeCard(dir_.filePath(QStringLiteral("many.img")), many, FatImageBuilder::fat16(131072, 16));
}

std::unique_ptr<TMainForm> GridThumbnailsTest::searched(const QString& image, bool quick) {
    auto form = std::make_unique<TMainForm>();
    // Rejects every real device, so only the opened image is searched.
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(image))
        qFatal("image not opened");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    if (!form->LoadSettings)
        form->FormActivate();
    // The working folder of this test alone.
    form->AppFolder = dir_.filePath(QStringLiteral("work/%1/").arg(QRandomGenerator::global()->generate()));
    for (QCheckBox* box : form->TypeCheckBoxes())
        box->setChecked(true);
    // Index 0 of the size filter, together with every type box checked, keeps every file on the
    // card in the results.
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(quick);
    form->RadioButtonFullScan->setChecked(!quick);
    form->PItem_IconsClick();
    form->ShowPage(kPageOptions);
    // The search has finished once this returns, since the page is checked right away. qFatal
    // stands in for QVERIFY, because QVERIFY only works in functions that return void.
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void GridThumbnailsTest::scanPictureScaled_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("expected");
    // 4000 by 3000 scaled to a width of 160 gives a height of 120.
    QTest::newRow("camera photo, 4:3") << QSize(4000, 3000) << QSize(160, 120);
    // 125 times 600 over 1200 is 62.5, and the width is cut down to 62.
    QTest::newRow("portrait") << QSize(600, 1200) << QSize(62, 125);
    QTest::newRow("already small: kept as it is") << QSize(50, 40) << QSize(50, 40);
    // 2 times 160 over 3000 is about 0.1 lines, yet the picture keeps one line rather than
    // vanishing.
    QTest::newRow("a sliver keeps a line") << QSize(3000, 2) << QSize(160, 1);
    QTest::newRow("empty: nothing") << QSize(0, 10) << QSize(0, 0);
}

void GridThumbnailsTest::scanPictureScaled() {
    QFETCH(QSize, source);
    QFETCH(QSize, expected);
    // ARGB32 matches the 32-bit words the engine's buffer holds. An empty source gives a null
    // image, so no row is copied.
    const QImage original =
        source.isEmpty() ? QImage() : quadrants(source).convertToFormat(QImage::Format_ARGB32);
    // A width of zero gives a product of zero and an empty buffer; max also keeps a negative
    // product from reaching size_t.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(std::max(0, source.width() * source.height())));
    for (int y = 0; y < original.height(); ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * source.width(), original.constScanLine(y),
                    source.width() * 4u);
    // The engine's image view: width, height and a pointer to the caller's pixels, with no copy
    // made here.
    const NorvexImage image{source.width(), source.height(), pixels.data()};
    const QImage picture = ScanPictureForGrid(&image, kBound);
    QCOMPARE(picture.size(), expected);
    if (expected.isEmpty()) {
        QVERIFY(picture.isNull());
        return;
    }
    // The engine's buffer is gone after its call: the copy must not depend on it.
    std::fill(pixels.begin(), pixels.end(), 0u);
    // From four lines up, points a quarter and three quarters across fall inside separate
    // quadrants. For 160 by 120 they are (40,30), (120,30), (40,90) and (120,90).
    if (expected.height() >= 4) {
        const QImage want = original.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (const QPointF at :
             {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
            const QPoint p(static_cast<int>(at.x() * expected.width()),
                           static_cast<int>(at.y() * expected.height()));
            QVERIFY2(colourDistance(picture.pixelColor(p), want.pixelColor(p)) < 40,
                     qPrintable(picture.pixelColor(p).name()));
        }
    } else {
        // A one-line sliver cannot be sampled by quadrant, so only its opacity is checked.
        QVERIFY(picture.pixelColor(0, 0).alpha() == 255);
    }
}

void GridThumbnailsTest::storeSpillsBeyondMemory() {
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("cache/"));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    {
        // A store with room for two pictures in memory that spills the rest into folder.
        PictureStore store(folder, kBound, 2);
        for (quint32 i = 0; i < 5; ++i) {
            QImage picture(40, 30, QImage::Format_ARGB32);
            picture.fill(colours[i]);
            if (i == 4)
                picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));  // transparent: kept losslessly
            // The third argument is the file size the picture belongs to: 1000 to 1004 here.
            store.Put(i, picture, 1000 + i);
        }
        // The first two puts stay in memory and the next three go to disk without pushing the
        // earlier ones out, as the InMemory check below shows.
        QCOMPARE(store.MemoryCount(), 2);
        QCOMPARE(store.DiskCount(), 3);
        QCOMPARE(filesIn(folder).size(), 3);
        for (quint32 i = 0; i < 5; ++i) {
            QCOMPARE(store.Find(i, 1000 + i), PictureStore::State::Picture);
            QCOMPARE(store.InMemory(i).isNull(), i >= 2);
            // Load reads disk pictures back as well, so all five come back at 40 by 30 with their
            // colour.
            const QImage back = store.Load(i);
            QCOMPARE(back.size(), QSize(40, 30));
            QVERIFY2(colourDistance(back.pixelColor(20, 15), colours[i]) < 20,
                     qPrintable(QString::number(i)));
        }
        // The transparent pixel survives the trip through disk.
        QCOMPARE(store.Load(4).pixelColor(0, 0).alpha(), 0);
        // A picture kept for a file of another size was some other file's.
        QCOMPARE(store.Find(3, 999), PictureStore::State::None);
        // Find without a size matches whatever size was stored.
        QCOMPARE(store.Find(3), PictureStore::State::Picture);
        // Marking file 3 damaged drops its disk copy: the disk count falls from 3 to 2 and Load
        // gives nothing.
        store.PutDamaged(3);
        QCOMPARE(store.Find(3, 1003), PictureStore::State::Damaged);
        QVERIFY(store.Load(3).isNull());
        QCOMPARE(store.DiskCount(), 2);
        // File 0 was in memory, so dropping it lowers the memory count from 2 to 1 and leaves the
        // two disk files in place.
        store.Drop(0);
        QCOMPARE(store.Find(0), PictureStore::State::None);
        QCOMPARE(store.MemoryCount(), 1);
        QCOMPARE(filesIn(folder).size(), 2);
    }
    // Destroying the store removes its spill folder.
    QVERIFY(!QFileInfo::exists(folder));
    // Without a folder, what does not fit in memory is not kept at all.
    PictureStore bare(QString(), kBound, 1);
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    bare.Put(1, picture);
    bare.Put(2, picture);
    QCOMPARE(bare.Find(1), PictureStore::State::Picture);
    // With room for one, the second put is lost rather than replacing the first.
    QCOMPARE(bare.Find(2), PictureStore::State::None);
}

void GridThumbnailsTest::cellsFillIn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureKind>("kind");
    QTest::newRow("PNG, wider than the cell") << QStringLiteral("WIDE") << PictureKind::Decoded;
    QTest::newRow("BMP, portrait") << QStringLiteral("TALL") << PictureKind::Decoded;
    QTest::newRow("GIF, smaller than the cell") << QStringLiteral("ANIM") << PictureKind::Decoded;
    QTest::newRow("JPEG without EXIF thumbnail") << QStringLiteral("PHOTO") << PictureKind::Decoded;
    QTest::newRow("garbage under a PNG name: damaged") << QStringLiteral("GARBAGE") << PictureKind::Damaged;
    QTest::newRow("camera photo keeps its EXIF thumbnail")
        << QStringLiteral("CAMERA") << PictureKind::ExifThumbnail;
    // The entry claims 70 MiB, more than the 64 MiB limit the row name states.
    QTest::newRow("larger than 64 MiB keeps the type card")
        << QStringLiteral("HUGE") << PictureKind::TypePlaceholder;
}

void GridThumbnailsTest::cellsFillIn() {
    QFETCH(QString, name);
    QFETCH(PictureKind, kind);
    ScriptedAnswers script;
    auto form = searched(quick_);
    BrowserSlidesView* grid = form->BrowserSlides;
    // All seven files on the quick card are listed, the damaged and huge ones included.
    QCOMPARE(grid->ImageCount(), 7);
    QVERIFY(rowOf(*form, name) >= 0);
    // Right after the search, cells that still await decoding show the type card.
    if (kind == PictureKind::Decoded || kind == PictureKind::Damaged)
        QCOMPARE(grid->Kind(rowOf(*form, name)), PictureKind::TypePlaceholder);
    // The cells move before the pictures arrive: each must still land on its own file's cell.
    form->ButtonDirectionClick();
    // Busy turns false once the worker has nothing left to make or deliver.
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    const int row = rowOf(*form, name);
    QCOMPARE(grid->Kind(row), kind);
    const QImage shown = grid->Picture(row);
    QVERIFY(!shown.isNull());
    QVERIFY(shown.width() <= kBound.width() && shown.height() <= kBound.height());
    if (kind == PictureKind::Decoded) {
        const QImage source = sources_.value(name);
        // A picture that fits the bound keeps its size; a larger one is scaled into it. WIDE
        // 200x100 shows at 160x80, TALL 90x120 stays as it is, and PHOTO 640x480 shows at 160x120.
        QCOMPARE(shown.size(), source.size().boundedTo(kBound) == source.size()
                                   ? source.size()
                                   : source.size().scaled(kBound, Qt::KeepAspectRatio));
        const QImage want = source.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (const QPointF at :
             {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
            const QPoint p(static_cast<int>(at.x() * shown.width()),
                           static_cast<int>(at.y() * shown.height()));
            // This tolerance of 60 is looser than the 40 in scanPictureScaled, leaving room for
            // the lossy JPEG coding of PHOTO.
            QVERIFY2(colourDistance(shown.pixelColor(p), want.pixelColor(p)) < 60,
                     qPrintable(QStringLiteral("%1 shown for %2")
                                    .arg(shown.pixelColor(p).name(), want.pixelColor(p).name())));
        }
    } else if (kind == PictureKind::Damaged) {
        // Grey only: nothing of it passes for a picture or for the white card of a file still waiting.
        const QImage card = shown.convertToFormat(QImage::Format_ARGB32);
        // A pixel counts as grey when its largest and smallest channels differ by at most 12.
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x) {
                const QColor c = card.pixelColor(x, y);
                QVERIFY2(
                    std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) <= 12,
                    qPrintable(QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y)));
            }
        // Row 10 in the middle column is sampled, so a damaged card cannot match the white waiting
        // card.
        QVERIFY(card.pixelColor(card.width() / 2, 10) != QColor(Qt::white));
        QCOMPARE(shown.size(), kBound);
    } else if (kind == PictureKind::TypePlaceholder) {
        QCOMPARE(shown.size(), kBound);
        // The type card has a white corner at (2,2); the damaged card is checked to be grey, not
        // white.
        QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::white));
    }
    // Captions and order stayed with the cells.
    for (int r = 0; r < grid->ImageCount(); ++r)
        QCOMPARE(grid->BottomText(r), form->catalogue.FileTable[r][1]);
    // The copies it decoded are gone from the working folder.
    QCOMPARE(filesIn(form->AppFolder), QStringList());
}

void GridThumbnailsTest::cameraRawCells_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureKind>("kind");
    QTest::newRow("NEF: its embedded preview") << QStringLiteral("DSC_0001.NEF") << PictureKind::Decoded;
    // The raw reader takes this layout's thumbnail from no camera: the file is not called damaged.
    QTest::newRow("X3F the reader cannot open: the type card")
        << QStringLiteral("IMG_0002.X3F") << PictureKind::TypePlaceholder;
}

void GridThumbnailsTest::cameraRawCells() {
    QFETCH(QString, name);
    QFETCH(PictureKind, kind);
    const QString samples = kFixtures + QStringLiteral("/raw/samples/");
    const QVector<CardFile> raws = {
        {"DSC_0001NEF", readAll(unpack(dir_.path(), samples + QStringLiteral("nikon_d700.nef.xz")))},
        {"IMG_0002X3F", readAll(unpack(dir_.path(), samples + QStringLiteral("sigma_sd9.x3f.xz")))},
    };
    QVERIFY(!raws[0].bytes.isEmpty() && !raws[1].bytes.isEmpty());
    // The same raw.img path is written again for each data row.
    const QString image =
        writeCard(dir_.filePath(QStringLiteral("raw.img")), raws, FatImageBuilder::fat16(8192, 4));
    ScriptedAnswers script;
    auto form = searched(image);
    BrowserSlidesView* grid = form->BrowserSlides;
    QCOMPARE(grid->ImageCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    int row = -1;
    // The first character is skipped for the same deleted-entry reason as in rowOf; the last
    // matching row wins.
    for (int r = 0; r < grid->ImageCount(); ++r)
        if (grid->BottomText(r).endsWith(name.mid(1)))
            row = r;
    QVERIFY(row >= 0);
    QCOMPARE(grid->Kind(row), kind);
    if (kind == PictureKind::Decoded) {
        const QImage shown = grid->Picture(row);
        QVERIFY(shown.width() <= kBound.width() && shown.height() <= kBound.height());
        // At least one side reaches the bound to within a pixel of rounding, so the preview was
        // larger than the cell and was scaled to fill it.
        QVERIFY(shown.width() >= kBound.width() - 1 || shown.height() >= kBound.height() - 1);
    }
    QCOMPARE(filesIn(form->AppFolder), QStringList());
}

void GridThumbnailsTest::sessionClosedWhileWorking() {
    ScriptedAnswers script;
    auto form = searched(many_);
    QCOMPARE(form->catalogue.FileCount, 100);
    // The hundred noise pictures decode slowly. After the first is made, the worker is still busy
    // and others still wait.
    QTRY_VERIFY_WITH_TIMEOUT(form->GridPictures->Made() >= 1, kWait);
    QVERIFY(form->GridPictures->Busy());
    QVERIFY(form->GridPictures->Waiting() > 0);
    // Taken before the close, because the check below is that closing removes this folder.
    const QString cache = GridCacheFolder(form->AppFolder);
    form->CloseSearchSession();
    QVERIFY(form->search.SessionHandle == nullptr);
    QVERIFY(!form->GridPictures->Busy());
    QCOMPARE(form->GridPictures->Waiting(), 0);
    QCOMPARE(filesIn(form->AppFolder), QStringList());
    QVERIFY(!QFileInfo::exists(cache));
    // Nothing made before the close reaches the emptied grid later.
    const int made = form->GridPictures->Made();
    // Three delivery intervals give any pending delivery time to fire if it were still armed.
    QTest::qWait(3 * GridThumbnails::kDeliveryMs);
    QCOMPARE(form->BrowserSlides->ImageCount(), 0);
    QCOMPARE(form->GridPictures->Made(), made);
}

void GridThumbnailsTest::workerWaitsForSessionLock() {
    ScriptedAnswers script;
    auto form = searched(many_);
    QTRY_VERIFY_WITH_TIMEOUT(form->GridPictures->Made() >= 1, kWait);
    int before = 0;
    {
        // The worker must take this lock as well, so while it is held the made count stalls.
        const std::lock_guard<std::mutex> held(form->search.SessionLock);
        before = form->GridPictures->Made();
        QTest::qWait(500);
        // The picture whose copy was restored before the lock was taken may still be finished.
        QVERIFY2(form->GridPictures->Made() <= before + 1,
                 qPrintable(QString::number(form->GridPictures->Made() - before)));
    }
    // Releasing the lock lets the worker go on; three more pictures prove it was not left stuck.
    QTRY_VERIFY_WITH_TIMEOUT(form->GridPictures->Made() >= before + 3, kWait);
    // Leaving the results page stops the worker until the user comes back.
    form->ShowPage(kPageSelectPath);
    QVERIFY(form->GridPictures->Waiting() > 0);
    const int paused = form->GridPictures->Made();
    QTest::qWait(300);
    QCOMPARE(form->GridPictures->Made(), paused);
    form->ShowPage(kPageResults);
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    // After returning to results, every one of the hundred cells ends up with a decoded picture.
    QCOMPARE(countKind(*form->BrowserSlides, PictureKind::Decoded), 100);
}

void GridThumbnailsTest::cellsInViewFirst() {
    ScriptedAnswers script;
    auto form = searched(many_);
    BrowserSlidesView* grid = form->BrowserSlides;
    // Each PicturesReady emission carries a batch of GridPicture values as its first argument; the
    // spy records the batches in delivery order.
    QSignalSpy delivered(form->GridPictures, &GridThumbnails::PicturesReady);
    // Scrolls to the bottom straight after the search, before the worker has gone far, so its
    // order reflects the new view.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const QPair<int, int> shown = grid->VisibleRange();
    QVERIFY(shown.first > 50);
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    QList<quint32> order;
    // Flattens the batches into one list of file indexes in the order they were delivered.
    for (const QList<QVariant>& batch : delivered)
        for (const GridPicture& made : batch.at(0).value<QVector<GridPicture>>())
            order << made.FileIndex;
    QCOMPARE(order.size(), 100);
    // Every cell in view came before every cell of the middle rows.
    int lastShown = -1;
    // Tag maps a cell to its file index. lastShown is the latest delivery position among the cells
    // in view.
    for (int i = shown.first; i <= shown.second; ++i)
        lastShown = std::max<int>(lastShown, order.indexOf(static_cast<quint32>(grid->Tag(i))));
    // Rows 45 to 54 lie between the top and the view at the bottom; each must have been delivered
    // after every visible cell.
    for (int i = 45; i < 55; ++i)
        QVERIFY2(order.indexOf(static_cast<quint32>(grid->Tag(i))) > lastShown,
                 qPrintable(QString::number(i)));
}

void GridThumbnailsTest::farPicturesLetGoOf() {
    ScriptedAnswers script;
    auto form = searched(many_);
    // Set right after the search so the limit applies while the pictures arrive.
    form->GridPictures->ResidentLimit = 12;
    BrowserSlidesView* grid = form->BrowserSlides;
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    QCOMPARE(countKind(*grid, PictureKind::Decoded), 100);
    const QPair<int, int> top = grid->VisibleRange();
    int held = 0;
    for (int i = 0; i < grid->ImageCount(); ++i)
        held += grid->HasPicture(i) ? 1 : 0;
    // At most the limit plus the visible cells keep pixels; with 20 cells in view, that is 32.
    QVERIFY2(held <= 12 + (top.second - top.first + 1), qPrintable(QString::number(held)));
    for (int i = top.first; i <= top.second; ++i)
        QVERIFY(grid->HasPicture(i));
    // Scrolled to the end, the cells there get their pictures back from the store.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const QPair<int, int> end = grid->VisibleRange();
    QVERIFY(end.first > top.second);
    // The lambda is run again on each retry, until every cell in the new view holds a picture.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = end.first; i <= end.second; ++i)
                if (!grid->HasPicture(i))
                    return false;
            return true;
        }(),
        kWait);
    // Letting pixels go does not change a cell's kind: all hundred cells still count as decoded.
    QCOMPARE(countKind(*grid, PictureKind::Decoded), 100);
}

void GridThumbnailsTest::fullAnalysisCellsHoldPictures() {
    ScriptedAnswers script;
    const QString image = unpack(dir_.path(), kFixtures + QStringLiteral("/deep/formatted-card.img.xz"));
    // Runs the full analysis rather than the fast scan.
    auto form = searched(image, false);
    BrowserSlidesView* grid = form->BrowserSlides;
    QVERIFY(grid->ImageCount() >= 8);
    // Straight after the analysis, before any worker has run: the pictures the scan decoded are there.
    int decoded = 0;
    for (int i = 0; i < grid->ImageCount(); ++i) {
        const PictureKind kind = grid->Kind(i);
        // No cell starts with a type card or damaged card, because the analysis decoded the
        // pictures itself.
        QVERIFY2(kind == PictureKind::ExifThumbnail || kind == PictureKind::Decoded,
                 qPrintable(grid->BottomText(i)));
        QVERIFY(grid->HasPicture(i));
        decoded += kind == PictureKind::Decoded ? 1 : 0;
    }
    QVERIFY(decoded >= 3);  // the TIFF and GIF files at least, which carry no EXIF thumbnail
    // The search's own store holds in memory at least as many pictures as there are decoded cells.
    QVERIFY(form->search.Pictures && form->search.Pictures->MemoryCount() >= decoded);
    QTRY_VERIFY_WITH_TIMEOUT(!form->GridPictures->Busy(), kWait);
    // Once the worker is done, no cell has been turned into a type card or a damaged card.
    QCOMPARE(countKind(*grid, PictureKind::TypePlaceholder), 0);
    QCOMPARE(countKind(*grid, PictureKind::Damaged), 0);
}

// Creates the application object and runs every private slot of the class.
QTEST_MAIN(GridThumbnailsTest)
#include "grid_thumbnails_test.moc"
