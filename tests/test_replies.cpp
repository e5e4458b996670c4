// The reply dispatcher's rules for an identified board: the live bank, the
// serial number, colour replies on their pages, and how a pass ends: at an
// empty line, a reply that does not parse, or its bounds.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "dispatchrig.h"
#include "mainwindow/qtdialogs.h"

namespace {

// Any name other than "clash" or "swing", including "main", gives the main tab.
QWidget *PageNamed(TForm1 &form, const QString &name)
{
    if (name == QLatin1String("clash"))
        return form.TabClash;
    if (name == QLatin1String("swing"))
        return form.TabSwing;
    return form.TabMain;
}

// Returns the texts of the red, green, blue and white boxes of the named page, with main as the
// default. The order matches the bar values the tests compare them with, one by one.
QStringList Boxes(TForm1 &form, const QString &page)
{
    QList<QLineEdit *> boxes = {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite};
    if (page == QLatin1String("clash"))
        boxes = {form.ledFRed, form.ledFGreen, form.ledFBlue, form.ledFWhite};
    else if (page == QLatin1String("swing"))
        boxes = {form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite};
    QStringList texts;
    for (QLineEdit *box : boxes)
        texts << box->text();
    return texts;
}

// The real boxes in place of the harness's scripted ones while it lives.
struct RealBoxes {
    // Keeps a reference to the harness's scripted dialogs so that the destructor can put them
    // back. While this object lives, errors raise real message boxes.
    explicit RealBoxes(FormHarness &h) : scripted(h.dialogs) { SetDialogs(&real); }
    ~RealBoxes() { SetDialogs(&scripted); }
    TQtDialogs real;
    ScriptedDialogs &scripted;
};

}  // namespace

// Each test starts from an identified board, sends reply lines, and checks the window's state,
// log, dialogs and the queries sent back.
class TestReplies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void live_bank_reply_selects_and_queries_bank_data();
    void live_bank_reply_selects_and_queries_bank();
    void serial_number_reply_data();
    void serial_number_reply();
    void colour_reply_shown_on_its_page_data();
    void colour_reply_shown_on_its_page();
    void malformed_letter_reply_is_ignored_data();
    void malformed_letter_reply_is_ignored();
    void colour_reply_that_does_not_parse_ends_the_pass_data();
    void colour_reply_that_does_not_parse_ends_the_pass();
    void the_error_box_reads_the_reply_to_its_end();
    void a_stream_of_bad_replies_raises_one_box_at_a_time();
    void empty_line_ends_the_pass();
    void hostile_lines_leave_the_window_working();
    void a_pass_stops_at_its_bound_and_the_next_goes_on_data();
    void a_pass_stops_at_its_bound_and_the_next_goes_on();
};

void TestReplies::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// "before" is a bank reply sent first, whose queries are then cleared from the record; "line" is
// the reply under test. The bank is the character after "=" minus '0'. So '/' (47) gives -1, and a
// bare "B=" counts as code 0, giving 0 - 48 = -48. The queries name the combo's index after the
// reply, not the logged number. With 8, 9 or -48 the selection stays 2, so bank 2 is queried
// again.
void TestReplies::live_bank_reply_selects_and_queries_bank_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<QByteArray>>("queued");

    const QList<QByteArray> bank2 = {"c2?", "f2?", "w2?", "B=2"};
    QTest::newRow("3") << QByteArray() << QByteArray("B=3") << "switching to live bank 3" << 3
                       << QList<QByteArray>{"c3?", "f3?", "w3?", "B=3"};
    QTest::newRow("7 last entry") << QByteArray() << QByteArray("B=7") << "switching to live bank 7" << 7
                                  << QList<QByteArray>{"c7?", "f7?", "w7?", "B=7"};
    QTest::newRow("0 with CR") << QByteArray() << QByteArray("B=0\r") << "switching to live bank 0" << 0
                               << QList<QByteArray>{"c0?", "f0?", "w0?", "B=0"};
    QTest::newRow("9 keeps selection") << QByteArray("B=2") << QByteArray("B=9") << "switching to live bank 9" << 2
                                       << bank2;
    QTest::newRow("8 one past the list") << QByteArray("B=2") << QByteArray("B=8") << "switching to live bank 8"
                                         << 2 << bank2;
    QTest::newRow("bare B= counts as code 0") << QByteArray("B=2") << QByteArray("B=")
                                              << "switching to live bank -48" << 2 << bank2;
    QTest::newRow("slash selects none") << QByteArray("B=2") << QByteArray("B=/") << "switching to live bank -1"
                                        << -1 << QList<QByteArray>{"c-1?", "f-1?", "w-1?", "B=-1"};
}

