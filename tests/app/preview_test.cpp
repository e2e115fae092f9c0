// The preview window over a crafted card of five deleted files: moving through the results with the
// buttons and the keys (quick presses too), the mark, the picture at its size or fitted, the camera
// data, saving one file, and the states where nothing can be shown; over cards of raws cut short, and
// of names and folders that the labels must show as they are.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <mutex>

#include "app/resources/texts.h"
#include "app/shell/browser_slides.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/preview_form.h"
#include "app_test_support.h"
#include "picture_fixtures.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;
using quorvel::test::readAll;
using quorvel::test::ScriptedAnswers;
using quorvel::test::unpack;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

// The enumerators are stored as int in the data tables and cast back with View(view), so their
// order is the value each data row carries.
enum View { kList, kTable, kIcons };

// Copies the bytes into the vector type that FatImageBuilder::putBytes takes.
std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
    return {a.begin(), a.end()};
}

// Encodes the picture into an in-memory buffer in the given Qt image format; a failed encoding
// ends the run, so a card never gets an empty fixture by accident.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("could not encode a %s picture", format);
    return bytes;
}

// A picture whose four quarters have their own colours, so that a turned or mirrored copy is told apart.
QImage quarters(int w, int h) {
    // Format_RGB32 has no alpha. For 200 × 100 the top left 100 × 50 pixels are red, the bottom
    // left green, the top right blue and the bottom right near white; the red corner is what later
    // checks sample.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           (x < w / 2 ? (y < h / 2 ? qRgb(220, 30, 30) : qRgb(30, 200, 30))
                                      : (y < h / 2 ? qRgb(30, 30, 220) : qRgb(240, 240, 240))));
    return image;
}

// Switches the results view through the same handlers the form's view menu items call.
void showView(TMainForm& form, View view) {
    if (view == kList)
        form.PItem_ListClick();
    else if (view == kTable)
        form.PItem_TableClick();
    else
        form.PItem_IconsClick();
}

// Selects display row `row` in the active view, as a click there does.
void selectRow(TMainForm& form, int row) {
    // Sets both the widget's selection and the catalogue's current item, so that the view and
    // catalogue.CurrentItem agree before a preview is built from them.
    if (form.IconsViewActive())
        form.BrowserSlides->SetSelected(row);
    else
        form.ListViewFiles->setCurrentItem(form.ListViewFiles->topLevelItem(row));
    form.catalogue.SetCurrentItemFromRow(row);
}

// Column 0 of each FileTable row holds an index into FileItems; the rows are searched in order and
// the first match wins. qFatal ends the run when no row matches, so the return after it only
// satisfies the function's type.
int rowNamed(TMainForm& form, const QString& name) {
    for (int row = 0; row < form.catalogue.FileTable.size(); ++row)
        if (form.catalogue.FileItems[form.catalogue.FileTable[row][0].toInt()].FileName == name)
            return row;
    qFatal("no row %s", qPrintable(name));
    return -1;
}

// Follows catalogue.CurrentItem, an index into FileItems, not a display row.
QString currentName(TMainForm& form) {
    return form.catalogue.FileItems[form.catalogue.CurrentItem].FileName;
}

// The preview's copies left in the working folder (named after the entries they copy); there must be
// none. The grid's own picture worker keeps its short-lived copies there too, under names of its own.
QStringList leftovers(const QString& folder, const TMainForm& form) {
    // Walks the folder and its subfolders, hidden files included, and keeps every file whose name
    // ends with an entry's name; a file matching two entries is listed twice, which does not
    // matter because callers only test for an empty list.
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        for (const Restoring& entry : form.catalogue.FileItems)
            if (QFileInfo(file).fileName().endsWith(entry.FileName))
                files << file;
    }
    return files;
}

// One file of a crafted card: its short name, its bytes and its first cluster.
struct CardFile {
    // The 11-character short name, 8 for the name and 3 for the extension, padded with spaces:
    // "BIG     JPG" is BIG.JPG. Once the entry is deleted the results show its first letter as
    // '_', so it is looked up as "_IG.JPG".
    const char* name11;
    QByteArray bytes;
    // The data is written from this cluster onward; the next file's first cluster must lie beyond
    // its end.
    std::uint32_t cluster;
};

// Writes the whole built image; a file that cannot be opened or a short write ends the run.
void writeImage(const QString& path, const FatImageBuilder& card) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(card.bytes().data()),
                  static_cast<qint64>(card.bytes().size())) != static_cast<qint64>(card.bytes().size()))
        qFatal("cannot write %s", qPrintable(path));
}

// A FAT16 card of 4 MiB with 512-byte clusters whose root holds `files`, deleted, each in
// consecutive clusters from its first.
void writeCard(const QString& path, const std::vector<CardFile>& files) {
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    // Root directory slots are filled in the order of `files`, starting at slot 0.
    std::uint32_t index = 0;
    for (const CardFile& f : files) {
        // Attribute 0x20 is the archive bit; the recorded size is the exact byte count, which is
        // all the search has to bound the data, since no chain is set for these files.
        card.putRootEntry(index++,
                          FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                              f.name11, 0x20, f.cluster, static_cast<std::uint32_t>(f.bytes.size()))));
        // The contents go at the byte offset of the first cluster, contiguous from there.
        card.putBytes(card.clusterOffset(f.cluster), bytesOf(f.bytes));
    }
    writeImage(path, card);
}

}  // namespace

