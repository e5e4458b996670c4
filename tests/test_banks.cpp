#include <QTest>

class TestBanks : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestBanks)
#include "test_banks.moc"
