// The replay of kept settings on identification: the lines sent back and
// "SAVE" without dispatching their replies, and a replay cut by a closing or
// a reopening of the link.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <memory>

#include "dispatchrig.h"

namespace {

// Counts only elements equal to the whole line, so a log line that merely contains "B=5" inside
// longer text is not counted.
int CountOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

}  // namespace

// Each replay test writes three kept lines straight into the form's settings buffer and then has
// the board send "V=1.9.16", so that identification starts the replay. A responder keyed on the
// first kept line steers what happens while the replay is still running.
class TestReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void replay_sends_kept_lines_then_save_without_dispatching_data();
    void replay_sends_kept_lines_then_save_without_dispatching();
    void replay_stops_when_link_closes_meanwhile();
    void replay_stops_when_link_is_reopened_meanwhile();
    void replay_cut_by_a_closing_goes_again_whole_data();
    void replay_cut_by_a_closing_goes_again_whole();
};

void TestReplay::initTestCase()
{
    // Stops the application from quitting when a test's window or message box closes, so the tests
    // that follow still run.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// "meanwhile" names what a queued call does to the settings buffer while the replay runs: nothing,
// an added "EXTRA" line, or a clear. "bufferAfter" is what the buffer must hold once all has
// settled.
void TestReplay::replay_sends_kept_lines_then_save_without_dispatching_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("bufferAfter");

    QTest::newRow("nothing else") << QString() << QStringList{};
    // lines are taken out of the buffer before the replay runs events
    QTest::newRow("buffer refilled meanwhile") << QStringLiteral("refill") << QStringList{"EXTRA"};
    QTest::newRow("buffer emptied meanwhile") << QStringLiteral("empty") << QStringList{};
}

void TestReplay::replay_sends_kept_lines_then_save_without_dispatching()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, bufferAfter);

    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // the board answers each replayed line with a live-bank reply that must not be dispatched
    board.Answer(kept[1], "B=5\n");
    board.Answer(kept[2], "B=5\n");
    // "SAVE" gets two reply lines, so the log must show "B=6" once and "Saved." once.
    board.Answer("SAVE", "B=6\nSaved.\n");
    TForm1 &form = h.Start();
    form.miAutoPreview->setChecked(false);
    // Waits for the form's first "V?" so that the version sent below arrives as its answer; the
    // record asserted later begins with this "V?".
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    // Held through a shared pointer so that every copy of the responder and of the queued call
    // writes the same flag, which the test reads at the end.
    auto ranDuringReplay = std::make_shared<std::atomic<bool>>(false);
    TForm1 *window = &form;
    // Replies "B=5" to the first kept line only and gives every other line an empty answer. On
    // that line it also queues a call on the window, which can run only once the replay lets
    // events run, that is, before the replay has finished.
    board.SetResponder([window, meanwhile, ranDuringReplay, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line != first)
            return {};
        if (!meanwhile.isEmpty()) {
            QMetaObject::invokeMethod(
                window,
                [window, meanwhile, ranDuringReplay] {
                    // Records true only while ">> SAVE" is not yet in the memo, which proves the
                    // call ran before the replay sent "SAVE".
                    ranDuringReplay->store(!window->Memo1->Lines().contains(QStringLiteral(">> SAVE")));
                    if (meanwhile == QLatin1String("refill"))
                        FormProbe::SettingsBuffer(*window).append(QStringLiteral("EXTRA"));
                    else
                        FormProbe::SettingsBuffer(*window).clear();
                },
                Qt::QueuedConnection);
        }
        return "B=5\n";
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;
    // Everything logged from here on belongs to the identification and the replay.
    const qsizetype mark = h.LogLines().size();

    // The version reply identifies the board, and that starts the replay.
    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    if (!meanwhile.isEmpty())
        QVERIFY2(ranDuringReplay->load(), "the buffer change should have come while the replay ran");
    // The record holds the first query, the three kept lines in buffer order, "SAVE", and then the
    // "S?", "B?" and "LIST?" queries. In the "refill" row, "EXTRA" is never sent, because the
    // replay works only on the lines it took before events ran.
    QCOMPARE(board.LineTexts(),
             (QList<QByteArray>{"V?", kept[0], kept[1], kept[2], "SAVE", "S?", "B?", "LIST?"}));
    const QStringList log = h.LogSince(mark);
    // Three "B=5" replies, one per kept line, are logged, yet none of them switches the bank, as
    // the next checks show.
    QCOMPARE(CountOf(log, "B=5"), 3);
    QCOMPARE(CountOf(log, "B=6"), 1);
    QCOMPARE(CountOf(log, "Saved."), 1);
    QVERIFY(!AnyStartsWith(log, QStringLiteral("switching to live bank")));
    // The bank combo stays unselected because no reply that came during the replay was dispatched.
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    // A line added during the replay stays behind for a later replay. After a clear, nothing is
    // left.
    QCOMPARE(FormProbe::SettingsBuffer(form), bufferAfter);
    // the replies are only logged; which read takes each depends on when it arrives
    QStringList sent;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String(">> ")))
            sent << line;
    }
    QCOMPARE(sent, (QStringList{">> c0=255,0,0,0", ">> f0=0,0,255,0", ">> sON=on.raw", ">> SAVE", ">> S?", ">> B?",
                                ">> LIST?"}));
    // The log opens with the version reply itself, ahead of every line the form sent.
    QCOMPARE(log.first(), QStringLiteral("V=1.9.16"));
}