// QtTest runs the private slots in declaration order, calling each `_data` slot first to build the
// rows of its test. The fields live for the whole run, so images built by one test stay on disk
// for the next.
class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void navigationWrapsAround_data();
    void navigationWrapsAround();
    void opensFromEveryView_data();
    void opensFromEveryView();
    void uncheckingLowersTheCounterAtOnce_data();
    void uncheckingLowersTheCounterAtOnce();
    void pictureAtItsSizeOrFitted_data();
    void pictureAtItsSizeOrFitted();
    void cameraDataInTheUsersLocale();
    void notAPicture();
    void notAvailableWhenTheCopyCannotBeMade();
    void savesUnderTheChosenName_data();
    void savesUnderTheChosenName();
    void fullAnalysisFileHasNoFolder();
    void overwrittenFileShowsThirtyPercent();
    void cameraRawThumbnail_data();
    void cameraRawThumbnail();
    void damagedRawShowsItsPreview_data();
    void damagedRawShowsItsPreview();
    void quickKeyPressesEachMoveOneStep();
    void longPathIsElided();
    void namesFromTheDiskShowLiterally();
    void wordings_data();
    void wordings();
    void copyStaysInTheWorkingFolder_data();
    void copyStaysInTheWorkingFolder();

private:
    // Opens a card image (the main one when `image` is empty), runs a quick or full search and
    // returns the form on its results page.
    std::unique_ptr<TMainForm> searched(bool full = false, const QString& image = {});
    // A card of deleted files in two live folders with long names, made once.
    QString namedCard();
    // Holds every card image and the working folder until the run ends.
    QTemporaryDir dir_;
    // Path of the five-file card that initTestCase builds.
    QString image_;
    // The working folder each searched form gets as AppFolder; the preview's copies go under it,
    // and leftovers() checks it afterwards.
    QString work_;
    // Bytes of the camera fixture, kept to compare saved copies and the shown size.
    QByteArray camera_;
};

void PreviewTest::initTestCase() {
    // Test mode points QStandardPaths at test locations, away from the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    // Russian formatting is what gives the decimal commas expected below, as in "1/250,0" and
    // "35,0".
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    camera_ = readAll(kFixtures + QStringLiteral("/pictures/info_camera_ii.jpg"));
    QVERIFY(!camera_.isEmpty());
    // Filled with alpha 100 so the PNG case can check that the shown picture keeps the alpha.
    QImage logo(120, 80, QImage::Format_ARGB32);
    logo.fill(qRgba(10, 90, 200, 100));

    // NOTPIC is 3000 'x' bytes: named as a JPEG but not decodable, for the "cannot show" panel.
    const std::vector<CardFile> files = {
        {"BIG     JPG", encoded(quarters(1600, 700), "JPG"), 20},
        {"SMALL   JPG", encoded(quarters(200, 100), "JPG"), 1500},
        {"IMG_0001JPG", camera_, 1800},
        {"LOGO    PNG", encoded(logo, "PNG"), 2000},
        {"NOTPIC  JPG", QByteArray(3000, 'x'), 2200},
    };
    // Bounds each file at 1200 clusters of 512 bytes (614400 bytes).
    for (const CardFile& f : files)
        QVERIFY(f.bytes.size() < 1200 * 512);
    image_ = dir_.filePath(QStringLiteral("card.img"));
    writeCard(image_, files);
    // The folder is not created here; the trailing slash matters because the path is handed to the
    // form as a folder prefix.
    work_ = dir_.filePath(QStringLiteral("work/"));
}

std::unique_ptr<TMainForm> PreviewTest::searched(bool full, const QString& image) {
    auto form = std::make_unique<TMainForm>();
    // The filter answers false for every device name, so no real drive is offered alongside the
    // opened image.
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(image.isEmpty() ? image_ : image))
        qFatal("image not opened");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    // Set after opening the image and before the search, so any copies the form makes go under the
    // run's temporary folder.
    form->AppFolder = work_;
    // Every file type checked, the first size choice and exactly one of the two scan kinds; the
    // search then finds every crafted file.
    for (QCheckBox* box : form->TypeCheckBoxes())
        box->setChecked(true);
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(!full);
    form->RadioButtonFullScan->setChecked(full);
    // The check right after relies on ButtonNextClick having run the search and reached the
    // results page by the time it returns.
    form->ShowPage(kPageOptions);
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void PreviewTest::navigationWrapsAround_data() {
    QTest::addColumn<int>("view");
    // Each row combines a results view with one way of moving; the keys rows also check that A and
    // D work like the arrows.
    QTest::addColumn<int>("way");  // 0 buttons, 1 arrow keys, 2 the keys A and D
    QTest::newRow("thumbnails, buttons") << int(kIcons) << 0;
    QTest::newRow("thumbnails, arrows") << int(kIcons) << 1;
    QTest::newRow("list, A and D") << int(kList) << 2;
    QTest::newRow("table, arrows") << int(kTable) << 1;
}

