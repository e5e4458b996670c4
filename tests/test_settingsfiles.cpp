// Settings files: the lines Load All sends to the saber, the bytes that go
// from the saber to a file and back, and a waiting replay that is only
// dropped once the board has the whole file.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "filesharness.h"

namespace {

QStringList Echoes(const QStringList &log)
{
    QStringList found;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String(">> ")))
            found << line;
    }
    return found;
}

}  // namespace

class TestSettingsFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void load_all_sends_every_line_but_comments_data();
    void load_all_sends_every_line_but_comments();
    void high_byte_goes_from_the_saber_to_the_file_and_back_unchanged();
    void load_all_keeps_a_waiting_replay_unless_the_board_got_the_file_data();
    void load_all_keeps_a_waiting_replay_unless_the_board_got_the_file();
};

void TestSettingsFiles::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestSettingsFiles::load_all_sends_every_line_but_comments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Lines>("sent");
    QTest::addColumn<bool>("readBack");  // "B?" queued and the pending replay dropped

    // lines the board takes without answering, so no reply of its own comes between them

    QTest::newRow("comments skipped, the rest as it stands")
        << QByteArray("#filetype=Velorante Saber Settings\n!note\nB=3\n #kept\n\nc3=1,2,3,4\r\n")
        << Lines{"B=3", " #kept", "", "c3=1,2,3,4"} << true;
    QTest::newRow("mark and CR line ends")
        << QByteArray("\xEF\xBB\xBF" "sON=hum.raw\rsOFF=off.raw") << Lines{"sON=hum.raw", "sOFF=off.raw"} << true;
    QTest::newRow("a lone line end is one empty command") << QByteArray("\n") << Lines{""} << true;
    // one byte, one character: the line goes out as the file holds it
    QTest::newRow("high byte") << QByteArray("sON=caf\xE9.raw\n") << Lines{"sON=caf\xE9.raw"} << true;
    QTest::newRow("comments only") << QByteArray("#a\n!b\n") << Lines{} << true;
    QTest::newRow("empty file") << QByteArray() << Lines{} << false;
}

void TestSettingsFiles::load_all_sends_every_line_but_comments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Lines, sent);
    QFETCH(bool, readBack);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("all.ulvarindSettings"), bytes);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("all.ulvarindSettings")};
    form.miLoadAll->trigger();

    QStringList echoes;
    for (const QByteArray &line : sent)
        echoes << QStringLiteral(">> ") + QString::fromLatin1(line);
    QCOMPARE(Echoes(h.LogSince(before)), echoes);
    QCOMPARE(FormProbe::CommandQueue(form), readBack ? QStringList{"B?"} : QStringList());
    QCOMPARE(FormProbe::SettingsBuffer(form), readBack ? QStringList() : Pending);
    // the poll timer keeps running through the load
    QVERIFY(form.TimerRX->isActive());

    Lines wire = sent;
    if (readBack)
        wire << "B?";
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= wire.size(); }));
    if (!readBack)
        QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts().mid(0, wire.size()), wire);
    if (!readBack)
        QCOMPARE(h.Board().LineTexts(), Lines());
}

void TestSettingsFiles::high_byte_goes_from_the_saber_to_the_file_and_back_unchanged()
{
    FilesHarness h;
    SimulatedBoard &sim = h.Simulate();
    // once identified, the board adds a reply line with a byte above 127
    std::atomic<bool> high{false};
    h.Board().SetResponder([&sim, &high](const QByteArray &line) {
        const QByteArray reply = FilesHarness::WholeSaber(sim, line);
        return line == "B?" && high ? reply + "name=Caf\xE9\n" : reply;
    });
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    form.pageControl->SetTabVisible(form.TabSwing, false);
    high = true;

    h.dialogs.Files = {h.Path("high.ulvarindSettings")};
    form.miSaveAll->trigger();

    const QByteArray saved = Contents(h.Path("high.ulvarindSettings"));
    QVERIFY2(saved.contains("\nname=Caf\xE9\n"), saved.constData());
    QCOMPARE(saved.split('\n').size(), 18 + 1);

    // loaded back, the line reaches the saber as the same bytes
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    h.dialogs.Files = {h.Path("high.ulvarindSettings")};
    form.miLoadAll->trigger();
    QVERIFY(h.WaitFor([&] { return h.Board().Has("B?"); }));
    QCOMPARE(h.Board().Count("name=Caf\xE9"), 1);
    QVERIFY(!h.Board().Raw().contains("\xC3"));
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
}

void TestSettingsFiles::load_all_keeps_a_waiting_replay_unless_the_board_got_the_file_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<Lines>("wire");
    QTest::addColumn<bool>("kept");

    QTest::newRow("no link") << "none" << Lines{} << true;
    QTest::newRow("port closed") << "closed" << Lines{} << true;
    QTest::newRow("port closed after the first line") << "closed part-way" << Lines{"B=3"} << true;
    QTest::newRow("open link") << "open" << Lines{"B=3", "sON=hum.raw", "B?"} << false;
}

void TestSettingsFiles::load_all_keeps_a_waiting_replay_unless_the_board_got_the_file()
{
    QFETCH(QString, link);
    QFETCH(Lines, wire);
    QFETCH(bool, kept);

    FilesHarness h;
    TForm1 *started = link == QLatin1String("none") ? &h.StartUnlinked() : h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    if (link == QLatin1String("closed"))
        form.btnDisconnectClick(nullptr);
    // a firmware update's capture, waiting for the board's next identification
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("all.ulvarindSettings"), "#filetype=Velorante Saber Settings\nB=3\nsON=hum.raw\n");
    if (link != QLatin1String("none")) {
        QVERIFY(h.Settle());
        h.Board().ClearRecord();
    }
    const qsizetype before = h.LogLines().size();
    // the user disconnects while the events after the first sent line run
    bool closed = false;
    QTimer user;
    user.setInterval(0);
    connect(&user, &QTimer::timeout, this, [&] {
        if (link != QLatin1String("closed part-way") || closed || form.Memo1->Lines().last() != QLatin1String(">> B=3"))
            return;
        closed = true;
        form.btnDisconnectClick(nullptr);
    });
    user.start();

    h.dialogs.Files = {h.Path("all.ulvarindSettings")};
    form.miLoadAll->trigger();
    user.stop();

    QCOMPARE(closed, link == QLatin1String("closed part-way"));
    QCOMPARE(Echoes(h.LogSince(before)), (QStringList{">> B=3", ">> sON=hum.raw"}));
    QCOMPARE(FormProbe::SettingsBuffer(form), kept ? Pending : QStringList());
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
    if (link == QLatin1String("none"))
        return;
    if (!kept) {
        // the board then answers "B?" and the bank's queries follow
        QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= wire.size(); }));
        QCOMPARE(h.Board().LineTexts().mid(0, wire.size()), wire);
        return;
    }
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), wire);
}

QTEST_MAIN(TestSettingsFiles)
#include "test_settingsfiles.moc"