void TestReplies::live_bank_reply_selects_and_queries_bank()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);
    QFETCH(int, selected);
    QFETCH(QList<QByteArray>, queued);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    // The first bank reply sets the selection. Clearing the record leaves only the queries of the
    // reply under test.
    if (!before.isEmpty()) {
        QVERIFY(SendAndSettle(h, before + "\n"));
        h.Board().ClearRecord();
    }
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, line + "\n"));

    // The expected log is the reply, the switch message, and each query prefixed with ">> ".
    QStringList log = {QString::fromLatin1(line), logged};
    for (const QByteArray &query : queued)
        log << ">> " + QString::fromLatin1(query);
    QCOMPARE(h.LogSince(mark), log);
    QCOMPARE(form.ComboBank->currentIndex(), selected);
    QCOMPARE(h.Board().LineTexts(), queued);
}

// Every "S=" in the line becomes "Serial No. ", a trailing CR is kept, and a NUL byte shows as
// U+2400 in the label.
void TestReplies::serial_number_reply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("S=1234") << "Serial No. 1234";
    QTest::newRow("every occurrence") << QByteArray("S=12S=34") << "Serial No. 12Serial No. 34";
    QTest::newRow("empty") << QByteArray("S=") << "Serial No. ";
    QTest::newRow("CR stays") << QByteArray("S=55\r") << "Serial No. 55\r";
    QTest::newRow("a NUL") << QByteArray("S=12\0tail", 9) << "Serial No. 12\u2400tail";
}

void TestReplies::serial_number_reply()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    const qsizetype mark = h.LogLines().size();
    QVERIFY(SendAndSettle(h, line + "\n"));

    QCOMPARE(h.Form().labSerial->text(), shown);
    // The accessible name carries the same text as the label.
    QCOMPARE(QAccessible::queryAccessibleInterface(h.Form().labSerial)->text(QAccessible::Name), shown);
    QCOMPARE(h.LogSince(mark), QStringList{QString::fromLatin1(line)});
    // A serial reply sends no query back.
    QVERIFY(h.Board().LineTexts().isEmpty());
}

// "raw" selects the 0-255 mode. In raw rows the bars show the reply's fields as they are, while
// the other rows show the window's converted values. Capital letters work like small ones. The hex
// row writes the four fields as pairs of hex digits.
void TestReplies::colour_reply_shown_on_its_page_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<int>>("bars");

    // bank 2 is selected in every row: the bank a reply names is not looked at
    QTest::newRow("other bank, correction undone") << QByteArray("c5=10,20,30,40") << false << "main"
                                                   << QList<int>{6, 8, 12, 16};
    QTest::newRow("capital C") << QByteArray("C0=1,2,3,4") << true << "main" << QList<int>{1, 2, 3, 4};
    QTest::newRow("red 170 back to full") << QByteArray("c0=170,255,0,0") << false << "main"
                                          << QList<int>{100, 100, 0, 0};
    QTest::newRow("raw mode shows the saber value") << QByteArray("c0=170,255,0,0") << true << "main"
                                                    << QList<int>{170, 255, 0, 0};
    QTest::newRow("red alone is not corrected") << QByteArray("c0=170,0,0,0") << false << "main"
                                                << QList<int>{67, 0, 0, 0};
    QTest::newRow("hex colour text") << QByteArray("c1=AA00FF00") << false << "main"
                                     << QList<int>{100, 0, 100, 0};
    QTest::newRow("clash") << QByteArray("f3=0,0,255,255") << false << "clash" << QList<int>{0, 0, 100, 100};
    QTest::newRow("capital F raw") << QByteArray("F3=9,8,7,6") << true << "clash" << QList<int>{9, 8, 7, 6};
    QTest::newRow("swing") << QByteArray("w7=34,0,0,51") << false << "swing" << QList<int>{20, 0, 0, 20};
    QTest::newRow("capital W raw") << QByteArray("W1=255,128,64,32") << true << "swing"
                                   << QList<int>{255, 128, 64, 32};
}