// Starts on the fifth of five rows so that "next" wraps to the first and "previous" wraps back: 5
// → 1 → 5 → 4. SelectedPosition is zero-based while the label counts from 1.
void PreviewTest::navigationWrapsAround() {
    QFETCH(int, view);
    QFETCH(int, way);
    ScriptedAnswers script;
    auto form = searched();
    // Five entries, one for each deleted file written by initTestCase.
    QCOMPARE(form->catalogue.FileCount, 5);
    showView(*form, View(view));
    selectRow(*form, 4);
    const QString fifth = currentName(*form);
    // The first display row's entry, found through FileTable's index column.
    const QString first = form->catalogue.FileItems[form->catalogue.FileTable[0][0].toInt()].FileName;

    // The preview is built on the form, shown, and then told to load the form's current entry.
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QCOMPARE(preview.LabelNumberImage->text(), QStringLiteral("5 из 5"));
    // The keys reach the window whichever of its controls has the focus.
    preview.CheckBoxRestore->setFocus();
    // way 0 clicks the window's buttons, way 1 presses Right or Left, way 2 presses D or A; keys
    // go to the focused check box.
    auto next = [&] {
        if (way == 0)
            QTest::mouseClick(preview.ButtonNextImage, Qt::LeftButton);
        else
            QTest::keyClick(preview.CheckBoxRestore, way == 1 ? Qt::Key_Right : Qt::Key_D);
    };
    auto previous = [&] {
        if (way == 0)
            QTest::mouseClick(preview.ButtonPreviousImage, Qt::LeftButton);
        else
            QTest::keyClick(preview.CheckBoxRestore, way == 1 ? Qt::Key_Left : Qt::Key_A);
    };

    next();
    QCOMPARE(preview.LabelNumberImage->text(), QStringLiteral("1 из 5"));
    QCOMPARE(currentName(*form), first);
    QCOMPARE(preview.SelectedPosition(), 0);
    QCOMPARE(preview.LabelFileName->text(), first);
    previous();
    QCOMPARE(preview.LabelNumberImage->text(), QStringLiteral("5 из 5"));
    QCOMPARE(currentName(*form), fifth);
    previous();
    QCOMPARE(preview.LabelNumberImage->text(), QStringLiteral("4 из 5"));
    QCOMPARE(preview.SelectedPosition(), 3);
    // The check box only reflects the entry: walking never changes a mark.
    QCOMPARE(form->catalogue.CountChecked(), 5);
    // On failure the message lists the copies that were left behind.
    QVERIFY2(leftovers(work_, *form).isEmpty(), qPrintable(leftovers(work_, *form).join(u' ')));
}

void PreviewTest::opensFromEveryView_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("thumbnails, button") << int(kIcons) << false;
    QTest::newRow("thumbnails, double click") << int(kIcons) << true;
    QTest::newRow("list, button") << int(kList) << false;
    QTest::newRow("table, double click") << int(kTable) << true;
}

// ButtonPreview is visible but disabled until a row is clicked. The preview then opens modally, so
// the click blocks until it closes. A 20 ms timer polls the active modal widget, waits while it is
// still Busy loading, reads its labels and closes it. Afterwards the form must hold no FormPreview
// and the working folder must be empty.
void PreviewTest::opensFromEveryView() {
    QFETCH(int, view);
    QFETCH(bool, doubleClick);
    ScriptedAnswers script;
    auto form = searched();
    QVERIFY(form->ButtonPreview->isVisible());
    QVERIFY(!form->ButtonPreview->isEnabled());
    showView(*form, View(view));
    const int row = rowNamed(*form, QStringLiteral("_MALL.JPG"));
    QString shown;
    QString number;
    bool modal = false;
    // The window fills itself before it is shown modally; it is looked for until it is there.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* preview = qobject_cast<TFormPreview*>(QApplication::activeModalWidget());
        if (!preview || preview->Busy())
            return;
        closer.stop();
        modal = preview->isModal();
        shown = preview->LabelFileName->text();
        number = preview->LabelNumberImage->text();
        preview->ButtonCloseClick();
    });
    closer.start(20);
    // ImageX and ImageY give a thumbnail's place in content coordinates; subtracting the scroll
    // position gives viewport coordinates. The offset of 60 and 40 lands inside the thumbnail
    // rather than on its edge.
    if (View(view) == kIcons) {
        BrowserSlidesView* grid = form->BrowserSlides;
        const QPoint at =
            QPoint(grid->ImageX(row) + 60, grid->ImageY(row) + 40) - QPoint(grid->ViewX(), grid->ViewY());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(form->ButtonPreview->isEnabled());
        if (doubleClick)
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(form->ButtonPreview, Qt::LeftButton);
    } else {
        QTreeWidgetItem* item = form->ListViewFiles->topLevelItem(row);
        // The click point is 30 pixels right of the row's centre.
        const QPoint at = form->ListViewFiles->visualItemRect(item).center() + QPoint(30, 0);
        QTest::mouseClick(form->ListViewFiles->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(form->ButtonPreview->isEnabled());
        if (doubleClick)
            QTest::mouseDClick(form->ListViewFiles->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(form->ButtonPreview, Qt::LeftButton);
    }
    QVERIFY(modal);
    QCOMPARE(shown, QStringLiteral("_MALL.JPG"));
    // The number counts display rows from 1, so row 1 shows "2 из 5".
    QCOMPARE(number, QStringLiteral("%1 из 5").arg(row + 1));
    QVERIFY(!form->FormPreview);
    QVERIFY(leftovers(work_, *form).isEmpty());
}

void PreviewTest::uncheckingLowersTheCounterAtOnce_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("thumbnails") << int(kIcons);
    QTest::newRow("list") << int(kList);
}

