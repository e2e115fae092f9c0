// The rules of a search and a restore that need no engine: admission, size presets, generated
// names, durations, the collision rule, safe names, plural forms, filter captions and sort keys.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/search/search_rules.h"
#include "app/search/sorting.h"

using namespace quorvel;

// Each rule has a _data table of inputs and expected results and a function that feeds one row to
// it; the Russian default locale set in initTestCase is what the expected texts assume.
class SearchRulesTest : public QObject {
    Q_OBJECT
private slots:
    // The expected captions and summaries are Russian and use a comma as the decimal separator
    // ("3,25 МБ"), so the default locale must be set before any row runs.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void sizePresets_data();
    void sizePresets();
    void admission_data();
    void admission();
    void generatedNames_data();
    void generatedNames();
    void durations_data();
    void durations();
    void remainingFromTheRecentRate();
    void collisions_data();
    void collisions();
    void safeNames_data();
    void safeNames();
    void plurals_data();
    void plurals();
    void filterCaptions_data();
    void filterCaptions();
    void sortKeys_data();
    void sortKeys();
    void ansiText_data();
    void ansiText();
    void deletedShortNames_data();
    void deletedShortNames();
};

// item is the size preset, and unit picks KB (0), MB (1) or GB (2) for custom bounds; 0 in min or
// max means no bound on that side.
void SearchRulesTest::sizePresets_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::newRow("any") << 0 << 1 << 1 << 2 << qint64(0) << qint64(0);
    QTest::newRow("small") << 1 << 1 << 1 << 2 << qint64(0) << qint64(1048576);
    QTest::newRow("medium") << 2 << 1 << 1 << 2 << qint64(1048576) << qint64(5242880);
    QTest::newRow("large") << 3 << 1 << 1 << 2 << qint64(5242880) << qint64(0);
    // For custom KB, 3 × 1024 = 3072 and 7 × 1024 = 7168.
    QTest::newRow("custom KB") << 4 << 0 << 3 << 7 << qint64(3072) << qint64(7168);
    QTest::newRow("custom MB") << 4 << 1 << 1 << 2 << qint64(1048576) << qint64(2097152);
    // 5 × 1073741824 = 5368709120 exceeds 32 bits, so the bound must be computed in 64.
    QTest::newRow("custom GB in 64 bits") << 4 << 2 << 1 << 5 << qint64(1073741824) << qint64(5368709120);
    // An end of 0 leaves max at 0, which means no upper bound, while start still gives 3 × 1048576
    // = 3145728.
    QTest::newRow("custom end 0 is open") << 4 << 1 << 3 << 0 << qint64(3145728) << qint64(0);
}

void SearchRulesTest::sizePresets() {
    QFETCH(int, item);
    QFETCH(int, unit);
    QFETCH(int, start);
    QFETCH(int, end);
    // unit comes before start and end in SizeBoundsOf, unlike the column order.
    const SizeBounds b = SizeBoundsOf(item, unit, start, end);
    QTEST(b.MinSize, "min");
    QTEST(b.MaxSize, "max");
}

