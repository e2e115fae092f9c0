// The wizard's share of a search, timed in one run:
//  1. the build phase (catalogue, table, grid) and the first drawing of the thumbnail grid for a card
//     with 20,000 deleted camera photos, each with an EXIF thumbnail (the card is made here);
//  2. the GUI thread's longest pause during a deep scan of a 1 GiB card image (made by
//     bench/wizard_bench.sh): a 10 ms timer runs on the window's thread, and the longest time between
//     two of its events is the longest the window could not answer.
// Usage: wizard_bench FIXTURES_DIR WORK_DIR [DEEP_IMAGE]; run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>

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
                          FatImageBuilder::deleted(FatImageBuilder::shortEntry(name, 0x20, first, static_cast<std::uint32_t>(photo.size()))));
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

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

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
    std::printf("  build phase alone (re-filter, best of 3) %5.1f ms  = %.1f us a file, %.0f%% of search and build\n",
                build, build * 1000.0 / std::max(found, 1), 100.0 * build / searchAndBuild);
    std::printf("  first drawing of the grid            %9.1f ms  (%d cells drawn, %d thumbnails decoded)\n", firstDraw, cells, decoded);
    std::printf("  second drawing (decoded cache)       %9.1f ms\n", cachedDraw);
    std::printf("  drawing after a jump to the end      %9.1f ms  (cache holds %d)\n", endDraw, form->BrowserSlides->CachedCount());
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
    }
    return 0;
}
