// The wizard's share of a search, timed in one run:
//  1. the build phase (catalogue, table, grid) and the first drawing of the thumbnail grid for a card
//     with 20,000 deleted camera photos, each with an EXIF thumbnail (the card is made here);
//  2. the GUI thread's longest pause during a deep scan of a 1 GiB card image (made by
//     bench/wizard_bench.sh): a 10 ms timer runs on the window's thread, and the longest time between
//     two of its events is the longest the window could not answer;
//  3. the grid's pictures for a quick-search result of 2,000 deleted PNG, GIF and BMP files (no EXIF
//     thumbnails; the card is made here): the time until every cell has its picture, the GUI thread's
//     longest pause meanwhile (a 5 ms timer, while the user scrolls a page every 250 ms), the process's
//     peak memory over that time, and a plain decoding of the same files at grid size as the baseline.
//     It runs first, so that the peak is that of a fresh process.
// Usage: wizard_bench FIXTURES_DIR WORK_DIR [DEEP_IMAGE]; run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/search/grid_thumbnails.h"
#include "app/search/picture_loader.h"
#include "app/shell/ask_user.h"
#include "app/shell/browser_slides.h"
#include "app/shell/main_form.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;

namespace {

constexpr int kFiles = 20000;

QString makeCard(const QString& fixtures, const QString& work) {
    QFile photoFile(fixtures + QStringLiteral("/pictures/info_camera_ii.jpg"));
    if (!photoFile.open(QIODevice::ReadOnly))
        qFatal("no photo fixture");
    const QByteArray photo = photoFile.readAll();
    FatImageBuilder card(FatImageBuilder::fat32(140000, 1));  // 512-byte clusters
    const std::uint32_t dirClusters = (kFiles * 32 + 511) / 512 + 1;
    card.setChain(2, dirClusters);
    const std::uint32_t perFile = (photo.size() + 511) / 512;
    const std::vector<std::uint8_t> bytes(photo.begin(), photo.end());
    for (int i = 0; i < kFiles; ++i) {
        const std::uint32_t first = 2 + dirClusters + static_cast<std::uint32_t>(i) * perFile;
        char name[12];
        std::snprintf(name, sizeof name, "P%07dJPG", i);
        // The root folder's chain is contiguous from cluster 2, 16 entries a cluster.
        card.putEntry(2 + static_cast<std::uint32_t>(i) / 16, static_cast<std::uint32_t>(i) % 16,
                      FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                          name, 0x20, first, static_cast<std::uint32_t>(photo.size()))));
        card.putBytes(card.clusterOffset(first), bytes);
    }
    const QString path = QDir(work).filePath(QStringLiteral("many_photos_fat32.img"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write the card");
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    return path;
}

std::unique_ptr<TMainForm> formOn(const QString& image, bool quick) {
    auto form = std::make_unique<TMainForm>();
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    form->resize(900, 610);
    form->show();
    form->FormActivate();
    if (!form->OpenDiskImage(image))
        qFatal("no volume in %s", qPrintable(image));
    for (QCheckBox* box : form->TypeCheckBoxes())
        box->setChecked(true);
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(quick);
    form->RadioButtonFullScan->setChecked(!quick);
    form->ShowPage(kPageProgress);
    QApplication::processEvents();
    return form;
}

double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

constexpr int kPictureFiles = 2000;

// A picture with the look of a photo: a sky-to-ground gradient, a few shapes and mild sensor noise, so
// that it compresses no better than a real one does.
QImage photoLike(QSize size, int variant) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv((variant * 47) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((variant * 47 + 120) % 360, 160, 110));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 6; ++k) {
        p.setBrush(QColor::fromHsv((variant * 31 + k * 60) % 360, 180, 200));
        p.drawEllipse(QPointF(size.width() * (0.1 + 0.15 * k), size.height() * (0.3 + 0.08 * (k % 3))),
                      size.width() * 0.08, size.height() * 0.1);
    }
    p.end();
    QRandomGenerator random(static_cast<quint32>(variant));
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = static_cast<int>(random.bounded(17)) - 8;
            line[x] = qRgb(qBound(0, qRed(line[x]) + n, 255), qBound(0, qGreen(line[x]) + n, 255),
                           qBound(0, qBlue(line[x]) + n, 255));
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode %s", format);
    return bytes;
}

