// Erasing the saber's files: the two questions, the command on the wire,
// and the log shown with its caret at the end by an erase or an upload.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "formharness.h"
#include "uploadrig.h"

// Qt Test suite in which each _data slot adds the rows that the test slot of the same name then
// runs once per row, each run building its own FormHarness.
class TestErase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void erase_asks_twice_data();
    void erase_asks_twice();
    void log_shown_by_upload_or_erase_has_its_caret_at_the_end_data();
    void log_shown_by_upload_or_erase_has_its_caret_at_the_end();
    void erase_goes_out_at_once_data();
    void erase_goes_out_at_once();
};

void TestErase::initTestCase() { InitUploadSuite(); }

// answers are fed to the scripted boxes in order, wire is the expected start of what the board
// receives, and listsEmptied says whether the seven sound lists end up cleared.
void TestErase::erase_asks_twice_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<bool>("listsEmptied");

    QTest::newRow("Yes, Yes") << QList<int>{mrYes, mrYes} << QList<QByteArray>{"ERASE=ALL"} << true;
    // The first Yes already clears the lists; the second answer, No, sends no erase, and the form
    // asks for a fresh listing instead.
    QTest::newRow("Yes, No") << QList<int>{mrYes, mrNo} << QList<QByteArray>{"LIST?"} << true;
    QTest::newRow("No") << QList<int>{mrNo} << QList<QByteArray>{} << false;
}

void TestErase::erase_asks_twice()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(bool, listsEmptied);

    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // Taken before the click, so the "No" row can show that every list still holds the old
    // entries.
    const QStringList listing = Entries(form.chOn);
    QVERIFY(!listing.isEmpty());
    // the listing that "LIST?" brings back
    sim.Files = {"new.raw"};
    for (auto &sound : sim.Sounds)
        sound.second.clear();
    // Clears the board's record, so the later checks see only what the click sent.
    board.ClearRecord();
    // Kept for the "No" row, where the log must not change at all.
    const QStringList log = h.LogLines();
    h.dialogs.Answers = answers;

    form.btnDeleteFiles->click();

    const auto boxes = h.dialogs.CallsOf(QStringLiteral("message"));
    // One box per answer: a No at the first box ends the exchange, so the second box never shows.
    QCOMPARE(boxes.size(), answers.size());
    QCOMPARE(boxes[0].caption, QStringLiteral("DELETE"));
    QCOMPARE(boxes[0].text, QStringLiteral("Do you wish to Delete ALL the files on the saber?\n\n"
                                           "This will take a few minutes and cannot be undone."));
    for (const auto &box : boxes) {
        QCOMPARE(box.buttons, int(mbYes | mbNo));
        QVERIFY(box.type == TMsgDlgType::mtConfirmation);
    }
    if (boxes.size() > 1) {
        QCOMPARE(boxes[1].caption, QStringLiteral("SERIOUSLY"));
        QCOMPARE(boxes[1].text, QStringLiteral("This will Delete ALL the files on the saber?\n\n"
                                               "You will have to re-upload every Sound File.\n\nDelete them all?"));
    }
    for (TCheckListBox *list : {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA,
                                form.chSmoothB})
        QCOMPARE(Entries(list), listsEmptied ? QStringList() : listing);
    // The debug menu is checked once the first Yes is given, which also shows the log.
    QCOMPARE(form.miDebug->isChecked(), listsEmptied);

    QVERIFY(h.Settle());
    // Only the first wire.size() lines are compared, because more lines may follow the expected
    // ones.
    QList<QByteArray> sent = board.LineTexts().mid(0, wire.size());
    QCOMPARE(sent, wire);
    if (wire == QList<QByteArray>{"LIST?"}) {
        // The re-listing answered with sim.Files, so the On list now holds just new.raw.
        QCOMPARE(Entries(form.chOn), QStringList{QStringLiteral("new.raw")});
    } else if (wire.isEmpty()) {
        QVERIFY(board.LineTexts().isEmpty());
        QCOMPARE(h.LogLines(), log);
    } else {
        // For Yes, Yes the erase must be the only line sent, and it must be echoed last in the
        // log.
        QCOMPARE(board.LineTexts(), wire);
        QCOMPARE(h.LogLines().last(), QStringLiteral(">> ERASE=ALL"));
    }
}

void TestErase::log_shown_by_upload_or_erase_has_its_caret_at_the_end_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("erase") << false;
}

void TestErase::log_shown_by_upload_or_erase_has_its_caret_at_the_end()
{
    QFETCH(bool, upload);

    FormHarness h;
    h.Start();  // no board: the window starts without a saber
    TForm1 &form = h.Form();
    QVERIFY(!form.miDebug->isChecked());
    // Thirty lines give the memo enough height to scroll, so scrolling to the top leaves it away
    // from its end.
    for (int i = 0; i < 30; ++i)
        form.Memo1->AppendLine(QStringLiteral("earlier line %1").arg(i));
    // scrolled back to its first line while shown, then hidden again
    form.show();
    form.Memo1->setVisible(true);
    // Lets the shown memo lay out its scroll bar before its value is set.
    QCoreApplication::processEvents();
    form.Memo1->verticalScrollBar()->setValue(0);
    QVERIFY(!form.Memo1->AtEnd());
    // Hidden again while scrolled up, so the asserts below prove that the upload or erase scrolled
    // it back to the end.
    form.Memo1->setVisible(false);

    if (upload) {
        RunUpload(h, QStringList{h.Folder() + QStringLiteral("/gone/a.raw")});
    } else {
        // The first Yes alone is enough to show the log; the No stops the erase itself.
        h.dialogs.Answers = {mrYes, mrNo};
        form.btnDeleteFiles->click();
    }

    QVERIFY(form.miDebug->isChecked());
    QVERIFY(!form.Memo1->isHidden());
    QVERIFY(form.Memo1->AtEnd());
    QCOMPARE(form.Memo1->verticalScrollBar()->value(), form.Memo1->verticalScrollBar()->maximum());
}

void TestErase::erase_goes_out_at_once_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("linked") << true;
    QTest::newRow("without a link: only echoed") << false;
}

void TestErase::erase_goes_out_at_once()
{
    QFETCH(bool, linked);

    FormHarness h;
    if (linked) {
        h.Simulate();
        QVERIFY(h.StartIdentified());
        h.Board().ClearRecord();
    } else {
        h.Start();
    }
    TForm1 &form = h.Form();
    // no poll tick can send it
    form.TimerRX->stop();
    h.dialogs.Answers = {mrYes, mrYes};
    // The log's length before the click, so LogSince returns only the lines the click added.
    const qsizetype before = h.LogLines().size();

    form.btnDeleteFiles->click();

    QCOMPARE(h.LogSince(before), QStringList{QStringLiteral(">> ERASE=ALL")});
    // An empty queue together with the single echo shows that the command bypassed the queue and
    // was written directly.
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // the erase leaves the poll timer as it was
    QVERIFY(!form.TimerRX->isActive());
    if (linked) {
        // With the poll timer stopped, the board can only have received ERASE=ALL from the direct
        // write.
        QVERIFY(h.WaitFor([&] { return h.Board().Has("ERASE=ALL"); }));
        QCOMPARE(h.Board().LineTexts(), QList<QByteArray>{"ERASE=ALL"});
    }
}

QTEST_MAIN(TestErase)
#include "test_erase.moc"
