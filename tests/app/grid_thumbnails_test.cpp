#include <QtTest>

// Placeholder until the tests land.
class GridThumbnailsTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(GridThumbnailsTest)
#include "grid_thumbnails_test.moc"