// The results label shows found and checked counts. Both start at 5; unchecking in the preview
// must drop the checked count to 4 at once, mirror the mark in the list's row, and a Space press
// must bring it back to 5.
void PreviewTest::uncheckingLowersTheCounterAtOnce() {
    QFETCH(int, view);
    ScriptedAnswers script;
    auto form = searched();
    showView(*form, View(view));
    selectRow(*form, 2);
    const int entry = form->catalogue.CurrentItem;
    QCOMPARE(form->LabelSearchResult->text(), text::tr(text::kFoundChecked).arg(5).arg(5));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QVERIFY(preview.CheckBoxRestore->isChecked());
    // The click is 8 pixels from the check box's left edge, at half its height.
    QTest::mouseClick(preview.CheckBoxRestore, Qt::LeftButton, {},
                      QPoint(8, preview.CheckBoxRestore->height() / 2));
    QVERIFY(!preview.CheckBoxRestore->isChecked());
    QVERIFY(!form->catalogue.FileItems[entry].Restore);
    QCOMPARE(form->LabelSearchResult->text(), text::tr(text::kFoundChecked).arg(5).arg(4));
    if (View(view) == kList)
        QCOMPARE(form->ListViewFiles->topLevelItem(2)->checkState(0), Qt::Unchecked);
    // Walking away and back shows the entry's own mark.
    preview.PreviewNext();
    QVERIFY(preview.CheckBoxRestore->isChecked());
    preview.PreviewPrevious();
    QVERIFY(!preview.CheckBoxRestore->isChecked());
    QTest::keyClick(preview.CheckBoxRestore, Qt::Key_Space);
    QVERIFY(form->catalogue.FileItems[entry].Restore);
    QCOMPARE(form->LabelSearchResult->text(), text::tr(text::kFoundChecked).arg(5).arg(5));
}

void PreviewTest::pictureAtItsSizeOrFitted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stretched");
    // drawn is the expected size of the drawn rectangle; its width may differ by one pixel for
    // rounding, its height must match exactly.
    QTest::addColumn<QSize>("drawn");
    // 1600 × 700 fitted into 792 × 330: the height decides.
    QTest::newRow("larger than the area: fitted") << QStringLiteral("_IG.JPG") << true << QSize(754, 330);
    QTest::newRow("smaller: its own size") << QStringLiteral("_MALL.JPG") << false << QSize(200, 100);
    QTest::newRow("PNG keeps its alpha") << QStringLiteral("_OGO.PNG") << false << QSize(120, 80);
}

// Stretch says whether the picture was scaled; PictureRect must sit inside the area and be
// centred, with integer halving of the spare width and height.
void PreviewTest::pictureAtItsSizeOrFitted() {
    QFETCH(QString, name);
    QFETCH(bool, stretched);
    QFETCH(QSize, drawn);
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, rowNamed(*form, name));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QVERIFY(!preview.PanelNotImage->isVisible());
    QVERIFY(preview.ButtonRestore->isVisible());
    QCOMPARE(preview.ImagePreview->Stretch, stretched);
    const QRect rect = preview.ImagePreview->PictureRect();
    QVERIFY(std::abs(rect.width() - drawn.width()) <= 1);
    QCOMPARE(rect.height(), drawn.height());
    QVERIFY(preview.ImagePreview->rect().contains(rect));
    QCOMPARE(rect.left(), (preview.ImagePreview->width() - rect.width()) / 2);
    QCOMPARE(rect.top(), (preview.ImagePreview->height() - rect.height()) / 2);
    // Pixel (5, 5) of the PNG keeps the alpha 100 of the logo's fill, while a JPEG has none and
    // reads as fully opaque, 255.
    if (name.endsWith(QLatin1String("PNG")))
        QCOMPARE(qAlpha(preview.ImagePreview->Picture.pixel(5, 5)), 100);
    else
        QCOMPARE(qAlpha(preview.ImagePreview->Picture.pixel(5, 5)), 255);
    // The mark panel lies on the picture area's bottom edge.
    QCOMPARE(preview.PanelRestore->geometry().bottom(), preview.ImagePreview->geometry().bottom());
    // The same text RecoveryEstimateText gives for code 1 in the wordings rows.
    QCOMPARE(preview.LabelRecovery->text(), QStringLiteral("95%"));
    QVERIFY(leftovers(work_, *form).isEmpty());
}

// Loads the camera fixture, whose orientation turns the picture upright, and checks each camera
// label in the Russian formats. Moving on must hide the camera group, since the other four crafted
// files are Qt-encoded pictures, a PNG or plain bytes.
void PreviewTest::cameraDataInTheUsersLocale() {
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, rowNamed(*form, QStringLiteral("_MG_0001.JPG")));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    // Orientation 6: the 96 × 64 photo stands upright.
    QCOMPARE(preview.ImagePreview->Picture.size(), QSize(64, 96));
    QVERIFY(preview.GroupBoxImage->isVisible());
    QCOMPARE(preview.LabelCamera->text(), QStringLiteral("NTC-2000 Mark II"));
    QCOMPARE(preview.LabelDate->text(), QStringLiteral("2015:07:04 12:34:56"));
    QCOMPARE(preview.LabelExposure->text(), QStringLiteral("1/250,0"));
    QCOMPARE(preview.LabelDiaf->text(), QStringLiteral("f/2,8"));
    QCOMPARE(preview.LabelFocus->text(), QStringLiteral("35,0 мм."));
    // The size label uses the same formatter as the rest of the program, fed with the fixture's
    // byte count.
    QCOMPARE(preview.LabelSize->text(), FormatFileSize(camera_.size()));
    // A file without camera data hides the group.
    preview.PreviewNext();
    QVERIFY(!preview.GroupBoxImage->isVisible());
}