void SearchRulesTest::admission_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("sizeItem");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("admitted");
    const QStringList jpg = {"JPG", "JPE", "JPEG"};
    const QStringList tif = {"TIF"};
    // Extensions are compared without regard to case, so "a.jpg" matches "JPG".
    QTest::newRow("jpg by name") << "a.jpg"
                                 << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << true;
    QTest::newRow("JPE name, JPEG box") << "IMG.JPE"
                                        << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << true;
    // With an empty name, the extension the engine reports is used.
    QTest::newRow("engine ext only") << ""
                                     << "jpg" << qint64(10) << jpg << 0 << 1 << 2 << 1 << true;
    // Either source can admit: notes.txt fails by its name, but the engine's jpg passes.
    QTest::newRow("name wins nothing, ext does") << "notes.txt"
                                                 << "jpg" << qint64(10) << jpg << 0 << 1 << 2 << 1 << true;
    // List entries match whole, so "tiff" does not pass as "TIF".
    QTest::newRow("TIFF never with the TIF box") << "scan.tiff"
                                                 << "tiff" << qint64(10) << tif << 0 << 1 << 2 << 1 << false;
    // The extension is what follows the last dot; one that contains a backslash, colon or slash is
    // not an extension, so these three names are refused.
    QTest::newRow("dot then backslash") << "dir.jpg\\file"
                                        << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << false;
    QTest::newRow("dot then colon") << "a.jpg:stream"
                                    << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << false;
    QTest::newRow("dot then slash") << "dir.jpg/file"
                                    << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << false;
    QTest::newRow("no extension anywhere") << "README"
                                           << "" << qint64(10) << jpg << 0 << 1 << 2 << 1 << false;
    // The bounds include their ends: small takes 1048576 but not 1048577, medium also takes
    // 1048576 at its lower end, and large takes 5242880 but not 5242879.
    QTest::newRow("small admits exactly 1 MiB") << "a.jpg"
                                                << "" << qint64(1048576) << jpg << 1 << 1 << 2 << 1 << true;
    QTest::newRow("small rejects 1 MiB + 1") << "a.jpg"
                                             << "" << qint64(1048577) << jpg << 1 << 1 << 2 << 1 << false;
    QTest::newRow("medium admits exactly 1 MiB") << "a.jpg"
                                                 << "" << qint64(1048576) << jpg << 2 << 1 << 2 << 1 << true;
    QTest::newRow("large admits exactly 5 MiB") << "a.jpg"
                                                << "" << qint64(5242880) << jpg << 3 << 1 << 2 << 1 << true;
    QTest::newRow("large rejects 5 MiB - 1") << "a.jpg"
                                             << "" << qint64(5242879) << jpg << 3 << 1 << 2 << 1 << false;
    QTest::newRow("1-5 GB admits 3 GiB") << "a.jpg"
                                         << "" << qint64(3221225472) << jpg << 4 << 1 << 5 << 2 << true;
    QTest::newRow("1-5 GB rejects 1 GiB - 1") << "a.jpg"
                                              << "" << qint64(1073741823) << jpg << 4 << 1 << 5 << 2 << false;
    // 4000000000 is above 2^31, so as a signed 32-bit size it would be negative and fail the large
    // preset.
    QTest::newRow("size above 2 GiB read unsigned")
        << "a.jpg"
        << "" << qint64(4000000000) << jpg << 3 << 1 << 2 << 1 << true;
    // Whole sizes: a 6 GiB video is not the 2 GiB of its low half.
    QTest::newRow("1-5 GB rejects 6 GiB")
        << "a.mp4"
        << "" << qint64(6442450944) << QStringList{"MP4"} << 4 << 1 << 5 << 2 << false;
    // The low 32 bits of 6442450944 are 2147483648, 2 GiB, which lies inside 1-5 GB. The row above
    // catches a cut-down size, and this one shows that large still admits the whole value.
    QTest::newRow("large admits 6 GiB")
        << "a.mp4"
        << "" << qint64(6442450944) << QStringList{"MP4"} << 3 << 1 << 2 << 1 << true;
    // A custom range with end 0 is open above, admitting 4000000000 from 1 MiB up.
    QTest::newRow("custom end 0 open") << "a.jpg"
                                       << "" << qint64(4000000000) << jpg << 4 << 1 << 0 << 1 << true;
}

void SearchRulesTest::admission() {
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(qint64, size);
    QFETCH(QStringList, list);
    QFETCH(int, sizeItem);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, unit);
    // The bounds come from SizeBoundsOf, the same call sizePresets checks.
    QTEST(Admitted(name, ext, size, list, SizeBoundsOf(sizeItem, unit, start, end)), "admitted");
}

void SearchRulesTest::generatedNames_data() {
    QTest::addColumn<int>("r");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << 0 << "jpg"
                           << "Unnamed0001.jpg";
    QTest::newRow("tenth") << 9 << "png"
                           << "Unnamed0010.png";
    // The number shown is r + 1 in four digits: r 0 gives 0001, r 9 gives 0010 and r 9998 gives
    // 9999.
    QTest::newRow("9998") << 9998 << "jpg"
                          << "Unnamed9999.jpg";
    // r 9999 gives 0000 and r 10000 gives 10000 in full; these two rows pin the four-digit
    // boundary as it stands.
    QTest::newRow("9999") << 9999 << "jpg"
                          << "Unnamed0000.jpg";
    QTest::newRow("10000 plain") << 10000 << "tif"
                                 << "Unnamed10000.tif";
}