void TestReplies::colour_reply_shown_on_its_page()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QList<int>, bars);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    // Flips raw mode through the menu handler only when it differs from the row, then checks that
    // it took effect.
    if (raw != form.miRGBW255->isChecked())
        form.miRGBW255Click(nullptr);
    QCOMPARE(form.miRGBW255->isChecked(), raw);
    // Bank 2 is selected first, so the last check shows that a colour reply never changes the
    // bank.
    QVERIFY(SendAndSettle(h, "B=2\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 2);
    QWidget *tab = PageNamed(form, page);
    // The clash and swing tabs start hidden, and the reply must show its own page.
    if (tab != form.TabMain)
        QVERIFY(!form.pageControl->TabVisible(tab));

    QVERIFY(SendAndSettle(h, line + "\n"));

    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    QVERIFY(form.pageControl->TabVisible(tab));
    QCOMPARE(Bars(form, page), bars);
    QStringList texts;
    for (int value : bars)
        texts << QString::number(value);
    QCOMPARE(Boxes(form, page), texts);
    QCOMPARE(form.ComboBank->currentIndex(), 2);
}

// A colour reply needs one of its letters followed by exactly one digit and "="; these lines miss
// that and are only logged.
void TestReplies::malformed_letter_reply_is_ignored_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("no bank digit") << QByteArray("c=1,2,3,4");
    QTest::newRow("two digit bank") << QByteArray("w10=1,2,3,4");
    QTest::newRow("other letter") << QByteArray("x0=1,2,3,4");
    QTest::newRow("too short") << QByteArray("f=");
}

void TestReplies::malformed_letter_reply_is_ignored()
{
    QFETCH(QByteArray, line);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QList<int> main = Bars(form, "main"), clash = Bars(form, "clash"), swing = Bars(form, "swing");
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, line + "\n"));

    QCOMPARE(h.LogSince(mark), QStringList{QString::fromLatin1(line)});
    // Not even an error box is raised.
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    QVERIFY(!form.pageControl->TabVisible(form.TabClash));
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
}

// "error" is the expected box text: the first field that fails to parse, in quotes. With too few
// fields or empty text, the failing field is empty. A trailing CR stays part of the last field.
// The hex form is read two characters at a time: in "12\0" "45678", "12" parses and the next pair,
// the NUL and '4', is the one named.
void TestReplies::colour_reply_that_does_not_parse_ends_the_pass_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("error");  // the default error box's text

    const QString invalid = QStringLiteral("\" is an invalid integer");
    QTest::newRow("ending in CR") << QByteArray("w0=1,2,3,4\r") << "swing" << "\"4\r" + invalid;
    QTest::newRow("letter in a field") << QByteArray("f1=1,2,x,4") << "clash" << "\"x" + invalid;
    QTest::newRow("too few fields") << QByteArray("w4=1,2") << "swing" << "\"" + invalid;
    QTest::newRow("empty text") << QByteArray("C2=") << "main" << "\"" + invalid;
    QTest::newRow("not hex") << QByteArray("c3=GG000000") << "main" << "\"GG" + invalid;
    // the box names the field whole, past the NUL
    QTest::newRow("a NUL in a field") << QByteArray("c0=12\0tail,0,0,0", 16) << "main"
                                      << QStringLiteral("\"12") + QChar(0x0000) + QStringLiteral("tail") + invalid;
    QTest::newRow("a NUL in the hex form") << QByteArray("f5=12\0" "45678", 11) << "clash"
                                           << QStringLiteral("\"") + QChar(0x0000) + QStringLiteral("4") + invalid;
}

