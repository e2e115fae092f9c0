// The thumbnail grid on a crafted card: camera thumbnails shown as "A" cells, a broken thumbnail
// and a picture without one as placeholders, and the check overlay under the mouse.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/resources/texts.h"
#include "app/shell/browser_slides.h"
#include "app/shell/platform_dialogs.h"
#include "app_test_support.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;
using quorvel::test::readAll;
using quorvel::test::ScriptedAnswers;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
    return {a.begin(), a.end()};
}

// The placeholder cell: the white picture of the cell's inner size.
constexpr int kIndent = 5;
const QSize kPlaceholder(BrowserSlidesView::kCellWidth - 2 * kIndent,
                         BrowserSlidesView::kCellHeight - 2 * kIndent);

// Left edge of the check square in a cell, from the stored picture size.
int checkLeft(int w, int h) {
    const int m = std::max(w, h);
    int l = m + (170 - m) / 3 - 2 * kIndent - 40;
    if (h < 135)
        l += (135 - h) / 2;
    return l;
}

}  // namespace

class ResultsGridTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cellsByThumbnail_data();
    void cellsByThumbnail();
    void adaptiveOrderPutsThumbnailsFirst();
    void overlayMouse_data();
    void overlayMouse();
    void gridBorder_data();
    void gridBorder();
    void craftedNamesRestoreInsideTheFolder();
    void viewsLetGoOfAClosedSession();

private:
    std::unique_ptr<TMainForm> searched();
    QTemporaryDir dir_;
    QString image_;
    QByteArray camera_;
};

void ResultsGridTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    camera_ = readAll(kFixtures + QStringLiteral("/pictures/info_camera_ii.jpg"));
    // Searching from offset 2 skips the photo's own start marker at offset 0, so the first match
    // is the start of the thumbnail embedded inside the photo.
    const qsizetype thumb = camera_.indexOf(QByteArray("\xFF\xD8\xFF", 3), 2);
    QVERIFY(thumb > 0);
    // The same photo with its thumbnail wiped between the start and end markers: no size can be read.
    const qsizetype thumbEnd = camera_.indexOf(QByteArray("\xFF\xD9", 2), thumb);
    QVERIFY(thumbEnd > thumb);
    QByteArray broken = camera_;
    // Zeroing from thumb + 2 keeps the start marker itself. The search still finds a thumbnail,
    // but it decodes to no size, so the file lands in the "B" placeholder row.
    for (qsizetype i = thumb + 2; i < thumbEnd; ++i)
        broken[i] = 0;
    // A small PNG written in memory stands for a picture with no EXIF thumbnail, the "C" case.
    QImage plain(64, 48, QImage::Format_RGB32);
    plain.fill(QColor(20, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(plain.save(&buffer, "PNG"));

    // The card image is built in memory, then written to image_ for every test that calls
    // searched().
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    // name11 is the 11-character FAT short name: 8 name characters and 3 extension characters,
    // padded with spaces.
    struct File {
        const char* name11;
        QByteArray bytes;
        std::uint32_t cluster;
    };
    // Each file gets its own starting cluster, and its bytes are written from that cluster's
    // offset.
    const File files[] = {
        {"PLAIN   PNG", png, 20}, {"BROKEN  JPG", broken, 40}, {"CAMERA  JPG", camera_, 60}};
    std::uint32_t index = 0;
    for (const File& f : files) {
        // Each root entry is marked deleted with the archive attribute 0x20, so the files are
        // found only by the recovery search. The directory slot index advances by one per file.
        card.putRootEntry(index++,
                          FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                              f.name11, 0x20, f.cluster, static_cast<std::uint32_t>(f.bytes.size()))));
        card.putBytes(card.clusterOffset(f.cluster), bytesOf(f.bytes));
    }
    image_ = dir_.filePath(QStringLiteral("card.img"));
    QFile out(image_);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
}