void SearchRulesTest::generatedNames() {
    QFETCH(int, r);
    QFETCH(QString, ext);
    QTEST(GeneratedName(r, ext), "name");
}

void SearchRulesTest::durations_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00:00";
    // Milliseconds are cut off, not rounded, so 999 ms shows as zero seconds.
    QTest::newRow("under a second") << qint64(999) << "0:00:00";
    QTest::newRow("61 s") << qint64(61000) << "0:01:01";
    // 3600000 × 12 + 59 × 60000 + 59000 = 46799000 ms, shown as 12:59:59 with no padding on the
    // hours.
    QTest::newRow("hours have no leading zero") << qint64(3600000 * 12 + 59 * 60000 + 59000) << "12:59:59";
    // Hours have no cap, so 101 hours shows as 101.
    QTest::newRow("over 100 hours") << qint64(3600000) * 101 << "101:00:00";
}

void SearchRulesTest::durations() {
    QFETCH(qint64, ms);
    QTEST(FormatDuration(ms), "text");
    // Both checks agree with elapsed × (1 − fraction) / fraction: 10000 × 0.75 / 0.25 = 30000, and
    // nothing remains at 1.0. They run again for each row of durations_data.
    QCOMPARE(RemainingMs(10000, 0.25), qint64(30000));
    QCOMPARE(RemainingMs(10000, 1.0), qint64(0));
}

void SearchRulesTest::remainingFromTheRecentRate() {
    // Nothing while no progress is seen.
    RemainingEstimate idle;
    QCOMPARE(idle.update(5000, 0.0), qint64(-1));
    QCOMPARE(idle.update(9000, 0.0), qint64(-1));

    RemainingEstimate estimate;
    // 1 % a second from the start; nothing in the first seconds.
    for (qint64 t = 0; t < 3000; t += 500)
        QCOMPARE(estimate.update(t, 0.01 * static_cast<double>(t) / 1000), qint64(-1));
    for (qint64 t = 3000; t <= 12500; t += 500)
        estimate.update(t, 0.01 * static_cast<double>(t) / 1000);
    // At 13 s with 13 % done, 87 % left at 1 % a second is 87000 ms; the answer must be within
    // 1000 of that.
    const qint64 steady = estimate.update(13000, 0.13);
    QVERIFY2(std::abs(steady - 87000) < 1000, qPrintable(QString::number(steady)));
    // A stretch of bad sectors: no progress for 40 s. Once nothing has moved for the whole window the
    // estimate says nothing rather than a figure of the past.
    qint64 stalled = 0;
    // 13500 to 53000 in steps of 500 is about 40 s with the fraction held at 0.13.
    for (qint64 t = 13500; t <= 53000; t += 500)
        stalled = estimate.update(t, 0.13);
    QCOMPARE(stalled, qint64(-1));
    // Moving again at 0.1 % a second: the estimate is of that rate, not of the whole run's average
    // (which would say some 450 s).
    qint64 slow = 0;
    // Progress resumes at 0.001 a second from 53000 ms.
    for (qint64 t = 53500; t <= 90000; t += 500)
        slow = estimate.update(t, 0.13 + 0.001 * static_cast<double>(t - 53000) / 1000);
    // At 90000 ms, 0.13 + 0.037 = 0.167 is done, so 0.833 left at 0.001 a second is 833000 ms,
    // while the average over the whole run, 0.167 in 90 s, would give about 449000.
    const double left = 1 - (0.13 + 0.037);
    // The tolerance is 20000 ms; after this, a time of 100, below the last one fed, must answer -1
    // as at the start.
    QVERIFY2(std::abs(slow - std::llround(left / 0.001 * 1000)) < 20000, qPrintable(QString::number(slow)));
    // A new run starts afresh.
    QCOMPARE(estimate.update(100, 0.5), qint64(-1));
}

