#include <QTest>

class TestSerial : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestSerial)
#include "test_serial.moc"