// Opens image_, runs a fast search of every file type and returns the form on the results page. It
// calls qFatal rather than QVERIFY because QVERIFY can only return from a void function.
std::unique_ptr<TMainForm> ResultsGridTest::searched() {
    auto form = std::make_unique<TMainForm>();
    // The filter rejects every device name, so no real drive of the test machine enters the device
    // list.
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(image_))
        qFatal("image not opened");
    // Shown before the search, as a user sees it: the first showing applies the stored settings.
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    for (QCheckBox* box : form->TypeCheckBoxes())
        box->setChecked(true);
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(true);
    form->RadioButtonFullScan->setChecked(false);
    // Starting from the options page, one Next click runs the search and should move to the
    // results page.
    form->ShowPage(kPageOptions);
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void ResultsGridTest::cellsByThumbnail_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("exif");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("camera photo: its thumbnail") << QStringLiteral("CAMERA") << true << QChar('A') << false;
    QTest::newRow("broken thumbnail: placeholder, B")
        << QStringLiteral("BROKEN") << true << QChar('B') << true;
    QTest::newRow("no thumbnail: placeholder, C") << QStringLiteral("PLAIN") << false << QChar('C') << true;
}

void ResultsGridTest::cellsByThumbnail() {
    QFETCH(QString, extension);
    QFETCH(bool, exif);
    QFETCH(QChar, key);
    QFETCH(bool, placeholder);
    ScriptedAnswers script;
    auto form = searched();
    QCOMPARE(form->catalogue.FileCount, 3);
    QVERIFY(form->IconsViewActive());
    QCOMPARE(form->BrowserSlides->ImageCount(), 3);
    int row = -1;
    // On a deleted FAT entry the first name character is overwritten, so names are compared from
    // the second character. "CAMERA" matches a recovered name such as "?AMERA.JPG". If several
    // rows match, the last one wins.
    for (int r = 0; r < form->catalogue.FileTable.size(); ++r)
        if (form->catalogue.FileTable[r][1].mid(1).startsWith(extension.mid(1)))
            row = r;
    QVERIFY2(row >= 0, qPrintable(extension));
    // Column 0 of a table row holds the index into FileItems. Column 4 begins with the sort key
    // letter checked next.
    const Restoring& e = form->catalogue.FileItems[form->catalogue.FileTable[row][0].toInt()];
    QCOMPARE(e.IsEXIF, exif);
    QCOMPARE(form->catalogue.FileTable[row][4].at(0), key);
    QCOMPARE(form->BrowserSlides->BottomText(row), e.FileName);
    const QSize stored(form->BrowserSlides->ImageWidth(row), form->BrowserSlides->ImageHeight(row));
    // Placeholder cells store the inner cell size. Real thumbnails store their own size, or, when
    // too large, the size scaled to fit the cell with the aspect ratio kept.
    if (placeholder) {
        QCOMPARE(stored, kPlaceholder);
    } else {
        const QImage thumb = QImage::fromData(e.ThumbPointer, e.ThumbSize);
        QVERIFY(!thumb.isNull());
        const bool fits = thumb.width() <= BrowserSlidesView::kCellWidth &&
                          thumb.height() <= BrowserSlidesView::kCellHeight;
        QCOMPARE(stored, fits ? thumb.size()
                              : thumb.size().scaled(BrowserSlidesView::kCellWidth,
                                                    BrowserSlidesView::kCellHeight, Qt::KeepAspectRatio));
        QVERIFY(stored != kPlaceholder);
        // Drawn: the middle of the cell shows the middle of the thumbnail.
        const QImage shot = form->BrowserSlides->viewport()->grab().toImage();
        // The centre is in viewport coordinates: the vertical scroll offset ViewY is subtracted
        // from the cell's grid position.
        const QPoint centre(form->BrowserSlides->ImageX(row) + BrowserSlidesView::kCellWidth / 2,
                            form->BrowserSlides->ImageY(row) - form->BrowserSlides->ViewY() +
                                BrowserSlidesView::kCellHeight / 2);
        QVERIFY(form->BrowserSlides->DecodeCount() >= 1);
        const QColor want = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
        const QColor got = shot.pixelColor(centre);
        // The summed channel difference may be up to 60, which allows for scaling and smoothing
        // when the cell is drawn.
        QVERIFY2(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                         std::abs(want.blue() - got.blue()) <
                     60,
                 qPrintable(QStringLiteral("%1 drawn for %2").arg(got.name(), want.name())));
        // ... and it is not the placeholder's white.
        QVERIFY(want != QColor(Qt::white));
    }
}