void SearchRulesTest::collisions_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("free") << QStringList{} << "IMG_0001.JPG"
                          << "IMG_0001.JPG";
    // The suffix _N goes before the last dot, with N counting from 1 until the name is free: with
    // IMG_0001.JPG and IMG_0001_1.JPG taken, the result is _2.
    QTest::newRow("second") << QStringList{"IMG_0001.JPG"} << "IMG_0001.JPG"
                            << "IMG_0001_1.JPG";
    QTest::newRow("third") << QStringList{"IMG_0001.JPG", "IMG_0001_1.JPG"} << "IMG_0001.JPG"
                           << "IMG_0001_2.JPG";
    QTest::newRow("no extension") << QStringList{"README"} << "README"
                                  << "README_1";
    // Only the last dot splits the name, so a.b.c becomes a.b_1.c.
    QTest::newRow("last dot only") << QStringList{"a.b.c"} << "a.b.c"
                                   << "a.b_1.c";
    // A name whose only dot is its first character counts as having no extension, so _1 goes at
    // the end, as it does when a backslash follows the dot.
    QTest::newRow("leading dot numbered whole") << QStringList{".hidden"} << ".hidden"
                                                << ".hidden_1";
    QTest::newRow("backslash after the dot") << QStringList{"a.jpg\\b"} << "a.jpg\\b"
                                             << "a.jpg\\b_1";
    QTest::newRow("Cyrillic") << QStringList{"Фото.jpg"} << "Фото.jpg"
                              << "Фото_1.jpg";
}

void SearchRulesTest::collisions() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    // Each row gets a fresh, empty folder that holds only the files in existing.
    QTemporaryDir dir;
    for (const QString& e : existing) {
        // Opening for writing creates each file empty.
        QFile f(dir.filePath(e));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString folder = dir.path() + QLatin1Char('/');
    const QString claimed = FreeRestoreName(folder, name);
    QTEST(claimed, "result");
    // The name is taken as it is found: its file is there, empty, so the next caller gets another.
    QCOMPARE(QFileInfo(folder + claimed).size(), qint64(0));
    // A second call for the same name must pass over the file the first call created.
    QVERIFY(FreeRestoreName(folder, name) != claimed);
    // No file that was already there may be removed.
    for (const QString& e : existing)
        QVERIFY(QFileInfo::exists(folder + e));
}

void SearchRulesTest::safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain stays") << "Отпуск 2015.jpg"
                                 << "Отпуск 2015.jpg";
    // Each slash becomes an underscore, so "../../etc/passwd" stays a single name.
    QTest::newRow("slash") << "../../etc/passwd"
                           << ".._.._etc_passwd";
    // "." and ".." get a leading underscore, and an empty name becomes "_".
    QTest::newRow("dot") << "."
                         << "_.";
    QTest::newRow("dot dot") << ".."
                             << "_..";
    QTest::newRow("empty") << ""
                           << "_";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, so
    // "\x01b" would be read as one character; \x01 and \n each become "_".
    QTest::newRow("control") << QString(
                                    "a\x01"
                                    "b\nc.jpg")
                             << "a_b_c.jpg";
    QTest::newRow("backslash is ordinary") << "a\\b.jpg"
                                           << "a\\b.jpg";
}

void SearchRulesTest::safeNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafeRestoreName(name), safe);
    // Whatever the input, no slash may remain in the result.
    QVERIFY(!safe.contains(QLatin1Char('/')));
}

void SearchRulesTest::plurals_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // The word forms follow the Russian plural rules on the count: 1 and 101 take the singular, 22
    // and 1004 end in 2 to 4 and take "файла", and 0, 11 and 111 take "файлов"; the verb
    // "Восстановлен" goes with the singular.
    QTest::newRow("1") << 1 << qint64(512) << "Восстановлен 1 файл, общим размером 512Б";
    // 3407872 / 1048576 = 3.25, shown with two decimals after a comma.
    QTest::newRow("22") << 22 << qint64(3407872) << "Восстановлено 22 файла, общим размером 3,25 МБ";
    QTest::newRow("11") << 11 << qint64(1073741824) << "Восстановлено 11 файлов, общим размером 1,00 ГБ";
    QTest::newRow("0") << 0 << qint64(0) << "Восстановлено 0 файлов, общим размером 0Б";
    // 1025 bytes shows as whole kilobytes, "1 КБ", while sizes under 1024 show in bytes, as in
    // "512Б" and "0Б".
    QTest::newRow("101") << 101 << qint64(1025) << "Восстановлен 101 файл, общим размером 1 КБ";
    QTest::newRow("111") << 111 << qint64(1025) << "Восстановлено 111 файлов, общим размером 1 КБ";
    QTest::newRow("1004") << 1004 << qint64(1025) << "Восстановлено 1004 файла, общим размером 1 КБ";
}

