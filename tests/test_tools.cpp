#include <QTest>

class TestTools : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestTools)
#include "test_tools.moc"