// 3000 bytes of 'x' cannot be decoded: the "not a picture" panel replaces the picture, the save
// button hides and the picture stays null, yet name and size are still filled in.
void PreviewTest::notAPicture() {
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, rowNamed(*form, QStringLiteral("_OTPIC.JPG")));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QVERIFY(preview.PanelNotImage->isVisible());
    QVERIFY(!preview.ButtonRestore->isVisible());
    QVERIFY(preview.ImagePreview->Picture.isNull());
    // The file's details are still there.
    QCOMPARE(preview.LabelFileName->text(), QStringLiteral("_OTPIC.JPG"));
    QCOMPARE(preview.LabelSize->text(), FormatFileSize(3000));
    // The panel's first QLabel child carries its caption, which is compared with a fixed text.
    auto* caption = preview.PanelNotImage->findChild<QLabel*>();
    QVERIFY(caption);
    QCOMPARE(caption->text(), QString::fromUtf16(u"Во") + QLatin1Char('c') +
                                  QString::fromUtf16(u"становить изображение не удалось"));
    QVERIFY(leftovers(work_, *form).isEmpty());
}

// When the copy cannot be written, nothing about the file can be read, so the panel is shown, the
// camera group hidden and each detail label shows the "no information" text.
void PreviewTest::notAvailableWhenTheCopyCannotBeMade() {
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, rowNamed(*form, QStringLiteral("_MALL.JPG")));
    // The working folder cannot be made: a file stands where it should be.
    QFile blocker(dir_.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file is the parent of the new working folder, so that folder cannot be created
    // under it.
    form->AppFolder = blocker.fileName() + QStringLiteral("/work/");
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QVERIFY(preview.PanelNotImage->isVisible());
    QVERIFY(!preview.ButtonRestore->isVisible());
    QVERIFY(!preview.GroupBoxImage->isVisible());
    for (QLabel* l : {preview.LabelFileName, preview.LabelFolder, preview.LabelSize, preview.LabelRecovery})
        QCOMPARE(l->text(), text::tr(text::kPreviewNoInfo));
}

void PreviewTest::savesUnderTheChosenName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The extension is added only when the typed name does not already end with it, compared case
    // by case.
    QTest::newRow("without extension") << QStringLiteral("holiday") << QStringLiteral("holiday.JPG");
    QTest::newRow("with it") << QStringLiteral("sea.JPG") << QStringLiteral("sea.JPG");
    // The comparison is exact: another case is not the extension.
    QTest::newRow("other case") << QStringLiteral("sea.jpg") << QStringLiteral("sea.jpg.JPG");
}

// A dialog hook stands in for the save dialog: it records the preset name and filter and returns a
// path in a temporary folder. Hooks are cleared right after the click so later tests get the
// default dialogs. Exactly one message must follow, the "saved" text with the written path.
void PreviewTest::savesUnderTheChosenName() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, rowNamed(*form, QStringLiteral("_MG_0001.JPG")));
    QTemporaryDir out;
    QString presetName, presetFilter;
    DialogHooks hooks;
    hooks.saveFile = [&](const QString& name, const QString& filter) {
        presetName = name;
        presetFilter = filter;
        return out.filePath(typed);
    };
    SetDialogHooks(hooks);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QTest::mouseClick(preview.ButtonRestore, Qt::LeftButton);
    SetDialogHooks({});
    QCOMPARE(presetName, QStringLiteral("_MG_0001.JPG"));
    QCOMPARE(presetFilter, QStringLiteral(".JPG (*.JPG)"));
    // The saved file must hold the recovered bytes unchanged.
    QCOMPARE(readAll(out.filePath(written)), camera_);
    QCOMPARE(script.asked, QStringList{text::tr(text::kPreviewSaved) + out.filePath(written)});
}

// A full scan finds files by content rather than from directory entries, so the first row has no
// folder, shows the "no folder" text and a 100% estimate, the text of code 4.
void PreviewTest::fullAnalysisFileHasNoFolder() {
    ScriptedAnswers script;
    auto form = searched(true);
    QVERIFY(form->catalogue.FileCount >= 3);
    selectRow(*form, 0);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QCOMPARE(preview.LabelFolder->text(), text::tr(text::kPreviewNoFolder));
    QVERIFY(!preview.PanelNotImage->isVisible());
    QCOMPARE(preview.LabelRecovery->text(), QStringLiteral("100%"));
}

void PreviewTest::overwrittenFileShowsThirtyPercent() {
    ScriptedAnswers script;
    // The packed FAT32 fixture is unpacked into the run's folder before it is opened.
    const QString fat32 = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
    auto form = searched(false, fat32);
    int row = -1;
    // Keeps the last display row whose entry has recoverability code 3, the one the label shows as
    // 30%.
    for (int r = 0; r < form->catalogue.FileTable.size(); ++r)
        if (form->catalogue.FileItems[form->catalogue.FileTable[r][0].toInt()].Recoverability == 3)
            row = r;
    QVERIFY(row >= 0);
    selectRow(*form, row);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QCOMPARE(preview.LabelRecovery->text(), QStringLiteral("30%"));
    // A quick search's path, with this system's separators.
    QCOMPARE(preview.LabelFolder->text(), QStringLiteral("/Фото/2015"));
}

void PreviewTest::cameraRawThumbnail_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("shown");  // empty: the panel instead of a picture
    QTest::newRow("bitmap thumbnail") << QStringLiteral("_GB.DNG") << QSize(160, 120);
    QTest::newRow("JPEG thumbnail") << QStringLiteral("_PEG.DNG") << QSize(96, 64);
    QTest::newRow("no thumbnail") << QStringLiteral("_ONE.DNG") << QSize();
}

