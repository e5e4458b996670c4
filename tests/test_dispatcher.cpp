#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include "formharness.h"
class TestDispatcher : public QObject {
    Q_OBJECT
private slots:
    void smoke();
};
void TestDispatcher::smoke()
{
    FormHarness h;
    h.Simulate();
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());
    qDebug().noquote() << h.LogLines().join("\n");
    qDebug() << h.Board().LineTexts();
    qDebug() << form.labBuild->text() << form.labSerial->text() << form.ComboBank->currentIndex() << form.pageControl->currentWidget()->objectName() << form.pageControl->TabVisible(form.TabMain);
    qDebug() << form.ledCRed->text() << form.trackCRed->value() << form.chOn->Count();
}
QTEST_MAIN(TestDispatcher)
#include "test_dispatcher.moc"
