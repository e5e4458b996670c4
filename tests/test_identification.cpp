// The reply dispatcher's identification: the board's version and the bank
// names it chooses, and the build and serial lines before and after it.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "dispatchrig.h"

namespace {

// The bank names expected for version replies that sort below "V=1.9.16" byte by byte.
const QStringList FirstGeneration = {"0 - [Red]",    "1 - [Green]", "2 - [Blue]",   "3 - [Yellow]",
                                     "4 - [Acqua]",  "5 - [Purple]", "6 - [Orange]", "7 - [White]"};
// The bank names expected for replies at or above "V=1.9.16" byte by byte.
const QStringList SecondGeneration = {"0 - [Red]",   "1 - [Orange]", "2 - [Yellow]", "3 - [Green]",
                                      "4 - [White]", "5 - [Acqua]",  "6 - [Blue]",   "7 - [Purple]"};

}  // namespace

class TestIdentification : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void identification_chooses_generation_names_data();
    void identification_chooses_generation_names();
    void repeated_identification_refills_the_list_and_asks_again();
    void build_line_before_identification_data();
    void build_line_before_identification();
    void serial_line_before_identification_shows_and_asks_again_data();
    void serial_line_before_identification_shows_and_asks_again();
    void build_and_serial_lines_after_identification_are_ignored();
};

void TestIdentification::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestIdentification::identification_chooses_generation_names_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("1.9.15") << QByteArray("V=1.9.15") << FirstGeneration;
    QTest::newRow("1.9.1") << QByteArray("V=1.9.1") << FirstGeneration;
    // Versions are compared as bytes, not numbers: at the third character of the version, "1" in
    // "1.10.0" is below "9" in "1.9.16".
    QTest::newRow("1.10.0 is smaller in byte order") << QByteArray("V=1.10.0") << FirstGeneration;
    QTest::newRow("1.9.16 threshold") << QByteArray("V=1.9.16") << SecondGeneration;
    // At the fifth character of the version, "2" is above "1" in "1.9.16", so the reply counts as
    // newer.
    QTest::newRow("1.9.2 is greater in byte order") << QByteArray("V=1.9.2") << SecondGeneration;
    QTest::newRow("2.0") << QByteArray("V=2.0") << SecondGeneration;
    // The trailing CR makes the reply longer than "V=1.9.16" with an equal prefix, so it still
    // counts as newer.
    QTest::newRow("1.9.16 with CR") << QByteArray("V=1.9.16\r") << SecondGeneration;
    QTest::newRow("markup") << QByteArray("V=2.0<b>x</b>&amp;<br>") << SecondGeneration;
    // "1.9.20" is already above "1.9.16" before the NUL, so the bytes after it do not change the
    // choice.
    QTest::newRow("a NUL") << QByteArray("V=1.9.20\0tail", 13) << SecondGeneration;
}

void TestIdentification::identification_chooses_generation_names()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);

    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // The board answers only "V?" with this row's reply, adding a newline; it sends nothing for
    // the other queries.
    board.Answer("V?", reply + "\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QStringList items;
    for (int i = 0; i < form.ComboBank->count(); ++i)
        items << form.ComboBank->itemText(i);
    QCOMPARE(items, names);
    // no entry until the live-bank reply picks one, which this board never sends
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    // shown as the board sent it, never as markup, and read to its end
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: ") + ShownFromBoard(reply));
    QCOMPARE(QAccessible::queryAccessibleInterface(form.labBuild)->text(QAccessible::Name),
             QStringLiteral("Build: ") + ShownFromBoard(reply));
    // Caption() holds the reply as Latin-1 characters, CR and NUL included, unlike the shown text.
    QCOMPARE(form.labBuild->Caption(), QStringLiteral("Build: ") + QString::fromLatin1(reply));
    QVERIFY(form.ComboBank->isEnabled());
    QVERIFY(form.btnSendBanks->isEnabled());
    QVERIFY(form.GroupBanks->isEnabled());
    QVERIFY(form.pageControl->isEnabled());
    // an empty settings buffer replays nothing and sends no "SAVE"
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "S?", "B?", "LIST?"}));
    // The log holds a separator, the opening lines, each sent line with ">> " in front, and the
    // received reply between them.
    QCOMPARE(form.Memo1->Lines(),
             (QStringList{"-----------------", "Opening " + PortPath(h), "Port Open", ">> V?",
                          QString::fromLatin1(reply), ">> S?", ">> B?", ">> LIST?"}));
}

