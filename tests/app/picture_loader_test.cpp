#include <QtTest>

// Placeholder until the tests land.
class PictureLoaderTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(PictureLoaderTest)
#include "picture_loader_test.moc"
