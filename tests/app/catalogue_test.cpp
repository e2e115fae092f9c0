// The found-file catalogue: size texts, type index, counter label and marks; the restore summary
// text; the program's own resources (private fonts, images, the wait animation).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/search/restore_folder.h"
#include "app/shell/artwork.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/private_fonts.h"

using namespace quorvel;

namespace {

// Builds a catalogue whose FileItems and FileTable grow in step, so entry i is also table row i.
// Each entry gets FileIndex i, the name IMG_i.JPG and its Restore mark from the i-th flag. Its row
// repeats i in the first and last cells. FileCount and HasFileTable are set so that counting and
// row lookup see the same size as the lists. For example, {false, true, false} gives three entries
// with only entry 1 marked.
Catalogue withEntries(std::initializer_list<bool> marks) {
    Catalogue c;
    int i = 0;
    for (bool m : marks) {
        Restoring r;
        r.FileIndex = static_cast<quint32>(i);
        r.FileName = QStringLiteral("IMG_%1.JPG").arg(i);
        r.Restore = m;
        c.FileItems << r;
        c.FileTable << FileRow{QString::number(i),    r.FileName,          QStringLiteral("100"),
                               QStringLiteral("JPG"), QStringLiteral("C"), QString::number(i)};
        ++i;
    }
    c.FileCount = c.FileItems.size();
    c.HasFileTable = true;
    return c;
}

// Makes literals such as 512_b qint64, so a data row stores exactly the qint64 type its column
// declares; QFETCH reads the value back as that type.
qint64 operator""_b(unsigned long long v) {
    return static_cast<qint64>(v);
}

}  // namespace

class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    // Every case runs under the Russian locale, whose decimal comma the expected texts such as
    // "1,00 МБ" depend on; the case that switches locale sets this default back at its end.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void formatFileSize_data();
    void formatFileSize();
    void formatFileSizeFollowsTheLocale();
    void fileTypeIndex_data();
    void fileTypeIndex();
    void extensionGroups();
    void counterLabel();
    void checkAllFilesTouchesEveryEntry();
    void toggleAndPreviewMarkTheEntryInFocus();
    void currentItemFromRow_data();
    void currentItemFromRow();
    void restoredSummary_data();
    void restoredSummary();
    void datedRestoreFolder();
    void folderTotalsAndDelete();
    void failedFilesAreNotCountedAsRestored();
    void workFolderIsInsideItsBase_data();
    void workFolderIsInsideItsBase();
    void qtDialogsSpeakRussian();
    void privateFonts();
    void imageListsAreDrawn();
    void loaderAnimation();
};

// Expected size texts: up to 1024 bytes in Б with no space, then whole КБ; from 1 MiB on, two
// decimals below ten units, one decimal below a hundred, none from a hundred up. All units step by
// 1024.
void CatalogueTest::formatFileSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    const qint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    // clang-format off
    QTest::newRow("0") << 0_b << QStringLiteral("0Б");
    QTest::newRow("512") << 512_b << QStringLiteral("512Б");
    QTest::newRow("1024") << 1024_b << QStringLiteral("1024Б");
    // 1024 is still shown in bytes; 1025 is the first value shown in КБ.
    QTest::newRow("1025") << 1025_b << QStringLiteral("1 КБ");
    // 1048575 bytes is 1023.999 KiB, and the expected text is "1024 КБ", not 1 МБ: the unit
    // switches only at a full MiB.
    QTest::newRow("1 MiB - 1") << MiB - 1 << QStringLiteral("1024 КБ");
    QTest::newRow("1 MiB") << MiB << QStringLiteral("1,00 МБ");
    // 10485759 bytes is 9.99999 MiB; the expected text keeps two decimals and shows "10,00" rather
    // than moving to the one-decimal form.
    QTest::newRow("9.99 MiB") << MiB * 10 - 1 << QStringLiteral("10,00 МБ");
    QTest::newRow("10 MiB") << MiB * 10 << QStringLiteral("10,0 МБ");
    QTest::newRow("100 MiB") << MiB * 100 << QStringLiteral("100 МБ");
    QTest::newRow("512 MiB") << MiB * 512 << QStringLiteral("512 МБ");
    QTest::newRow("1 GiB") << GiB << QStringLiteral("1,00 ГБ");
    QTest::newRow("3.25 GiB") << GiB * 13 / 4 << QStringLiteral("3,25 ГБ");
    // 38.6 × 1073741824 is 41446434406.4, which the cast truncates to whole bytes; between ten and
    // a hundred units one decimal is shown.
    QTest::newRow("38.6 GiB") << static_cast<qint64>(38.6 * GiB) << QStringLiteral("38,6 ГБ");
    QTest::newRow("100 GiB") << GiB * 100 << QStringLiteral("100 ГБ");
    // 117 GiB plus nine tenths of a GiB is 117.9 GiB; at three digits no decimal is shown, and the
    // expected "117" shows the fraction is dropped, not rounded up.
    QTest::newRow("117.9 GiB") << GiB * 117 + GiB * 9 / 10 << QStringLiteral("117 ГБ");
    // clang-format on
}