void ResultsGridTest::adaptiveOrderPutsThumbnailsFirst() {
    ScriptedAnswers script;
    auto form = searched();
    // Adaptive order, with direction 0, sorts rows by the key letter: thumbnail first (A), then
    // broken (B), then none (C).
    QVERIFY(form->PItem_ByAdaptive->isChecked());
    QCOMPARE(form->DirectionIndex, 0);
    QString keys;
    for (const FileRow& row : form->catalogue.FileTable)
        keys += row[4].at(0);
    QCOMPARE(keys, QStringLiteral("ABC"));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(form->BrowserSlides->BottomText(r), form->catalogue.FileTable[r][1]);
    // Flipping the direction reverses the table to CBA. The grid must be rebuilt in the same
    // order, as the BottomText check below shows.
    form->ButtonDirectionClick();
    keys.clear();
    for (const FileRow& row : form->catalogue.FileTable)
        keys += row[4].at(0);
    QCOMPARE(keys, QStringLiteral("CBA"));
    // The grid follows the table: the camera thumbnail moved to the last cell.
    QVERIFY(form->BrowserSlides->ImageWidth(2) * 1000 + form->BrowserSlides->ImageHeight(2) !=
            kPlaceholder.width() * 1000 + kPlaceholder.height());
    for (int r = 0; r < 3; ++r)
        QCOMPARE(form->BrowserSlides->BottomText(r), form->catalogue.FileTable[r][1]);
}

void ResultsGridTest::overlayMouse_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("cell");  // the cell the point is in, -1 for none
    QTest::addColumn<bool>("toggles");
    QTest::addColumn<bool>("hand");
    QTest::newRow("inside the square of a thumbnail") << QStringLiteral("check") << 0 << true << true;
    QTest::newRow("inside the square of a placeholder") << QStringLiteral("check") << 2 << true << true;
    QTest::newRow("square's top left corner") << QStringLiteral("corner") << 1 << true << true;
    QTest::newRow("just left of the square") << QStringLiteral("left") << 0 << false << false;
    QTest::newRow("on the picture away from the square") << QStringLiteral("picture") << 1 << false << false;
    QTest::newRow("empty grid space") << QStringLiteral("empty") << -1 << false << false;
}

