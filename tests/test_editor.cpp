#include <QTest>

class TestEditor : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