// 2,000 deleted files in the root folder of a FAT16 card, in turn a 400 x 300 PNG, a 256 x 192 BMP and
// one of the GIF fixtures; none has an EXIF thumbnail.
// Which of the 20 pictures file i is: PNGs 0-7, BMPs 8-15, GIFs 16-19.
int pictureVariant(int i) {
    const int kind = i % 3;
    return kind == 0 ? (i / 3) % 8 : kind == 1 ? 8 + (i / 3) % 8 : 16 + (i / 3) % 4;
}

// `variants`: the 20 pictures as plain files in WORK_DIR, for the baseline.
QString makePictureCard(const QString& fixtures, const QString& work, qint64& dataBytes,
                        QVector<QString>& variants) {
    QVector<QByteArray> kinds[3];
    for (int v = 0; v < 8; ++v) {
        kinds[0] << encoded(photoLike(QSize(400, 300), v), "PNG");
        kinds[1] << encoded(photoLike(QSize(256, 192), v), "BMP");
    }
    for (const char* name : {"gif87a.gif", "gif89a.gif", "gif89a_interlaced.gif", "gif89a_animated.gif"}) {
        QFile f(fixtures + QStringLiteral("/pictures/") + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("no %s", name);
        kinds[2] << f.readAll();
    }
    static const char* const suffixes[3] = {".png", ".bmp", ".gif"};
    variants.clear();
    for (int kind = 0; kind < 3; ++kind)
        for (int v = 0; v < kinds[kind].size(); ++v) {
            const QString file = QDir(work).filePath(
                QStringLiteral("variant%1_%2%3").arg(kind).arg(v).arg(QLatin1String(suffixes[kind])));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(kinds[kind][v]) != kinds[kind][v].size())
                qFatal("cannot write %s", qPrintable(file));
            variants << file;
        }
    // FAT16 with 4 KiB clusters: every first cluster fits the 16 bits a deleted entry is sure to keep, so
    // the figures are the grid's, not those of the search for lost high words.
    constexpr std::uint32_t kClusterBytes = 4096;
    std::uint64_t clusters = 2;
    dataBytes = 0;
    for (int i = 0; i < kPictureFiles; ++i) {
        const QByteArray& bytes = kinds[i % 3][(i / 3) % kinds[i % 3].size()];
        clusters += (bytes.size() + kClusterBytes - 1) / kClusterBytes;
        dataBytes += bytes.size();
    }
    if (clusters > 65000)
        qFatal("the pictures need more clusters than FAT16 has");
    FatImageBuilder::Layout layout =
        FatImageBuilder::fat16(static_cast<std::uint32_t>(clusters * 8 * 102 / 100 + 4096), 8);
    layout.rootEntries = 2048;
    FatImageBuilder card(layout);
    std::uint32_t next = 2;
    for (int i = 0; i < kPictureFiles; ++i) {
        const int kind = i % 3;
        const QByteArray& bytes = kinds[kind][(i / 3) % kinds[kind].size()];
        static const char* const extensions[3] = {"PNG", "BMP", "GIF"};
        char name[12];
        std::snprintf(name, sizeof name, "F%07d%s", i, extensions[kind]);
        card.putRootEntry(static_cast<std::uint32_t>(i),
                          FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                              name, 0x20, next, static_cast<std::uint32_t>(bytes.size()))));
        card.putBytes(card.clusterOffset(next), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        next += static_cast<std::uint32_t>((bytes.size() + kClusterBytes - 1) / kClusterBytes);
    }
    const QString path = QDir(work).filePath(QStringLiteral("many_pictures_fat16.img"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write the card");
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    return path;
}

// A "VmHWM:" or "VmRSS:" line of /proc/self/status, in KiB.
long statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak back to what is resident now (Linux 4.0 and later), so that the peak of one phase can
// be read apart from what came before it.
bool resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

}  // namespace