// Builds a card of three DNG files, each with a different kind of embedded thumbnail or none,
// rewriting it for every row. The bitmap and JPEG thumbnails must be shown at their own sizes;
// with none, the panel replaces the picture and the save button hides.
void PreviewTest::cameraRawThumbnail() {
    QFETCH(QString, name);
    QFETCH(QSize, shown);
    using quorvel::test::buildDng;
    using quorvel::test::DngThumbnail;
    // First clusters 20, 400 and 800 leave 380 clusters for each file, which the size check below
    // enforces.
    const std::vector<CardFile> files = {{"RGB     DNG", buildDng(DngThumbnail::Rgb), 20},
                                         {"JPEG    DNG", buildDng(DngThumbnail::Jpeg), 400},
                                         {"NONE    DNG", buildDng(DngThumbnail::None), 800}};
    for (const CardFile& f : files)
        QVERIFY(f.bytes.size() < 380 * 512);
    const QString image = dir_.filePath(QStringLiteral("raw.img"));
    writeCard(image, files);

    ScriptedAnswers script;
    auto form = searched(false, image);
    QCOMPARE(form->catalogue.FileCount, 3);
    selectRow(*form, rowNamed(*form, name));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    // An invalid QSize in the data stands for a null picture, whose size is 0 × 0.
    QCOMPARE(preview.ImagePreview->Picture.size(), shown.isValid() ? shown : QSize(0, 0));
    QCOMPARE(preview.PanelNotImage->isVisible(), !shown.isValid());
    QCOMPARE(preview.ButtonRestore->isVisible(), shown.isValid());
    if (shown.isValid()) {
        // The thumbnail's top left quarter is red.
        const QColor corner = preview.ImagePreview->Picture.pixelColor(10, 10);
        QVERIFY2(corner.red() > 180 && corner.green() < 80 && corner.blue() < 80, qPrintable(corner.name()));
    }
    QCOMPARE(preview.LabelFileName->text(), name);
    QVERIFY(leftovers(work_, *form).isEmpty());
}

void PreviewTest::damagedRawShowsItsPreview_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("shown");
    // Where the scene's red block is in the upright picture, as a fraction of its width and height.
    QTest::addColumn<QPointF>("red");
    QTest::newRow("NEF cut short, orientation 6")
        << QStringLiteral("_IKONCUT.NEF") << QSize(106, 160) << QPointF(0.92, 0.08);
    QTest::newRow("CR2 LibRaw cannot open, orientation 8")
        << QStringLiteral("_ANONCUT.CR2") << QSize(320, 480) << QPointF(0.08, 0.92);
    QTest::newRow("NEF with a bitmap, orientation 3")
        << QStringLiteral("_IKONBMP.NEF") << QSize(160, 106) << QPointF(0.92, 0.92);
    QTest::newRow("RAF cut short, orientation 6")
        << QStringLiteral("_UJICUT.RAF") << QSize(320, 480) << QPointF(0.92, 0.08);
}

// The card of four damaged raws is built only for the first row; later rows find it in the run's
// folder and reuse it. Each file's embedded preview must be shown upright, at its expected size
// and with its camera data.
void PreviewTest::damagedRawShowsItsPreview() {
    QFETCH(QString, name);
    QFETCH(QSize, shown);
    QFETCH(QPointF, red);
    const QString image = dir_.filePath(QStringLiteral("damaged-raws.img"));
    if (!QFileInfo::exists(image)) {
        auto fixture = [this](const char* name) {
            return readAll(unpack(dir_.path(), kFixtures + QStringLiteral("/raw/previews/") +
                                                   QLatin1String(name) + QStringLiteral(".xz")));
        };
        const std::vector<CardFile> files = {{"NIKONCUTNEF", fixture("nikon_cut.nef"), 20},
                                             {"CANONCUTCR2", fixture("canon_cut.cr2"), 400},
                                             {"NIKONBMPNEF", fixture("nikon_bitmap.nef"), 800},
                                             {"FUJICUT RAF", fixture("fujifilm_cut.raf"), 1200}};
        for (const CardFile& f : files)
            QVERIFY(!f.bytes.isEmpty() && f.bytes.size() < 380 * 512);
        writeCard(image, files);
    }

    ScriptedAnswers script;
    auto form = searched(false, image);
    QCOMPARE(form->catalogue.FileCount, 4);
    selectRow(*form, rowNamed(*form, name));
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    const QImage& picture = preview.ImagePreview->Picture;
    QCOMPARE(picture.size(), shown);
    // For the first NEF row, 0.92 × 106 = 97.52 and 0.08 × 160 = 12.8, so pixel (97, 12) is
    // sampled.
    const QRgb atRed = picture.pixel(int(red.x() * shown.width()), int(red.y() * shown.height()));
    QVERIFY2(qRed(atRed) > 150 && qGreen(atRed) < 90 && qBlue(atRed) < 90, qPrintable(QColor(atRed).name()));
    QVERIFY(!preview.PanelNotImage->isVisible());
    QVERIFY(preview.ButtonRestore->isVisible());
    QCOMPARE(preview.LabelFileName->text(), name);
    // The camera data come from the raw file itself, the RAF's from its JPEG's EXIF.
    QVERIFY(preview.GroupBoxImage->isVisible());
    // Only the RAF row checks camera name and aperture; the other rows check exposure and focal
    // length.
    if (name.endsWith(QLatin1String("RAF"))) {
        QCOMPARE(preview.LabelCamera->text(), QStringLiteral("X-T1"));
        QCOMPARE(preview.LabelExposure->text(), QStringLiteral("1/250,0"));
        QCOMPARE(preview.LabelDiaf->text(), QStringLiteral("f/5,6"));
        QCOMPARE(preview.LabelFocus->text(), QStringLiteral("35,0 мм."));
    } else {
        QCOMPARE(preview.LabelExposure->text(), QStringLiteral("1/125,0"));
        QCOMPARE(preview.LabelFocus->text(), QStringLiteral("50,0 мм."));
    }
    QCOMPARE(preview.LabelDate->text(), QStringLiteral("2015:07:04 12:34:56"));
    QVERIFY(leftovers(work_, *form).isEmpty());
}

