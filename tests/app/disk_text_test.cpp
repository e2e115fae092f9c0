// Text that comes from a disk is shown as it is: a card whose label or file names look like markup must
// not make the wizard draw bold letters or load a picture from this machine.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/shell/widgets.h"
#include "app_test_support.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;
using quorvel::test::ScriptedAnswers;

class DiskTextTest : public QObject {
    Q_OBJECT
private slots:
    void labelLooksLikeMarkup();
};

void DiskTextTest::labelLooksLikeMarkup() {
    // A FAT16 card whose volume label entry reads "<b>x<img>": eleven bytes, as a card may carry them.
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    card.putRootEntry(0, FatImageBuilder::shortEntry("<b>x<img>  ", 0x08, 0, 0));
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("label.img"));
    {
        QFile out(image);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const auto size = static_cast<qint64>(card.bytes().size());
        QCOMPARE(out.write(reinterpret_cast<const char*>(card.bytes().data()), size), size);
    }
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    QVERIFY(form.OpenDiskImage(image));
    QCOMPARE(form.DrivePanels().size(), 1);
    const QList<QLabel*> labels = form.DrivePanels().first()->findChildren<QLabel*>();
    const QLabel* name = nullptr;
    for (const QLabel* l : labels)
        if (l->text().contains(QLatin1String("<b>x<img>")))
            name = l;
    QVERIFY2(name, "the label is not shown");
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // Every label of the panel that shows text is plain: none can be made to render markup.
    for (const QLabel* l : labels)
        if (!l->text().isEmpty())
            QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));
}

QTEST_MAIN(DiskTextTest)
#include "disk_text_test.moc"