// The grid's pictures for PNG, GIF and BMP files: run first, so that the peak memory is this phase's
// in a fresh process.
void gridPictures(const QString& fixtures, const QString& work) {
    qint64 dataBytes = 0;
    QVector<QString> variants;
    const QString pictureCard = makePictureCard(fixtures, work, dataBytes, variants);
    // The baseline: the same 2,000 pictures decoded at grid size straight from plain files, one after
    // the other on one thread, as the worker decodes them (files in the page cache).
    const QSize bound = BrowserSlidesView::PictureBound(5);
    for (const QString& file : variants)
        LoadPictureThumbnail(file, bound);
    QElapsedTimer t;
    t.start();
    int plainDecoded = 0;
    for (int i = 0; i < kPictureFiles; ++i)
        plainDecoded += LoadPictureThumbnail(variants[pictureVariant(i)], bound).isNull() ? 0 : 1;
    const double plain = ms(t);
    auto grid = formOn(pictureCard, true);
    grid->AppFolder = QDir(work).filePath(QStringLiteral("work")) + QLatin1Char('/');
    t.restart();
    if (!grid->RunSearch(grid->SelectedDisk, false))
        qFatal("the quick search found no pictures");
    grid->SortingItems();
    const double search = ms(t);
    const bool peakReset = resetPeak();
    const long rssBefore = statusKiB("VmRSS:");
    BrowserSlidesView* slides = grid->BrowserSlides;
    QElapsedTimer clock;
    qint64 last = -1, longest = 0;
    long events = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
        ++events;
    });
    // The user pages down through the grid and starts again at the top.
    QTimer scroll;
    scroll.setInterval(250);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        QScrollBar* bar = slides->verticalScrollBar();
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
    });
    QEventLoop loop;
    QTimer done;
    done.setInterval(20);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!grid->GridPictures->Busy())
            loop.quit();
    });
    clock.start();
    tick.start();
    scroll.start();
    done.start();
    t.restart();
    grid->ShowPage(kPageResults);
    loop.exec();
    const double making = ms(t);
    tick.stop();
    scroll.stop();
    int decodedCells = 0, damagedCells = 0, typeCards = 0, held = 0;
    for (int i = 0; i < slides->ImageCount(); ++i) {
        decodedCells += slides->Kind(i) == PictureKind::Decoded ? 1 : 0;
        damagedCells += slides->Kind(i) == PictureKind::Damaged ? 1 : 0;
        typeCards += slides->Kind(i) == PictureKind::TypePlaceholder ? 1 : 0;
        held += slides->Kind(i) == PictureKind::Decoded && slides->HasPicture(i) ? 1 : 0;
    }
    const long peak = statusKiB("VmHWM:");
    std::printf("grid pictures for %d deleted PNG, BMP and GIF files (%.1f MB), quick search\n",
                grid->catalogue.FileCount, dataBytes / 1e6);
    std::printf("  search and build                     %9.1f ms\n", search);
    std::printf(
        "  until every cell has its picture     %9.1f ms  (%.2f ms a file; %d decoded, %d damaged, %d type "
        "cards)\n",
        making, making / std::max(grid->catalogue.FileCount, 1), decodedCells, damagedCells, typeCards);
    std::printf(
        "  pictures made or read back           %9d      (grid holds %d, store %d in memory and %d on "
        "disk)\n",
        grid->GridPictures->Made(), held, grid->search.Pictures ? grid->search.Pictures->MemoryCount() : 0,
        grid->search.Pictures ? grid->search.Pictures->DiskCount() : 0);
    std::printf("  plain decoding of the same files     %9.1f ms  (%d decoded); ratio grid/plain %.2f\n",
                plain, plainDecoded, making / std::max(plain, 0.001));
    std::printf("  timer events (5 ms timer)            %9ld      (%.0f%% of the ideal count)\n", events,
                100.0 * events / std::max(1.0, making / 5.0));
    std::printf("  longest pause of the GUI thread      %9.1f ms  (goal: at most 100 ms)\n", longest / 1e6);
    std::printf("  peak memory (VmHWM) meanwhile        %9.1f MB  (resident before: %.1f MB%s)\n",
                peak / 1024.0, rssBefore / 1024.0,
                peakReset ? "" : "; peak not reset, it includes the phases before");
}

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: wizard_bench FIXTURES_DIR WORK_DIR [DEEP_IMAGE]\n");
        return 2;
    }
    SetAskUserHook([](const QString&, int) { return kIdNo; });
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);

    // 3. The grid's pictures, in a process that has done nothing else yet.
    gridPictures(fixtures, work);

    // 1. Build phase and first drawing.
    const QString card = makeCard(fixtures, work);
    auto form = formOn(card, true);
    QElapsedTimer t;
    t.start();
    if (!form->RunSearch(form->SelectedDisk, false))
        qFatal("the quick search found nothing");
    const double searchAndBuild = ms(t);
    const int found = form->catalogue.FileCount;
    form->SortingItems();
    form->ShowPage(kPageResults);
    QApplication::processEvents();
    // The build phase alone: a re-filter run rebuilds catalogue, table and grid from the open session.
    double build = 1e300;
    for (int i = 0; i < 3; ++i) {
        t.restart();
        form->RunSearch(form->SelectedDisk, true);
        build = std::min(build, ms(t));
    }
    // First drawing after a fresh build: the visible cells decode their thumbnails.
    form->BrowserSlides->Clear();
    form->RedrawingBrowserItems();
    const int decodesBefore = form->BrowserSlides->DecodeCount();
    t.restart();
    form->BrowserSlides->viewport()->repaint();
    const double firstDraw = ms(t);
    const int decoded = form->BrowserSlides->DecodeCount() - decodesBefore;
    const int cells = form->BrowserSlides->PaintedCellsLastPaint();
    t.restart();
    form->BrowserSlides->viewport()->repaint();
    const double cachedDraw = ms(t);
    // Scrolling to the end and drawing there: only the cells in view are drawn.
    t.restart();
    form->BrowserSlides->verticalScrollBar()->setValue(form->BrowserSlides->verticalScrollBar()->maximum());
    form->BrowserSlides->viewport()->repaint();
    const double endDraw = ms(t);
    std::printf("20,000 deleted photos with EXIF thumbnails, quick search, %d admitted\n", found);
    std::printf("  search and build (engine + wizard)   %9.1f ms\n", searchAndBuild);
    std::printf(
        "  build phase alone (re-filter, best of 3) %5.1f ms  = %.1f us a file, %.0f%% of search and build\n",
        build, build * 1000.0 / std::max(found, 1), 100.0 * build / searchAndBuild);
    std::printf("  first drawing of the grid            %9.1f ms  (%d cells drawn, %d thumbnails decoded)\n",
                firstDraw, cells, decoded);
    std::printf("  second drawing (decoded cache)       %9.1f ms\n", cachedDraw);
    std::printf("  drawing after a jump to the end      %9.1f ms  (cache holds %d)\n", endDraw,
                form->BrowserSlides->CachedCount());
    form.reset();

    // 2. The GUI thread during a deep scan.
    if (argc >= 4) {
        auto deep = formOn(QString::fromLocal8Bit(argv[3]), false);
        QElapsedTimer clock;
        qint64 last = -1, longest = 0;
        long events = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
            ++events;
        });
        clock.start();
        tick.start();
        t.restart();
        deep->RunSearch(deep->SelectedDisk, false);
        const double scan = ms(t);
        tick.stop();
        std::printf("deep scan of a 1 GiB card image, %d files found\n", deep->catalogue.FileCount);
        std::printf("  scan and build                       %9.1f ms\n", scan);
        std::printf("  timer events (10 ms timer)           %9ld      (%.0f%% of the ideal count)\n", events,
                    100.0 * events / std::max(1.0, scan / 10.0));
        std::printf("  longest pause of the GUI thread      %9.1f ms\n", longest / 1e6);
        deep.reset();
    }

    return 0;
}