void SearchRulesTest::plurals() {
    QFETCH(int, count);
    QFETCH(qint64, bytes);
    QTEST(RestoredSummaryText(count, bytes), "text");
}

void SearchRulesTest::filterCaptions_data() {
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("itemCaption");
    QTest::addColumn<QString>("caption");
    // Eight format flags; by the expected captions, indexes 0 and 1 are JPG and PNG.
    const QList<bool> all(8, true);
    const QList<bool> none(8, false);
    QList<bool> jpgPng(8, false);
    jpgPng[0] = jpgPng[1] = true;
    // All formats with any size give "Не задана", and no format checked gives "Форматы не выбраны"
    // whatever the size.
    QTest::newRow("all, any size") << all << 0 << "Любой размер"
                                   << "Не задана";
    // Checked formats are joined by commas, and the size text taken from inside the item caption's
    // parentheses follows after " ; ".
    QTest::newRow("jpg png, small") << jpgPng << 1 << "Маленькие файлы (до 1 МБ)"
                                    << "JPG,PNG ; до 1 МБ";
    // The custom item builds its text from start 1, end 2 and the unit "МБ" that filterCaptions
    // passes, not from its caption.
    QTest::newRow("all, custom") << all << 4 << "Задать свой размер файлов..."
                                 << "1-2 МБ";
    QTest::newRow("all, large") << all << 3 << "Большие файлы (от 5 МБ)"
                                << "от 5 МБ";
    QTest::newRow("none, any") << none << 0 << "Любой размер"
                               << "Форматы не выбраны";
    QTest::newRow("jpg png, any") << jpgPng << 0 << "Любой размер"
                                  << "JPG,PNG";
}

void SearchRulesTest::filterCaptions() {
    QFETCH(QList<bool>, checked);
    QFETCH(int, item);
    QFETCH(QString, itemCaption);
    QTEST(FilterCaption(checked, item, itemCaption, 1, 2, QStringLiteral("МБ")), "caption");
}

void SearchRulesTest::sortKeys_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("sorted");
    // Numeric columns come back zero-padded to four digits, so "5" sorts and reads as "0005".
    QTest::newRow("size up") << 2 << true << true << QStringList{"1000", "999", "5"}
                             << QStringList{"0005", "0999", "1000"};
    QTest::newRow("size down") << 2 << true << false << QStringList{"999", "1000", "5"}
                               << QStringList{"1000", "0999", "0005"};
    // Column 4 is sorted as plain text, letter first, then digits.
    QTest::newRow("adaptive up") << 4 << false << true << QStringList{"C0001", "A0003", "B0002", "A0001"}
                                 << QStringList{"A0001", "A0003", "B0002", "C0001"};
    QTest::newRow("adaptive down") << 4 << false << false << QStringList{"C0001", "A0003", "B0002"}
                                   << QStringList{"C0001", "B0002", "A0003"};
    // Names are compared without regard to case, so b falls between A and C, and Cyrillic names
    // follow the same rule.
    QTest::newRow("names ignore case") << 1 << false << true << QStringList{"b.jpg", "C.jpg", "A.jpg"}
                                       << QStringList{"A.jpg", "b.jpg", "C.jpg"};
    QTest::newRow("cyrillic names") << 1 << false << true << QStringList{"в.jpg", "Б.jpg", "а.jpg"}
                                    << QStringList{"а.jpg", "Б.jpg", "в.jpg"};
    // Descending order is the exact reverse.
    QTest::newRow("names down") << 1 << false << false << QStringList{"b.jpg", "C.jpg", "A.jpg"}
                                << QStringList{"C.jpg", "b.jpg", "A.jpg"};
}

void SearchRulesTest::sortKeys() {
    QFETCH(int, column);
    QFETCH(bool, numeric);
    QFETCH(bool, ascending);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, sorted);
    Catalogue c;
    for (int r = 0; r < keys.size(); ++r) {
        FileRow row;
        // Column 0 holds the row's starting index, so after the sort each row still shows where it
        // came from.
        row[0] = QString::number(r);
        row[column] = keys[r];
        c.FileTable.append(row);
        // FileOrder starts as 0..n-1 and must be reordered along with the rows.
        c.FileOrder.append(r);
    }
    c.FileCount = keys.size();
    SortFileTable(c, column, numeric, ascending);
    QStringList got;
    for (int r = 0; r < c.FileTable.size(); ++r) {
        got << c.FileTable[r][column];
        // FileOrder names the row each row came from, and column 0 travelled with it.
        QCOMPARE(c.FileOrder[r], c.FileTable[r][0].toInt());
        QCOMPARE(c.FileTable[r][5], c.FileTable[r][0]);
    }
    QCOMPARE(got, sorted);
}