void TestReplies::colour_reply_that_does_not_parse_ends_the_pass()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, page);
    QFETCH(QString, error);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QList<int> before = Bars(form, page);
    QWidget *tab = PageNamed(form, page);
    // The page starts hidden, so its showing below comes from the bad reply.
    QVERIFY(!form.pageControl->TabVisible(tab));
    const qsizetype mark = h.LogLines().size();

    // one write: the line after the bad reply is already waiting when the pass ends
    QVERIFY(SendAndSettle(h, line + "\nB=3\n"));

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    // Exactly one box is raised, and no dialog call other than that one.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).text, error);
    QCOMPARE(h.dialogs.Calls.size(), 1);
    // The page is shown even though its values did not change.
    QVERIFY(form.pageControl->TabVisible(tab));
    QCOMPARE(Bars(form, page), before);
    // The poll timer is still running after the error.
    QVERIFY(form.TimerRX->isActive());
    const QStringList log = h.LogSince(mark);
    // the error is logged whole under its line, as well as boxed
    QCOMPARE(log.mid(0, 4),
             (QStringList{QString::fromLatin1(line), "Error: " + error, "B=3", "switching to live bank 3"}));
    // The "B=3" written after the bad reply is still dispatched, by a later pass.
    QCOMPARE(form.ComboBank->currentIndex(), 3);
    QCOMPARE(h.Board().LineTexts(), (QList<QByteArray>{"c3?", "f3?", "w3?", "B=3"}));
}

// The real box, as a screen reader meets it: the field whole, its NUL as the stand-in.
void TestReplies::the_error_box_reads_the_reply_to_its_end()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    RealBoxes realBoxes(h);
    QString read;
    bool critical = false;
    // The modal box blocks the test, so a timer polls every 20 ms for the active modal widget. It
    // reads the box, clicks OK and stops itself, and the wait below watches for that stop.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        look.stop();
        critical = box->icon() == QMessageBox::Critical;
        // The label Qt names "qt_msgbox_label" holds the message text.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            read = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        box->button(QMessageBox::Ok)->click();
    });
    look.start();

    // The explicit length keeps the NUL in the bytes sent.
    h.Board().Send(QByteArray("c0=12\0tail,0,0,0\n", 17));

    QVERIFY(h.WaitFor([&] { return !look.isActive(); }, 5000));
    QVERIFY(critical);
    QCOMPARE(read, QStringLiteral("\"12\u2400tail\" is an invalid integer"));
}