void CatalogueTest::formatFileSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FormatFileSize(bytes), text);
}

// Under the English default the separator becomes a dot while the unit text stays Russian. 13 <<
// 28 is 13 × 268435456 = 3489660928 bytes, exactly 3.25 GiB.
void CatalogueTest::formatFileSizeFollowsTheLocale() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(FormatFileSize(qint64{13} << 28), QStringLiteral("3.25 ГБ"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Extensions match regardless of case (JPEG, Png). JPEG has index 1 apart from jpg at 0. Jpe,
// TIFF, nef and the empty text all fall to the catch-all index 8.
void CatalogueTest::fileTypeIndex_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("index");
    // clang-format off
    QTest::newRow("jpg") << "jpg" << 0;
    QTest::newRow("JPEG") << "JPEG" << 1;
    QTest::newRow("Png") << "Png" << 2;
    QTest::newRow("bmp") << "bmp" << 3;
    QTest::newRow("gif") << "gif" << 4;
    QTest::newRow("tif") << "tif" << 5;
    QTest::newRow("psd") << "psd" << 6;
    QTest::newRow("dng") << "dng" << 7;
    QTest::newRow("Jpe") << "Jpe" << 8;
    QTest::newRow("TIFF") << "TIFF" << 8;
    QTest::newRow("nef") << "nef" << 8;
    QTest::newRow("empty") << "" << 8;
    // clang-format on
}

void CatalogueTest::fileTypeIndex() {
    QFETCH(QString, ext);
    QFETCH(int, index);
    QCOMPARE(FileTypeIndex(ext), index);
}

// Group numbering differs from FileTypeIndex's: group 0 gathers JPG, JPE and JPEG, and group 4 is
// TIF, where type index 4 is gif.
void CatalogueTest::extensionGroups() {
    QCOMPARE(ExtensionGroup(0), (QStringList{"JPG", "JPE", "JPEG"}));
    QCOMPARE(ExtensionGroup(4), QStringList{"TIF"});
    // The raw group holds 27 names, and the loop below checks 23 of them, so four are covered only
    // by this count.
    QCOMPARE(ExtensionGroup(7).size(), 27);
    QCOMPARE(ExtensionGroup(7).first(), QStringLiteral("X3F"));
    QCOMPARE(ExtensionGroup(7).indexOf(QStringLiteral("SRW")), 23);
    // Every raw the full analysis names is in the "RAW" box.
    for (const char* raw :
         {"CR2", "CR3", "NEF", "NRW", "ARW", "SR2", "SRF", "PEF", "3FR", "ERF", "MEF", "KDC",
          "DCR", "IIQ", "MOS", "RW2", "RWL", "ORF", "SRW", "RAF", "CRW", "MRW", "X3F"})
        QVERIFY2(ExtensionGroup(7).contains(QString::fromLatin1(raw)), raw);
    // Index 8 names no group: the catch-all type has no extensions of its own.
    QVERIFY(ExtensionGroup(8).isEmpty());
}

// The label shows the ", выбрано" part only while at least one entry is marked. CheckAllFiles
// rewrites the label itself. An empty catalogue counts 0 marked, and marking all of nothing still
// shows "0 found".
void CatalogueTest::counterLabel() {
    QLabel label;
    Catalogue c = withEntries({false, true, false});
    c.LabelSearchResult = &label;
    c.UpdateFoundLabel();
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 3, выбрано: 1"));
    c.CheckAllFiles(false);
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 3"));
    Catalogue empty;
    empty.LabelSearchResult = &label;
    QCOMPARE(empty.CountChecked(), 0);
    empty.CheckAllFiles(true);
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 0"));
}

// Four entries, one already marked: CheckAllFiles(true) must mark all four, and it calls
// RefreshViewMarks exactly once for the whole pass, not once per entry.
void CatalogueTest::checkAllFilesTouchesEveryEntry() {
    QLabel label;
    Catalogue c = withEntries({false, true, false, false});
    c.LabelSearchResult = &label;
    int refreshed = 0;
    c.RefreshViewMarks = [&refreshed] { ++refreshed; };
    c.CheckAllFiles(true);
    QCOMPARE(c.CountChecked(), 4);
    QCOMPARE(refreshed, 1);
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 4, выбрано: 4"));
    c.CheckAllFiles(false);
    QCOMPARE(c.CountChecked(), 0);
}

// ToggleMark flips only the entry at CurrentItem and updates the label; a second toggle undoes the
// first. SetMarkFromPreview sets the mark of CurrentItem alone and reports it through
// SetViewRowMark. Since withEntries makes rows and indexes coincide, the one expected report is
// (2, true).
void CatalogueTest::toggleAndPreviewMarkTheEntryInFocus() {
    QLabel label;
    Catalogue c = withEntries({false, false, false});
    c.LabelSearchResult = &label;
    c.CurrentItem = 1;
    c.ToggleMark();
    QVERIFY(c.FileItems[1].Restore);
    QCOMPARE(c.CountChecked(), 1);
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 3, выбрано: 1"));
    c.ToggleMark();
    QCOMPARE(c.CountChecked(), 0);
    QList<QPair<int, bool>> rows;
    c.SetViewRowMark = [&rows](int row, bool mark) { rows << qMakePair(row, mark); };
    c.CurrentItem = 2;
    c.SetMarkFromPreview(true);
    QVERIFY(c.FileItems[2].Restore && !c.FileItems[0].Restore && !c.FileItems[1].Restore);
    QCOMPARE(rows, (QList<QPair<int, bool>>{qMakePair(2, true)}));
    QCOMPARE(label.text(), QStringLiteral("Найдено файлов: 3, выбрано: 1"));
}

// The first cell of the given row is read as a number into CurrentItem. Text that is not a number
// gives 0, and so does a row past the end of a one-row table.
void CatalogueTest::currentItemFromRow_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << "7" << 0 << 7;
    QTest::newRow("not a number") << "x" << 0 << 0;
    QTest::newRow("no such row") << "7" << 5 << 0;
}

