#include <QtTest>

// Placeholder until the tests land.
class PreviewTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