void ResultsGridTest::overlayMouse() {
    QFETCH(QString, where);
    QFETCH(int, cell);
    QFETCH(bool, toggles);
    QFETCH(bool, hand);
    ScriptedAnswers script;
    auto form = searched();
    BrowserSlidesView* grid = form->BrowserSlides;
    // At least two columns keep cells 0 and 1 in one row. The "empty" case also needs a fourth
    // column to be free.
    QVERIFY(grid->Columns() >= 2);
    // For "empty", the point is placed where a fourth cell would go. ImageX/ImageY give that
    // position, and checkLeft reads its size values.
    const int r = cell >= 0 ? cell : grid->ImageCount();  // the first free position for "empty"
    // Worked example for checkLeft: a stored 160x120 picture gives m = 160, l = 160 + 10/3 - 10 -
    // 40 = 113, plus (135 - 120)/2 = 7, so the square starts 120 pixels into the cell.
    const int l = checkLeft(grid->ImageWidth(r), grid->ImageHeight(r));
    QPoint p(grid->ImageX(r) - grid->ViewX(), grid->ImageY(r) - grid->ViewY());
    if (where == QLatin1String("check"))
        p += QPoint(l + 12, 135 - 48);
    else if (where == QLatin1String("corner"))
        p += QPoint(l, 135 - 60);
    else if (where == QLatin1String("left"))
        p += QPoint(l - 1, 135 - 48);
    else
        p += QPoint(20, 20);
    // If the grid wraps the fourth position onto a real cell, the "empty" row cannot be tested and
    // is skipped rather than failed.
    if (where == QLatin1String("empty") && grid->ImageAt(p) >= 0)
        QSKIP("the grid is too narrow to leave empty space in the first row");
    QCOMPARE(grid->ImageAt(p), cell);

    // A first selection elsewhere, so that a click on empty space has one to clear.
    grid->SetSelected(1);
    form->ButtonPreview->setEnabled(true);
    const int entry = cell >= 0 ? form->catalogue.FileTable[cell][0].toInt() : -1;
    const bool markBefore = entry >= 0 && form->catalogue.FileItems[entry].Restore;
    // The cursor shape is checked after a move with no click. The hand appears only over a check
    // square.
    QTest::mouseMove(grid->viewport(), p);
    QCOMPARE(grid->viewport()->cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, p);
    QCOMPARE(grid->SelectedIndex(), cell);
    QCOMPARE(form->ButtonPreview->isEnabled(), cell >= 0);
    if (entry >= 0) {
        QCOMPARE(form->catalogue.FileItems[entry].Restore, toggles ? !markBefore : markBefore);
        QCOMPARE(form->catalogue.CurrentItem, entry);
    }
    // Every found file starts marked for restore, so one toggle leaves 2 of 3 checked. The label
    // must show the same count.
    QCOMPARE(form->catalogue.CountChecked(), toggles ? 2 : 3);
    QCOMPARE(form->LabelSearchResult->text(),
             QStringLiteral("Найдено файлов: 3, выбрано: %1").arg(toggles ? 2 : 3));
    // A second click in the square gives the mark back.
    if (toggles) {
        // The click toggles the mark each time, so a second click restores both the entry's mark
        // and the total of 3.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(form->catalogue.FileItems[entry].Restore, markBefore);
        QCOMPARE(form->catalogue.CountChecked(), 3);
    }
}

void ResultsGridTest::gridBorder_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("scrollBar");
    QTest::addColumn<int>("border");
    // w = width - scroll bar - 4; n = w / 170 columns; the rest shared by n + 1 borders.
    QTest::newRow("four columns, 58 left over") << 762 << 20 << 11;
    QTest::newRow("exactly three columns") << 534 << 20 << 0;
    QTest::newRow("too narrow for one column") << 150 << 20 << 0;
    // 293 - 24 = 269, which fits 1 column, leaving 99. 99 / 2 = 49.
    QTest::newRow("one column, 99 left over") << 293 << 20 << 49;
}

void ResultsGridTest::gridBorder() {
    QFETCH(int, width);
    QFETCH(int, scrollBar);
    QFETCH(int, border);
    QCOMPARE(ThumbnailGridBorder(width, scrollBar), border);
}