void CatalogueTest::currentItemFromRow() {
    QFETCH(QString, cell);
    QFETCH(int, row);
    QFETCH(int, expected);
    Catalogue c = withEntries({true});
    c.FileTable[0][0] = cell;
    // Starting from 99 shows that the bad cases reset CurrentItem to 0 rather than leaving it
    // unchanged.
    c.CurrentItem = 99;
    c.SetCurrentItemFromRow(row);
    QCOMPARE(c.CurrentItem, expected);
}

// Russian plural forms of the count: 1 and 101 take "Восстановлен … файл", 22 and 24 take "файла",
// and 0, 11 and 111 take "файлов". 13 << 18 is 3407872 bytes, or 3.25 MiB; 1 << 30 is 1 GiB.
void CatalogueTest::restoredSummary_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("1") << 1 << 512_b << QStringLiteral("Восстановлен 1 файл, общим размером 512Б");
    QTest::newRow("22") << 22 << (qint64{13} << 18) << QStringLiteral("Восстановлено 22 файла, общим размером 3,25 МБ");
    QTest::newRow("11") << 11 << (qint64{1} << 30) << QStringLiteral("Восстановлено 11 файлов, общим размером 1,00 ГБ");
    QTest::newRow("0") << 0 << 0_b << QStringLiteral("Восстановлено 0 файлов, общим размером 0Б");
    QTest::newRow("101") << 101 << 0_b << QStringLiteral("Восстановлен 101 файл, общим размером 0Б");
    QTest::newRow("111") << 111 << 0_b << QStringLiteral("Восстановлено 111 файлов, общим размером 0Б");
    QTest::newRow("24") << 24 << 0_b << QStringLiteral("Восстановлено 24 файла, общим размером 0Б");
    // clang-format on
}

