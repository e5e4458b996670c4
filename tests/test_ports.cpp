#include <QTest>

class TestPorts : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestPorts)
#include "test_ports.moc"