// Long names on a card are outside input: "/" and ".." in them must not lead the restore out of the
// chosen folder.
void ResultsGridTest::craftedNamesRestoreInsideTheFolder() {
    ScriptedAnswers script;
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    const std::u16string names[] = {u"../../escape.jpg", u"..", u"a/b.jpg"};
    std::uint32_t index = 0;
    std::uint32_t cluster = 20;
    for (const auto& name : names) {
        // A long name takes several directory slots, so putNamedRootEntry returns the next free
        // index instead of index + 1.
        index = card.putNamedRootEntry(
            index, name,
            FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                "CRAFTED JPG", 0x20, cluster, static_cast<std::uint32_t>(camera_.size()))));
        // All three entries carry the camera photo's bytes at separate clusters, so each restored
        // file can be compared with camera_.
        card.putBytes(card.clusterOffset(cluster), bytesOf(camera_));
        cluster += 20;
    }
    const QString image = dir_.filePath(QStringLiteral("crafted.img"));
    QFile out(image);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    out.close();

    // searched() always opens image_, so the crafted image is swapped in for the call and the
    // shared image is put back for later tests.
    const QString saved = image_;
    image_ = image;
    auto form = searched();
    image_ = saved;
    QCOMPARE(form->catalogue.FileCount, 3);

    QTemporaryDir outer;
    // The target sits two levels down in a fresh temporary folder, so a name climbing out with
    // ".." would land in a or a/b and still be seen by the scan below.
    const QString target = outer.path() + QStringLiteral("/a/b/chosen");
    QVERIFY(QDir().mkpath(target));
    // The first hook answers the folder-choice dialog with target. Clearing the hooks afterwards
    // keeps later tests from reusing this answer.
    SetDialogHooks({[&](const QString&) { return target; }, {}, {}, {}});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    SetDialogHooks({});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));

    QStringList everything;
    QDirIterator it(outer.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        everything << QDir(outer.path()).relativeFilePath(it.next());
    everything.sort();
    const QString day = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    const QString inside = QStringLiteral("a/b/chosen/") + day + QLatin1Char('/');
    int files = 0;
    for (const QString& path : everything) {
        const bool folder = QFileInfo(outer.filePath(path)).isDir();
        // Only the ancestors a and a/b, or paths under a/b/chosen, may exist. Anything else means
        // a name led the restore outside the chosen folder.
        QVERIFY2(QStringLiteral("a/b/chosen/").startsWith(path + QLatin1Char('/')) ||
                     path.startsWith(QStringLiteral("a/b/chosen")),
                 qPrintable(QStringLiteral("created outside the chosen folder: ") + path));
        if (!folder) {
            // Restored files must sit directly in the folder named after today's date in ddMMyyyy
            // form, with no subfolder taken from "a/b.jpg".
            QVERIFY2(path.startsWith(inside) && !path.mid(inside.size()).contains(QLatin1Char('/')),
                     qPrintable(path));
            QCOMPARE(readAll(outer.filePath(path)), camera_);
            ++files;
        }
    }
    // Exactly three files must appear, so none of the crafted names is dropped, even "..".
    QCOMPARE(files, 3);
}

// The grid decodes thumbnails lazily from bytes inside the engine session: once the drive page closes
// the session, neither the grid, the list nor the catalogue may still point there (the sanitizer build
// runs this too).
void ResultsGridTest::viewsLetGoOfAClosedSession() {
    ScriptedAnswers script;
    auto form = searched();
    QVERIFY(form->BrowserSlides->ImageCount() > 0);
    // Visiting the table view fills the list, so the list also holds rows that must be dropped
    // when the session closes.
    form->PItem_TableClick();
    QVERIFY(form->ListViewFiles->topLevelItemCount() > 0);
    form->PItem_IconsClick();
    // Going from the welcome page to drive selection closes the search session. After that, every
    // view and the catalogue must be empty.
    form->ShowPage(kPageWelcome);
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectDrive));
    QVERIFY(form->search.SessionHandle == nullptr);
    QCOMPARE(form->BrowserSlides->ImageCount(), 0);
    QCOMPARE(form->ListViewFiles->topLevelItemCount(), 0);
    QCOMPARE(form->catalogue.FileCount, 0);
    QVERIFY(form->catalogue.FileItems.isEmpty());
    QVERIFY(form->catalogue.FileTable.isEmpty());
    // Drawing every view again touches nothing of the closed session.
    form->ShowPage(kPageResults);
    // Redrawing after the close must not reach the closed session. In a sanitizer build, a pointer
    // left into the session would fail here.
    form->RedrawingBrowserItems();
    QVERIFY(!form->BrowserSlides->grab().isNull());
    form->PItem_ListClick();
    QCOMPARE(form->ListViewFiles->topLevelItemCount(), 0);
    QVERIFY(!form->grab().isNull());
}

QTEST_MAIN(ResultsGridTest)
#include "results_grid_test.moc"