void CatalogueTest::restoredSummary() {
    QFETCH(int, count);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(RestoredSummaryText(count, bytes), text);
}

// The dated folder is the base plus the day written as ddMMyyyy, with a trailing slash. While a
// folder of that name exists, "(1)", then "(2)" is appended. Each step creates the folder just
// returned so that the next call must move on.
void CatalogueTest::datedRestoreFolder() {
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    const QDate day(2024, 3, 5);
    QCOMPARE(DatedRestoreFolder(base, day), base + QStringLiteral("05032024/"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("05032024")));
    QCOMPARE(DatedRestoreFolder(base, day), base + QStringLiteral("05032024(1)/"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("05032024(1)")));
    QCOMPARE(DatedRestoreFolder(base, day), base + QStringLiteral("05032024(2)/"));
}

// PrepareFolder creates both nested levels and refuses an empty path. The three files hold 100,
// 200 and 300 bytes, totalling 600. DeleteFolderFiles removes the folder itself, after which
// FolderTotals counts 0 files.
void CatalogueTest::folderTotalsAndDelete() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/a/b/");
    QVERIFY(PrepareFolder(folder));
    QVERIFY(!PrepareFolder(QString()));
    for (int i = 0; i < 3; ++i) {
        QFile f(folder + QString::number(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100 * (i + 1), 'z'));
    }
    int count = 0;
    qint64 bytes = 0;
    FolderTotals(folder, count, bytes);
    QCOMPARE(count, 3);
    QCOMPARE(bytes, qint64{600});
    DeleteFolderFiles(folder);
    QVERIFY(!QDir(folder).exists());
    FolderTotals(folder, count, bytes);
    QCOMPARE(count, 0);
}

// A folder with two whole files and one that failed half-way: the summary counts the two, and says
// that one could not be restored completely.
void CatalogueTest::failedFilesAreNotCountedAsRestored() {
    // Whole files of 1000 and 2000 bytes, and one of 700 bytes that is listed as failed.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QList<QPair<QString, int>> files = {{"a.jpg", 1000}, {"b.jpg", 2000}, {"cut.jpg", 700}};
    for (const auto& [name, size] : files) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'z'));
    }
    // The second failure was never created (the destination refused it): it changes no total.
    const QVector<RestoreFailure> failures = {{QStringLiteral("cut.jpg"), QStringLiteral("x")},
                                              {QStringLiteral("never.jpg"), QStringLiteral("y")}};
    int count = 0;
    qint64 bytes = 0;
    // Only existing files not named in failures are counted: 1000 + 2000 = 3000 bytes in two
    // files. The 700-byte cut.jpg is left out, and never.jpg has no file to leave out.
    RestoredTotals(folder, failures, count, bytes);
    QCOMPARE(count, 2);
    QCOMPARE(bytes, qint64{3000});
    // With no failures the text is the summary alone; 3000 bytes shows as "3 КБ".
    QCOMPARE(RestoreResultText(count, bytes, 0),
             QStringLiteral("Восстановлено 2 файла, общим размером 3 КБ"));
    // With failures a second line is added, filled with the failure count and its plural form; two
    // failures take "файла".
    QCOMPARE(RestoreResultText(count, bytes, failures.size()),
             QStringLiteral("Восстановлено 2 файла, общим размером 3 КБ\n") +
                 text::tr(text::kRestoreIncomplete).arg(2).arg(QStringLiteral("файла")));
    // One failure takes "файл", and five take "файлов".
    QVERIFY(RestoreResultText(1, 10, 1).endsWith(
        text::tr(text::kRestoreIncomplete).arg(1).arg(QStringLiteral("файл"))));
    QVERIFY(RestoreResultText(1, 10, 5).contains(QStringLiteral(": 5 файлов.")));
}

// The same base with and without a trailing separator must give one work folder, with exactly one
// slash before the day folder.
void CatalogueTest::workFolderIsInsideItsBase_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("stored without a separator")
        << QStringLiteral("/home/u/.local/share/Velnor Software/Quorvel");
    QTest::newRow("with a separator") << QStringLiteral("/home/u/.local/share/Velnor Software/Quorvel/");
}

void CatalogueTest::workFolderIsInsideItsBase() {
    QFETCH(QString, base);
    QCOMPARE(DatedWorkFolder(base, QDate(2026, 12, 13)),
             QStringLiteral("/home/u/.local/share/Velnor Software/Quorvel/13122026/"));
}