// The responder closes the link through a queued call as soon as the first kept line arrives.
// After that, nothing more goes out: no kept line, no "SAVE" and no identification query. No error
// box appears either.
void TestReplay::replay_stops_when_link_closes_meanwhile()
{
    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer(kept[1], "B=5\n");
    board.Answer(kept[2], "B=5\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    TForm1 *window = &form;
    board.SetResponder([window, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line != first)
            return {};
        QMetaObject::invokeMethod(window, [window] { window->CloseSerial(); }, Qt::QueuedConnection);
        return "B=5\n";
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;

    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitIdentified());
    // Waits until the form has dropped its port, which is the visible result of the closing here.
    QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form) == nullptr; }));
    QVERIFY(h.Settle());

    QVERIFY(!board.Has("SAVE"));
    // "S?" is missing too, so the steps that follow the replay are skipped as well.
    QVERIFY(!board.Has("S?"));
    QVERIFY(!h.LogLines().contains(QStringLiteral(">> SAVE")));
    QVERIFY(!AnyStartsWith(h.LogLines(), QStringLiteral("switching to live bank")));
    // A closing in mid-replay is not reported to the user as an error.
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
}

void TestReplay::replay_stops_when_link_is_reopened_meanwhile()
{
    // a new link in place of the old one must not receive the rest of the replay
    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    TForm1 *window = &form;
    // ComboBox1Select(nullptr) reopens the link. Because every line now gets an empty answer, the
    // board on the new link never identifies itself.
    board.SetResponder([window, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line == first)
            QMetaObject::invokeMethod(window, [window] { window->ComboBox1Select(nullptr); }, Qt::QueuedConnection);
        return {};
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;

    board.Send("V=1.9.16\n");
    // A second "V?" is the query sent over the reopened link, so waiting for it means the
    // reopening has happened.
    QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
    QVERIFY(h.Settle());

    // the reopening comes while one of the replayed lines lets events run;
    // nothing of the replay follows it
    QList<QByteArray> lines = board.LineTexts();
    // The new link's "V?" must come last; it is taken off so that what remains is the old link's
    // record.
    QCOMPARE(lines.takeLast(), QByteArray("V?"));
    const QList<QByteArray> whole = {"V?", kept[0], kept[1], kept[2]};
    // What remains must be a proper prefix of the whole sequence, at least "V?" and the first kept
    // line that triggered the reopening, and at most one kept line beyond it. The failure message
    // prints the full record.
    QVERIFY2(lines.size() >= 2 && lines.size() < whole.size() && whole.mid(0, lines.size()) == lines,
             qPrintable(QString::fromLatin1(board.LineTexts().join(' '))));
    QVERIFY(!board.Has("SAVE"));
    // The form holds no saber port path and no queued command, so no leftover of the replay waits
    // to be sent on the new link.
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    // The status shows that the silent board on the new link was not identified.
    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
}

// With "replaced" false, the queued call closes the link and the test reopens it by hand later.
// With true, the call reopens the link at once.
void TestReplay::replay_cut_by_a_closing_goes_again_whole_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("link closed, opened again later") << false;
    // the old replay must not go on over the new link, whose board answers
    QTest::newRow("link replaced by one that answers") << true;
}

void TestReplay::replay_cut_by_a_closing_goes_again_whole()
{
    QFETCH(bool, replaced);

    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    form.miAutoPreview->setChecked(false);
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());
    // Scripted only after the first "V?" has gone out unanswered, so the first identification
    // comes from the Send below. Every later "V?", on a reopened link, gets the version.
    board.Answer("V?", "V=1.9.16\n");

    TForm1 *window = &form;
    // exchange(true) makes only the first arrival of the first kept line cut the replay, so the
    // second replay passes that line untouched.
    auto cut = std::make_shared<std::atomic<bool>>(false);
    board.SetResponder([window, replaced, cut, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line == first && !cut->exchange(true)) {
            QMetaObject::invokeMethod(
                window,
                [window, replaced] {
                    if (replaced)
                        window->ComboBox1Select(nullptr);
                    else
                        window->CloseSerial();
                },
                Qt::QueuedConnection);
        }
        return {};
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;
    // Drops the first "V?" from the record, so the record begins with the replay that gets cut.
    board.ClearRecord();

    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitFor([&] { return cut->load(); }));
    if (!replaced) {
        QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form) == nullptr; }));
        QVERIFY(h.Settle());
        QVERIFY(!board.Has("SAVE"));
        // the board got no "SAVE": every line waits for the next identification
        QCOMPARE(FormProbe::SettingsBuffer(form), buffer);
        // Reopening by hand starts identification again, and the scripted "V?" answer completes
        // it.
        form.ComboBox1Select(nullptr);
    }
    // "LIST?" is the last query sent after the second replay, so its arrival marks the end of that
    // replay.
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QVERIFY(h.Settle());

    // a part of the list, cut by the closing; then the whole list again and "SAVE"
    const QList<QByteArray> lines = board.LineTexts();
    // The first "V?" in the record is the reopened link's query. Everything before it is the cut
    // replay: the first one to three kept lines, in order.
    const qsizetype ask = lines.indexOf("V?");
    QVERIFY2(ask >= 1 && ask <= kept.size() && lines.mid(0, ask) == kept.mid(0, ask),
             qPrintable(QString::fromLatin1(lines.join(' '))));
    // From that query on comes the whole replay, then "SAVE" and the queries, exactly once.
    QCOMPARE(lines.mid(ask), (QList<QByteArray>{"V?", kept[0], kept[1], kept[2], "SAVE", "S?", "B?", "LIST?"}));
    // The buffer is empty only after the completed replay, not after the cut one.
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    // The identified port is the harness's own port, whether it was reopened or replaced.
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
}

QTEST_MAIN(TestReplay)
#include "test_replay.moc"