void TestIdentification::repeated_identification_refills_the_list_and_asks_again()
{
    FormHarness h;
    // "V=1.9.16" loads the second-generation names and "B=4" then selects entry 4; ClearRecord
    // makes the later check count only queries sent after the second identification.
    QVERIFY(StartIdentified(h, "V=1.9.16"));
    TForm1 &form = h.Form();
    QVERIFY(SendAndSettle(h, "B=4\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 4);
    h.Board().ClearRecord();

    // An older version in a repeated reply swaps in the first-generation names, drops the
    // selection, and sends the three follow-up queries again, but not "V?".
    QVERIFY(SendAndSettle(h, "V=1.9.1\n"));
    QCOMPARE(form.ComboBank->count(), 8);
    QCOMPARE(form.ComboBank->itemText(1), QStringLiteral("1 - [Green]"));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=1.9.1"));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QCOMPARE(h.Board().LineTexts(), (QList<QByteArray>{"S?", "B?", "LIST?"}));
}

void TestIdentification::build_line_before_identification_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("early");

    // Taken together the rows pin the rule: the line must begin "Build: 1.9.1" and sort no higher
    // than "Build: 1.9.12" byte by byte, so any byte after "1.9.12", such as a CR or a NUL, makes
    // it too high.
    QTest::newRow("1.9.1") << QByteArray("Build: 1.9.1") << true;
    QTest::newRow("1.9.10") << QByteArray("Build: 1.9.10") << true;
    QTest::newRow("1.9.11") << QByteArray("Build: 1.9.11") << true;
    QTest::newRow("1.9.12") << QByteArray("Build: 1.9.12") << true;
    QTest::newRow("1.9.100 is smaller in byte order") << QByteArray("Build: 1.9.100") << true;
    QTest::newRow("1.9.11 with CR is still smaller") << QByteArray("Build: 1.9.11\r") << true;
    QTest::newRow("1.9.13") << QByteArray("Build: 1.9.13") << false;
    QTest::newRow("1.9.2") << QByteArray("Build: 1.9.2") << false;
    QTest::newRow("1.9.12 with CR is greater") << QByteArray("Build: 1.9.12\r") << false;
    QTest::newRow("1.9.0 does not begin 1.9.1") << QByteArray("Build: 1.9.0") << false;
    // compared as the board sent it, whatever the label shows
    QTest::newRow("1.9.11 and a NUL") << QByteArray("Build: 1.9.11\0tail", 18) << true;
    QTest::newRow("1.9.12 and a NUL is greater") << QByteArray("Build: 1.9.12\0", 14) << false;
}

void TestIdentification::build_line_before_identification()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, early);

    FormHarness h;
    // The scripted dialog answers No to the early-board question.
    h.dialogs.Answers = {mrNo};
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, line);
    TForm1 &form = h.Start();
    const QString text = QString::fromLatin1(line);

    // An early board gets one confirmation question, after which the port is closed, the status
    // and button change, and "V?" is not sent again.
    if (early) {
        QVERIFY(h.WaitFor([&] { return !h.dialogs.CallsOf("message").isEmpty(); }));
        QVERIFY(h.Settle());
        const QList<ScriptedDialogs::Call> calls = h.dialogs.CallsOf("message");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].caption, QStringLiteral("Early Ulvarind Saber Detected"));
        QCOMPARE(calls[0].text, QString::fromLatin1(EarlyQuestion).arg(text));
        QCOMPARE(calls[0].buttons, int(mbYes | mbNo));
        QVERIFY(calls[0].type == TMsgDlgType::mtConfirmation);
        QCOMPARE(form.labBuild->text(), ShownFromBoard(line));
        QCOMPARE(form.labBuild->Caption(), text);
        QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
        QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
        QVERIFY(FormProbe::SerialPort(form) == nullptr);
        QCOMPARE(board.Count("V?"), 1);
    } else {
        // Otherwise the build line is shown and "V?" is asked again. The board never answers a
        // second time, so the port stays open but is not recorded as the saber's port.
        QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
        QVERIFY(h.Settle());
        QCOMPARE(form.labBuild->text(), ShownFromBoard(line));
        QCOMPARE(form.labBuild->Caption(), text);
        QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "V?"}));
        QVERIFY(h.dialogs.Calls.isEmpty());
        QVERIFY(FormProbe::SerialPort(form) != nullptr);
        QVERIFY(FormProbe::SaberPort(form).isEmpty());
        QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    }
}

void TestIdentification::serial_line_before_identification_shows_and_asks_again_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("Serial: 0042A7");
    QTest::newRow("with CR") << QByteArray("Serial: 77\r");
    QTest::newRow("markup") << QByteArray("Serial: <i>77</i>&lt;");
    QTest::newRow("a NUL") << QByteArray("Serial: 12\0tail", 15);
}

void TestIdentification::serial_line_before_identification_shows_and_asks_again()
{
    QFETCH(QByteArray, line);

    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, line);
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
    QVERIFY(h.Settle());

    QCOMPARE(form.labSerial->text(), ShownFromBoard(line));
    QCOMPARE(QAccessible::queryAccessibleInterface(form.labSerial)->text(QAccessible::Name), ShownFromBoard(line));
    QCOMPARE(form.labSerial->Caption(), QString::fromLatin1(line));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "V?"}));
    // mid(3) skips the separator, opening and "Port Open" lines.
    QCOMPARE(form.Memo1->Lines().mid(3), (QStringList{">> V?", QString::fromLatin1(line), ">> V?"}));
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
}

void TestIdentification::build_and_serial_lines_after_identification_are_ignored()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QString serial = form.labSerial->text();
    // Remembers how many log lines exist now, so LogSince returns only the lines this send adds.
    const qsizetype mark = h.LogLines().size();

    // Once the board is identified, these lines only reach the log: the labels, board queries,
    // dialogs and port all stay as they were.
    QVERIFY(SendAndSettle(h, "Build: 1.9.12\nSerial: 99\nBuild: 1.9.13\n"));

    QCOMPARE(h.LogSince(mark), (QStringList{"Build: 1.9.12", "Serial: 99", "Build: 1.9.13"}));
    QVERIFY(h.Board().LineTexts().isEmpty());
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=1.9.16"));
    QCOMPARE(form.labSerial->text(), serial);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
}

QTEST_MAIN(TestIdentification)
#include "test_identification.moc"