// The buttons of message boxes and the folder browser come from Qt's own texts.
void CatalogueTest::qtDialogsSpeakRussian() {
    // Before InstallQtTranslations, Qt's button texts come back untranslated; no earlier case may
    // have installed a translator.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    QVERIFY(InstallQtTranslations());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

// LoadPrivateFonts takes .ttf and .otf files from Data/Fonts under the given folder, matching the
// extension regardless of case. It skips other extensions and sub-folders, which gives 2 here. A
// second call with the same flag returns 0, and a call with false counts 2 again. The case is
// skipped where the source font is not installed.
void CatalogueTest::privateFonts() {
    QTemporaryDir dir;
    const QString fonts = dir.path() + QStringLiteral("/Data/Fonts/");
    QVERIFY(QDir().mkpath(fonts + QStringLiteral("sub")));
    const QString source = QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf");
    if (!QFile::exists(source))
        QSKIP("fonts-open-sans is not installed");
    // Two fonts by extension (case does not matter), one file that is no font, one in a sub-folder.
    QVERIFY(QFile::copy(source, fonts + QStringLiteral("One.TTF")));
    QVERIFY(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Light.ttf"),
                        fonts + QStringLiteral("two.otf")));
    QVERIFY(QFile::copy(source, fonts + QStringLiteral("three.txt")));
    QVERIFY(QFile::copy(source, fonts + QStringLiteral("sub/four.ttf")));
    QCOMPARE(LoadPrivateFonts(true, dir.path()), 2);
    QCOMPARE(LoadPrivateFonts(true, dir.path()), 0);
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Open Sans")));
    QCOMPARE(LoadPrivateFonts(false, dir.path()), 2);
}

// Each listed glyph is 24×24 and has more than ten non-transparent pixels. Each type icon is 32×32
// and differs from every earlier one. The two drive pictures differ from each other, and each has
// more than a hundred drawn pixels.
void CatalogueTest::imageListsAreDrawn() {
    auto opaquePixels = [](const QPixmap& pm) {
        const QImage img = pm.toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    for (int i : {6, 7, 8, 9, 12, 13, 14, 15, 17, 18}) {
        const QPixmap g = art::Glyph(i);
        QCOMPARE(g.size(), QSize(24, 24));
        QVERIFY2(opaquePixels(g) > 10, qPrintable(QStringLiteral("glyph %1 is drawn").arg(i)));
    }
    QList<QImage> icons;
    for (int i = 0; i < art::kTypeIconCount; ++i) {
        const QPixmap icon = art::TypeIcon(i);
        QCOMPARE(icon.size(), QSize(32, 32));
        for (const QImage& other : icons)
            QVERIFY2(other != icon.toImage(), "every type has an icon of its own");
        icons << icon.toImage();
    }
    QVERIFY(opaquePixels(art::DrivePicture(true)) > 100);
    QVERIFY(opaquePixels(art::DrivePicture(false)) > 100);
    QVERIFY(art::DrivePicture(true).toImage() != art::DrivePicture(false).toImage());
}

void CatalogueTest::loaderAnimation() {
    // QUORVEL_APP_DIR comes from the build and names the folder the program is written to.
    const QString gif = QStringLiteral(QUORVEL_APP_DIR "/loader.gif");
    QVERIFY2(QFile::exists(gif), "the build writes loader.gif beside the program");
    QMovie movie(gif);
    QVERIFY(movie.isValid());
    // Each of the 12 frames must be 48×48 with a white corner pixel and more than five pixels of
    // exactly the accent colour.
    QCOMPARE(movie.frameCount(), 12);
    for (int i = 0; i < movie.frameCount(); ++i) {
        QVERIFY(movie.jumpToFrame(i));
        const QImage frame = movie.currentImage();
        QCOMPARE(frame.size(), QSize(48, 48));
        // White background with accent-coloured dots.
        QCOMPARE(frame.pixelColor(0, 0), QColor(255, 255, 255));
        int accent = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                accent += frame.pixelColor(x, y) == QColor(191, 65, 27);
        QVERIFY(accent > 5);
    }
}

int main(int argc, char** argv) {
    // Qt's test mode moves the writable standard locations to test folders, so the cases never
    // write into the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    CatalogueTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "catalogue_test.moc"