void SearchRulesTest::ansiText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("IMG_0001") << QStringLiteral("IMG_0001");
    QTest::newRow("Cyrillic extension") << QByteArray("\xD4\xCE\xD2") << QStringLiteral("ФОТ");
    QTest::newRow("capital and small Yo") << QByteArray("\xA8\xB8") << QStringLiteral("Ёё");
    QTest::newRow("first and last letters") << QByteArray("\xC0\xFF") << QStringLiteral("Ая");
    QTest::newRow("Ukrainian I, numero sign") << QByteArray("\xB2\xB9") << QStringLiteral("І№");
    // A byte with no character assigned decodes to U+FFFD instead of being dropped.
    QTest::newRow("unassigned 0x98") << QByteArray("\x98") << QStringLiteral("\uFFFD");
}

void SearchRulesTest::ansiText() {
    QFETCH(QByteArray, bytes);
    // constData is followed by the zero byte QByteArray keeps after its data, so the string ends
    // where the row's bytes end.
    QTEST(DecodeAnsi(bytes.constData()), "text");
}

void SearchRulesTest::deletedShortNames_data() {
    QTest::addColumn<QString>("longName");  // as the engine gives it
    QTest::addColumn<QByteArray>("shortName");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<char>("initial");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("guessed");
    // This is the short name as stored; its first byte is the one the engine's long name shows as
    // "е".
    const QByteArray img("\xE5MG_0003");
    // clang-format off
    QTest::newRow("no guess: underscore")      << QStringLiteral("еMG_0003.JPG") << img << QByteArray("JPG") << char(0) << QStringLiteral("_MG_0003.JPG") << false;
    // With no initial (char 0), that letter shows as "_". A usable initial such as 'I' replaces it
    // and sets guessed.
    QTest::newRow("guessed from live files")   << QStringLiteral("еMG_0003.JPG") << img << QByteArray("JPG") << 'I'     << QStringLiteral("IMG_0003.JPG") << true;
    QTest::newRow("no extension")              << QStringLiteral("еODO.")        << QByteArray("\xE5ODO") << QByteArray() << char(0) << QStringLiteral("_ODO.") << false;
    QTest::newRow("Cyrillic extension")        << QStringLiteral("еOTO.ФОТ")     << QByteArray("\xE5OTO") << QByteArray("\xD4\xCE\xD2") << char(0) << QStringLiteral("_OTO.ФОТ") << false;
    // When the long name is not simply the short name decoded, it is shown as it is, with "е" kept
    // and nothing guessed.
    QTest::newRow("long name keeps its е")     << QStringLiteral("ещё фото.jpg") << img << QByteArray("JPG") << 'I'     << QStringLiteral("ещё фото.jpg") << false;
    // A short name that does not start with that byte is left alone, whatever the initial.
    QTest::newRow("not deleted: untouched")    << QStringLiteral("EMG_0003.JPG") << QByteArray("EMG_0003") << QByteArray("JPG") << 'I' << QStringLiteral("EMG_0003.JPG") << false;
    // '/' cannot begin a file name, so the underscore stays and nothing counts as guessed.
    QTest::newRow("unusable guess: slash")     << QStringLiteral("еMG_0003.JPG") << img << QByteArray("JPG") << '/'     << QStringLiteral("_MG_0003.JPG") << false;
    // clang-format on
}

void SearchRulesTest::deletedShortNames() {
    QFETCH(QString, longName);
    QFETCH(QByteArray, shortName);
    QFETCH(QByteArray, extension);
    QFETCH(char, initial);
    // Starts as true, so a DisplayName that never writes guessed fails every row that expects
    // false.
    bool guessed = true;
    QTEST(DisplayName(longName, shortName.constData(), extension.constData(), initial, guessed), "shown");
    QTEST(guessed, "guessed");
}

// QTEST_MAIN builds the application object and runs every private slot in order, initTestCase
// first.
QTEST_MAIN(SearchRulesTest)
#include "search_rules_test.moc"