// Each pair of quick presses must move exactly two steps, even while a load is in progress. From
// row 1: Right twice gives 3, Left twice gives 1, then Left twice wraps to 5 and stops on 4.
void PreviewTest::quickKeyPressesEachMoveOneStep() {
    ScriptedAnswers script;
    auto form = searched();
    selectRow(*form, 0);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QCOMPARE(preview.LabelNumberImage->text(), QStringLiteral("1 из 5"));
    for (const auto& [key, expected] : {std::pair{Qt::Key_Right, QStringLiteral("3 из 5")},
                                        std::pair{Qt::Key_Left, QStringLiteral("1 из 5")},
                                        std::pair{Qt::Key_Left, QStringLiteral("4 из 5")}}) {
        // The engine is slow: the picture of the first press is still loading when the second comes.
        std::unique_lock<std::mutex> engine(form->search.SessionLock);
        bool pressedWhileBusy = false;
        // Fires during the first press's handling: it records that the preview is busy and presses
        // the same key again.
        QTimer::singleShot(0, &preview, [&] {
            pressedWhileBusy = preview.Busy();
            QTest::keyClick(preview.CheckBoxRestore, key);
        });
        // Releases the lock through the unique_lock after 100 ms, so the lock's destructor at the
        // end of the iteration does not release it a second time.
        QTimer::singleShot(100, &preview, [&] { engine.unlock(); });
        // The checks that follow rely on this call returning only once both loads are over.
        QTest::keyClick(preview.CheckBoxRestore, key);
        QVERIFY(pressedWhileBusy);
        QVERIFY(!preview.Busy());
        QCOMPARE(preview.LabelNumberImage->text(), expected);
        // section takes the number before the first space, and SelectedPosition is one less than
        // it.
        QCOMPARE(preview.SelectedPosition() + 1, expected.section(QLatin1Char(' '), 0, 0).toInt());
    }
    QCOMPARE(preview.LabelFileName->text(), currentName(*form));
    QVERIFY(leftovers(work_, *form).isEmpty());
}

// The card is built on the first call and reused afterwards. Attributes 0x10 and 0x20 are the
// directory and archive bits. Each folder occupies one cluster with "." and ".." entries; a ".."
// pointing at cluster 0 means the root. The deleted file inside has the long name "<b>x.jpg" and a
// 64 × 48 JPEG at cluster 100.
QString PreviewTest::namedCard() {
    const QString image = dir_.filePath(QStringLiteral("named.img"));
    if (QFileInfo::exists(image))
        return image;
    // Two live folders, one in the other, with long names that hold letters outside the basic plane
    // (two UTF-16 units each) and letters made of a base and a combining mark; in the inner one the
    // deleted files.
    constexpr std::uint8_t kDirectory = 0x10;
    constexpr std::uint8_t kArchive = 0x20;
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    card.putNamedRootEntry(0, u"Отпуск на море 𝔄𝔅ℭ𝔇𝔈𝔉 и\u0306 фотографии второго дня",
                           FatImageBuilder::shortEntry("OTPUSK~1   ", kDirectory, 30, 0));
    card.setChain(30, 1);
    card.putEntry(30, 0, FatImageBuilder::shortEntry(".          ", kDirectory, 30, 0));
    card.putEntry(30, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 0, 0));
    card.putNamedEntry(30, 2, u"𝔐𝔞𝔶𝔞𝔨 й\u0306й\u0306й\u0306 вечер у маяка, снимки с камеры",
                       FatImageBuilder::shortEntry("MAYAK~1    ", kDirectory, 31, 0));
    card.setChain(31, 1);
    card.putEntry(31, 0, FatImageBuilder::shortEntry(".          ", kDirectory, 31, 0));
    card.putEntry(31, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 30, 0));
    const QByteArray jpeg = encoded(quarters(64, 48), "JPG");
    card.putNamedEntry(31, 2, u"<b>x.jpg",
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                           "_BX~1   JPG", kArchive, 100, static_cast<std::uint32_t>(jpeg.size()))));
    card.putBytes(card.clusterOffset(100), bytesOf(jpeg));
    writeImage(image, card);
    return image;
}