// A board that keeps sending replies that fail, against the real boxes: one
// box is up at a time, every failure is logged in order, and once the box is
// closed the next failure raises one again.
void TestReplies::a_stream_of_bad_replies_raises_one_box_at_a_time()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    RealBoxes realBoxes(h);
    const qsizetype mark = h.LogLines().size();
    // Thirty bad replies go out in one write, each naming its own field, so the logged errors show
    // their order.
    constexpr int Storm = 30;
    QByteArray storm;
    QStringList expected;
    for (int i = 0; i < Storm; ++i) {
        storm += "c0=bad" + QByteArray::number(i) + ",0,0,0\n";
        expected << QStringLiteral("Error: \"bad%1\" is an invalid integer").arg(i);
    }
    // Collects only the "Error: " lines logged since the mark, in order.
    auto logged = [&] {
        QStringList errors;
        for (const QString &line : h.LogSince(mark)) {
            if (line.startsWith(QLatin1String("Error: ")))
                errors << line;
        }
        return errors;
    };

    // The boxes' modal loops run the window's ticks, and the test's wait with
    // them: everything is watched and answered from this timer.
    int mostAtOnce = 0;
    QStringList boxed;
    QPointer<QMessageBox> current;
    int phase = 0;  // the storm's box up, closing, the late line's box up
    QElapsedTimer since;
    since.start();
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        // Counts the visible message boxes among the top-level widgets on each tick; mostAtOnce
        // keeps the highest count seen.
        int shown = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            shown += qobject_cast<QMessageBox *>(widget) && widget->isVisible() ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, shown);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // gone wrong: every box is answered, so that the test ends and reports it
        if (since.elapsed() > 10000) {
            // Past the 10 s limit, any open box is answered, and the timer stops only once no box
            // is left.
            if (box)
                box->button(QMessageBox::Ok)->click();
            else
                look.stop();
            return;
        }
        // the late line goes out once the first box is gone
        if (phase == 1 && !current) {
            h.Board().Send("c0=late,0,0,0\n");
            phase = 2;
        }
        if (!box)
            return;
        // A QPointer, so "current" turns null once the first box is deleted, which phase 1 waits
        // for.
        if (!current) {
            current = box;
            boxed << box->text();
        }
        // The first box stays open until all 30 failures are logged. This shows that failures keep
        // being logged while a box is up, without raising another.
        if (phase == 0 && logged().size() == Storm) {
            box->button(QMessageBox::Ok)->click();
            phase = 1;
        } else if (phase == 2 && boxed.size() == 2) {
            box->button(QMessageBox::Ok)->click();
            look.stop();
        }
    });
    look.start();
    h.Board().Send(storm);

    QVERIFY(h.WaitFor([&] { return !look.isActive(); }, 20000));
    QCOMPARE(mostAtOnce, 1);
    // Only two boxes were raised: one for the first failure of the storm and one for the late
    // line.
    QCOMPARE(boxed, (QStringList{"\"bad0\" is an invalid integer", "\"late\" is an invalid integer"}));
    // Every failure was logged in order, the late one last.
    QCOMPARE(logged(), expected + QStringList{"Error: \"late\" is an invalid integer"});
    QVERIFY(h.Form().TimerRX->isActive());
}

void TestReplies::empty_line_ends_the_pass()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    const qsizetype mark = h.LogLines().size();

    // Three lines in one write, with an empty one between the bank replies.
    QVERIFY(SendAndSettle(h, "B=3\n\nB=5\n"));

    // the tick that ran the first pass sends one queued line before the next pass
    const QStringList log = h.LogSince(mark);
    QCOMPARE(log.mid(0, 5),
             (QStringList{"B=3", "switching to live bank 3", ">> c3?", "B=5", "switching to live bank 5"}));
    // The reply after the empty line is still dispatched, by the next pass.
    QCOMPARE(h.Form().ComboBank->currentIndex(), 5);
}

