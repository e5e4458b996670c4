#include <QTest>

class TestSounds : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestSounds)
#include "test_sounds.moc"