// The folder label is plain text. It must end in an ellipsis, keep a prefix of the whole path cut
// at a character boundary, fit its width and carry the whole path in its tool tip. Widening the
// parent by 200 pixels must show a longer prefix; QTRY_VERIFY waits for the new layout.
void PreviewTest::longPathIsElided() {
    ScriptedAnswers script;
    auto form = searched(false, namedCard());
    QCOMPARE(form->catalogue.FileCount, 1);
    selectRow(*form, 0);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    const QString whole = QString::fromUtf16(
        u"/Отпуск на море 𝔄𝔅ℭ𝔇𝔈𝔉 и\u0306 фотографии второго дня/"
        u"𝔐𝔞𝔶𝔞𝔨 й\u0306й\u0306й\u0306 вечер у маяка, снимки с камеры");
    QLabel* label = preview.LabelFolder;
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const QString shown = label->text();
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    const QString kept = shown.chopped(1);
    QVERIFY2(!kept.isEmpty() && whole.startsWith(kept), qPrintable(shown));
    // Cut at a character's edge: not inside a surrogate pair, not between a letter and its mark.
    QVERIFY(!kept.back().isHighSurrogate());
    QVERIFY(!whole[kept.size()].isLowSurrogate());
    QVERIFY(whole[kept.size()].category() != QChar::Mark_NonSpacing);
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QVERIFY2(label->toolTip().contains(whole), qPrintable(label->toolTip()));
    // Wider, it shows more of the path, still from its start.
    label->parentWidget()->resize(label->parentWidget()->width() + 200, label->parentWidget()->height());
    QTRY_VERIFY(label->text().size() > shown.size());
    QVERIFY(label->text() == whole || whole.startsWith(label->text().chopped(1)));
}

// The file is named "<b>x.jpg", which must be shown as those characters and not as bold markup:
// each detail label uses plain text. The tool tip contains the name in its escaped form,
// "&lt;b&gt;".
void PreviewTest::namesFromTheDiskShowLiterally() {
    ScriptedAnswers script;
    auto form = searched(false, namedCard());
    selectRow(*form, 0);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QVERIFY(!preview.ImagePreview->Picture.isNull());
    QCOMPARE(preview.LabelFileName->text(), QStringLiteral("<b>x.jpg"));
    for (QLabel* label : {preview.LabelFileName, preview.LabelFolder, preview.LabelCamera, preview.LabelDate,
                          preview.LabelSize, preview.LabelRecovery})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // The tool tip shows it as it is too.
    QVERIFY2(preview.LabelFileName->toolTip().contains(QStringLiteral("&lt;b&gt;x.jpg")),
             qPrintable(preview.LabelFileName->toolTip()));
    QVERIFY(leftovers(work_, *form).isEmpty());
}

void PreviewTest::wordings_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");
    // The texts are computed here, after initTestCase has set the Russian locale, so they already
    // carry decimal commas.
    QTest::newRow("code 1") << RecoveryEstimateText(1) << QStringLiteral("95%");
    QTest::newRow("code 2") << RecoveryEstimateText(2) << QStringLiteral("0%");
    QTest::newRow("code 3") << RecoveryEstimateText(3) << QStringLiteral("30%");
    QTest::newRow("code 4") << RecoveryEstimateText(4) << QStringLiteral("100%");
    QTest::newRow("unknown code") << RecoveryEstimateText(0) << QStringLiteral("50%");
    // Exposure is shown as one over the reciprocal of the time: 0.008 s gives 1/125,0 and 2.5 s
    // gives 1 / 2.5 = 0.4, so "1/0,4"; a zero time shows "0".
    QTest::newRow("1/125 s") << ExposureText(0.008f) << QStringLiteral("1/125,0");
    QTest::newRow("no exposure") << ExposureText(0) << QStringLiteral("0");
    QTest::newRow("1/3 s: four digits") << ExposureText(1.0f / 3) << QStringLiteral("1/3,0");
    QTest::newRow("long exposure") << ExposureText(2.5f) << QStringLiteral("1/0,4");
    QTest::newRow("f/2.8") << ApertureText(2.8f) << QStringLiteral("f/2,8");
    // A zero aperture gives an empty text, not "f/0".
    QTest::newRow("no aperture") << ApertureText(0) << QString();
    QTest::newRow("focal length") << FocalLengthText(35) << QStringLiteral("35,0 мм.");
}

void PreviewTest::wordings() {
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

void PreviewTest::copyStaysInTheWorkingFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // empty: only checked to stay inside and fit
    // Slashes, backslashes and control characters become '_'; "..", like the empty name, becomes
    // "file".
    QTest::newRow("plain") << QStringLiteral("IMG_0001.JPG") << QStringLiteral("IMG_0001.JPG");
    QTest::newRow("separators") << QStringLiteral("../../etc/x.jpg") << QStringLiteral(".._.._etc_x.jpg");
    QTest::newRow("backslash") << QStringLiteral("a\\b.png") << QStringLiteral("a_b.png");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file");
    QTest::newRow("empty") << QString() << QStringLiteral("file");
    QTest::newRow("control character") << QStringLiteral("a\nb.jpg") << QStringLiteral("a_b.jpg");
    // 255 letters take 510 UTF-8 bytes, so the name must be cut below 255 bytes while keeping
    // ".jpg"; only that is checked.
    QTest::newRow("255 Cyrillic letters keep their extension")
        << QString(255, QChar(0x0444)) + QStringLiteral(".jpg") << QString();
}

// The copy's folder must be exactly the given folder, and its name must fit 255 UTF-8 bytes. Once
// a file exists at the returned path, a second call for the same name must return a different path
// in the same folder.
void PreviewTest::copyStaysInTheWorkingFolder() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    const QString base = folder.path() + QLatin1Char('/');
    const QString path = PreviewCopyPath(base, name);
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    const QString file = QFileInfo(path).fileName();
    QVERIFY(file.toUtf8().size() <= 255);
    if (!expected.isEmpty())
        QCOMPARE(file, expected);
    else
        QVERIFY(file.endsWith(QLatin1String(".jpg")));
    // An existing file of that name is not written over.
    QFile taken(path);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString second = PreviewCopyPath(base, name);
    QVERIFY(second != path);
    QCOMPARE(QFileInfo(second).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
}

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