void TestReplies::hostile_lines_leave_the_window_working()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();

    const QList<QByteArray> lines = {
        "V=",
        "B=\xff",
        "S=",
        "c0=",
        "c0=,,,",
        "f0=99999999999,1,1,1",
        "w0=-5,-5,-5,-5",
        "c0=1,2,3,4,5",
        "C1=2147483647,2147483647,2147483647,2147483647",
        "sON=\x01,\x02",
        "sSMB=a,b,c,,,",
        "sXYZ=1",
        QByteArray("\x00\x01\x02", 3),
        "\xff\xfe\xfd",
        "\r",
        "\r\r\r",
        "Build: 1.9.1",
        "Serial: ",
        QByteArray(5000, 'c'),
        "Files on memory:",
        QByteArray(3000, 'x') + " 1",
        "B=9 9",
        "Memory Size:",
        "Serial Flash Chip",
        "config.ini",
    };
    // Each line goes out as its own write.
    for (const QByteArray &line : lines)
        h.Board().Send(line + "\n");
    QVERIFY(h.Settle());

    // Afterwards a plain bank reply still selects the bank and sends its queries.
    QVERIFY(SendAndSettle(h, "B=1\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 1);
    // Still eight entries, so none of the lines added or removed a bank.
    QCOMPARE(form.ComboBank->count(), 8);
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(h.dialogs.CallsOf("message").isEmpty());
    // The bank's four queries are the last lines logged, so nothing queued earlier is still going
    // out.
    QCOMPARE(h.LogLines().last(4), (QStringList{">> c1?", ">> f1?", ">> w1?", ">> B=1"}));
}

void TestReplies::a_pass_stops_at_its_bound_and_the_next_goes_on_data()
{
    // gap between the board's lines: none, all waiting at once (the line bound
    // ends the pass), or a line every few ms, never silent for a read's
    // time-out (the time bound ends it)
    QTest::addColumn<int>("gapMs");
    QTest::newRow("500 lines waiting") << 0;
    QTest::newRow("a line every 3 ms") << 3;
}

void TestReplies::a_pass_stops_at_its_bound_and_the_next_goes_on()
{
    QFETCH(int, gapMs);
    FormHarness h;
    // A simulated board that identifies at start.
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // this test runs the first pass itself
    form.TimerRX->stop();
    // Lines "n0", "n1", … let the log show both the order and any line lost.
    auto numbered = [](qint64 i) { return "n" + QByteArray::number(i) + '\n'; };
    const qsizetype from = h.LogLines().size();
    std::thread burst;
    if (gapMs == 0) {
        QByteArray lines;
        for (int i = 0; i < 500; ++i)
            lines += numbered(i);
        // A separate thread sends all 500 lines, and the wait makes sure every byte is buffered in
        // the port before the pass starts.
        burst = std::thread([&board, lines] { board.Send(lines); });
        QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form)->BufferedBytes() >= lines.size(); }));
    } else {
        board.StartStream(numbered, 1500, gapMs);
        // Lets the stream start before the pass runs.
        QTest::qWait(30);
    }
    QElapsedTimer took;
    took.start();
    // Runs one pass by hand and times it.
    form.RxData();
    const qint64 ms = took.elapsed();
    const qsizetype read = h.LogLines().size() - from;
    if (gapMs == 0) {
        // With all lines waiting, the pass stops after exactly PassLines lines.
        QCOMPARE(read, qsizetype(TForm1::PassLines));
    } else {
        // With the stream, the pass reads fewer lines and ends on its time bound, within 60 ms
        // past PassReadMs.
        QVERIFY2(read > 0 && read < TForm1::PassLines, qPrintable(QString::number(read)));
        QVERIFY2(ms >= TForm1::PassReadMs && ms < TForm1::PassReadMs + 60, qPrintable(QString::number(ms)));
    }
    // the poll timer is on again, and its ticks read the rest in order
    QVERIFY(form.TimerRX->isActive());
    // The count sent is 500 or, once the stream has stopped (waiting at most 5 s), the count
    // EndStream returns.
    const qint64 sent = gapMs == 0 ? 500 : (QTest::qWaitFor([&] { return !board.Streaming(); }, 5000), board.EndStream());
    if (burst.joinable())
        burst.join();
    QStringList expected;
    for (qint64 i = 0; i < sent; ++i)
        expected << QString::fromLatin1(numbered(i).chopped(1));
    QVERIFY(h.WaitFor([&] { return h.LogLines().size() - from >= sent; }, 10000));
    // The first lines logged from the pass on match every line sent, in order, so neither the
    // bounded pass nor the ticks after it lost or reordered a line.
    QCOMPARE(h.LogSince(from).mid(0, sent), expected);
}

QTEST_MAIN(TestReplies)
#include "test_replies.moc"
