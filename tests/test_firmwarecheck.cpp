// The firmware question: the online check against a release server on
// 127.0.0.1, what it answers for a current, a newer or a refused release, and
// the hidden menu items that start it.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "firmwarerig.h"
#include "platform/paths.h"

namespace {

// The whole text of the single notice that a failed check shows, compared in full against the box
// rather than as a prefix.
const QString CheckFailed = QStringLiteral("Update Check Failed, see debug log");

}  // namespace

// Each private slot is run by Qt Test as a test. A slot ending in _data fills the rows of the slot
// with the same name minus that suffix, and that slot reads the rows back with QFETCH.
class TestFirmwareCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void menu_items_stay_hidden_and_check_on_connect_only_flips_its_mark();
    void online_check_without_link_data();
    void online_check_without_link();
    void failed_online_checks_download_nothing_data();
    void failed_online_checks_download_nothing();
    void current_firmware_is_found_by_suffix_data();
    void current_firmware_is_found_by_suffix();
    void question_names_the_file_also_when_silent_data();
    void question_names_the_file_also_when_silent();
};

void TestFirmwareCheck::initTestCase()
{
    // Without this, closing the form that one test created could make the application quit while
    // later tests still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // the pauses checked here are the update's own, not the poll tick's
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFirmwareCheck::menu_items_stay_hidden_and_check_on_connect_only_flips_its_mark()
{
    // The items start unchecked and checkable. Each click flips the mark, the item stays hidden,
    // and the store file is not touched. With the mark set, a serial-number reply still starts no
    // check.
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    QVERIFY(form.miCheckOnConnect->isCheckable());
    QVERIFY(!form.miCheckOnConnect->isChecked());

    // Reads the whole store file, or gives the bytes "none" when it cannot be opened. The
    // comparison below therefore also holds when no store file exists before or after the clicks.
    auto stored = [&rig] {
        QFile store(rig.h.StoreFile());
        return store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray("none");
    };
    const QByteArray before = stored();
    // Two clicks bring the mark back to where it began. Comparing the store afterwards shows that
    // flipping the mark writes nothing.
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    QVERIFY(form.miCheckOnConnect->isChecked());
    QVERIFY(!form.miCheckOnConnect->isVisible());
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    QVERIFY(!form.miCheckOnConnect->isChecked());
    QCOMPARE(stored(), before);

    // checked but hidden, the serial-number reply starts no check
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    // A release is offered here so that a check, had one run, would show up as a request in the
    // server's list.
    rig.Offer("1.9.20");
    rig.h.Board().Send("S=99\n");
    QVERIFY(rig.h.Settle());
    // The serial label proves the reply was handled, so the empty request and box lists that
    // follow mean no check was started, not that the line was lost.
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No. 99"));
    QVERIFY(rig.server.Requests().isEmpty());
    QVERIFY(rig.Boxes().isEmpty());

    // the handler that stands for a button runs the file command
    rig.h.dialogs.Files = {std::nullopt};
    form.btnFirmwareClick(nullptr);
    QCOMPARE(rig.h.dialogs.CallsOf("open").size(), 1);
    // nothing shows the three items
    for (QAction *item : {form.miCheckOnConnect, form.miCheckFirmwareNow, form.miLoadFirmware})
        QVERIFY(!item->isVisible());
}

void TestFirmwareCheck::online_check_without_link_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("from the menu") << false;
    QTest::newRow("silent") << true;
}

void TestFirmwareCheck::online_check_without_link()
{
    // Without a board, a check from the menu shows one "No saber connected" box and a silent check
    // shows nothing. Neither writes to the log or reaches the server.
    QFETCH(bool, silent);
    FirmwareRig rig;
    rig.Offer("1.9.20");
    TForm1 &form = rig.StartWithoutBoard();
    // The box and log counts are taken after startup, so that only the boxes and lines the check
    // itself adds are compared.
    const qsizetype boxes = rig.h.dialogs.Calls.size();
    const qsizetype lines = rig.h.LogLines().size();
    // Any question that did appear would be answered Yes and lead on to a download. The empty
    // request list rules that out.
    rig.h.dialogs.DefaultAnswer = mrYes;

    if (silent)
        form.CheckFirmwareNow(nullptr, true);
    else
        form.miCheckFirmwareNow->trigger();

    const QList<ScriptedDialogs::Call> calls = rig.h.dialogs.Calls.mid(boxes);
    QCOMPARE(calls.size(), silent ? 0 : 1);
    if (!silent)
        QVERIFY(IsBox(calls[0], QStringLiteral("Update Check"), QStringLiteral("No saber connected"), mbOK));
    QCOMPARE(rig.h.LogSince(lines), QStringList());
    QVERIFY(rig.server.Requests().isEmpty());
}

void TestFirmwareCheck::failed_online_checks_download_nothing_data()
{
    QTest::addColumn<QString>("answer");   // "status:<n>", "unreachable" or the release text
    QTest::addColumn<QString>("logged");   // the one log line, "" none; "*" ends a prefix

    // The connect error carries further detail after this text, so only its start is matched.
    QTest::newRow("unreachable") << "unreachable" << "Web exception raised: Couldn't connect to server*";
    QTest::newRow("not found") << "status:404" << "Web exception raised: Unexpected response status code: 404";
    // An empty body logs nothing, yet the check still fails with the notice.
    QTest::newRow("empty body") << "" << "";
    const QString refusedEmpty = QStringLiteral("Refused version text from the server: \"\"");
    // A missing master section, a missing v and an empty v all log the same refusal with empty
    // quotes.
    QTest::newRow("no master section") << "[macos]\nv=1.9.20\nurl=URL\n" << refusedEmpty;
    QTest::newRow("no v") << "[master]\nurl=URL\n" << refusedEmpty;
    QTest::newRow("empty v") << "[master]\nv=\nurl=URL\n" << refusedEmpty;
    QTest::newRow("slash in v") << "[master]\nv=../../x\nurl=URL\n"
                                << "Refused version text from the server: \"../../x\"";
    QTest::newRow("backslash in v") << "[master]\nv=1\\2\nurl=URL\n"
                                    << "Refused version text from the server: \"1\\2\"";
    QTest::newRow("dot dot in v") << "[master]\nv=1..2\nurl=URL\n" << "Refused version text from the server: \"1..2\"";
    // The byte is written as two escapes because "\x012" would be read as a single escape in C++.
    // The logged text escapes only the control byte, as \x01, and keeps the following 2.
    QTest::newRow("control character in v") << "[master]\nv=1.9\x01\x32\nurl=URL\n"
                                            << "Refused version text from the server: \"1.9\\x012\"";
}

void TestFirmwareCheck::failed_online_checks_download_nothing()
{
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    FirmwareRig rig;
    // The updater is installed so that a run would be seen through Ran().
    rig.updater.Install();
    // The row picks the release route. The placeholder URL in a release text is replaced with the
    // real firmware address, so a release accepted by mistake would find its file and show up as a
    // download request.
    if (answer == QLatin1String("unreachable"))
        SetReleaseServer(HttpServer::UnreachableBaseUrl());
    else if (answer.startsWith(QLatin1String("status:")))
        rig.server.SetRoute(ReleasePath, HttpServer::Status(answer.mid(7).toInt(), "<html>no</html>"));
    else
        rig.server.SetRoute(ReleasePath, HttpServer::Ok(QString(answer)
                                                            .replace(QStringLiteral("URL"), QString::fromLatin1(rig.HexUrl()))
                                                            .toUtf8()));
    rig.server.SetRoute(HexPath, HttpServer::Ok(Firmware()));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.DefaultAnswer = mrYes;

    // from the menu, then silently: the same check, only the notice differs
    form.miCheckFirmwareNow->trigger();
    // The same failing check runs twice. Only the menu run shows the notice, hence one box. When
    // the row logs anything, each run logs its own line, hence two lines.
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"), CheckFailed, mbOK));
    const QStringList log = rig.Log();
    QCOMPARE(log.size(), logged.isEmpty() ? 0 : 2);
    for (const QString &line : log)
        QVERIFY2(logged.endsWith(QLatin1Char('*')) ? line.startsWith(logged.chopped(1)) : line == logged, qPrintable(line));
    QVERIFY(rig.server.RequestsFor(HexPath).isEmpty());
    QCOMPARE(rig.TempFiles(), QStringList());
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmwareCheck::current_firmware_is_found_by_suffix_data()
{
    // The board counts as current only when the label's version text ends with v, compared byte
    // for byte and case-sensitively. For example, "9.20" is the last four characters of "1.9.20",
    // so it matches, while "1.9.2" starts the text but does not end it.
    QTest::addColumn<QByteArray>("board");  // the board's version text
    QTest::addColumn<QByteArray>("v");
    QTest::addColumn<bool>("current");

    QTest::newRow("same version") << QByteArray("1.9.20") << QByteArray("1.9.20") << true;
    QTest::newRow("the label's end") << QByteArray("1.9.20") << QByteArray("9.20") << true;
    QTest::newRow("older board") << QByteArray("1.9.16") << QByteArray("1.9.20") << false;
    QTest::newRow("letter case differs") << QByteArray("1.9.20b") << QByteArray("1.9.20B") << false;
    QTest::newRow("longer than the end") << QByteArray("1.9.20") << QByteArray("1.9.200") << false;
    // in the label, but not at its end
    QTest::newRow("inside the label") << QByteArray("1.9.20") << QByteArray("1.9.2") << false;
    // the board's own text is compared, not the stand-in its label shows
    QTest::newRow("a NUL is not its stand-in") << QByteArray("1.9.20\0", 7) << QByteArray("1.9.20\u2400") << false;
}

void TestFirmwareCheck::current_firmware_is_found_by_suffix()
{
    QFETCH(QByteArray, board);
    QFETCH(QByteArray, v);
    QFETCH(bool, current);
    FirmwareRig rig;
    rig.state.version = board;
    rig.Offer(v);
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=") + ShownFromBoard(board));
    QCOMPARE(form.labBuild->Caption(), QStringLiteral("Build: V=") + QString::fromLatin1(board));
    // Two No answers decline the question in both modes, so nothing is downloaded.
    rig.h.dialogs.Answers = {mrNo, mrNo};

    form.CheckFirmwareNow(nullptr, false);
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    if (current) {
        // the silent check says nothing
        QCOMPARE(boxes.size(), 1);
        // Only the menu check reports a current release, and its text ends with the server's v as
        // it was offered.
        QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"),
                      QStringLiteral("You have the current Firmware\rv.") + QString::fromLatin1(v), mbOK));
    } else {
        // the question is asked in both modes
        QCOMPARE(boxes.size(), 2);
        // The named file is the same for every row, so it does not follow v.
        for (const ScriptedDialogs::Call &box : boxes)
            QVERIFY(IsBox(box, QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    }
    QCOMPARE(rig.Log(), QStringList());
    QVERIFY(rig.server.RequestsFor(HexPath).isEmpty());
    QCOMPARE(rig.TempFiles(), QStringList());
}

void TestFirmwareCheck::question_names_the_file_also_when_silent_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("name");
    // The name in the question is the part after the last slash or backslash. A url ending in a
    // slash gives an empty name.
    QTest::newRow("after the last slash") << QByteArray("http://h/a/b/fw-2.hex") << "fw-2.hex";
    QTest::newRow("after a backslash") << QByteArray("http://h/a/b\\c\\fw 3.hex") << "fw 3.hex";
    QTest::newRow("no file part") << QByteArray("http://h/") << "";
}

void TestFirmwareCheck::question_names_the_file_also_when_silent()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, name);
    FirmwareRig rig;
    // The size "10" and the digests "A" and "B" are never checked, because both questions are
    // declined before any download.
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", url, "10", "A", "B")));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.Answers = {mrNo, mrNo};

    form.CheckFirmwareNow(nullptr, false);
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    for (const ScriptedDialogs::Call &box : boxes)
        QVERIFY(IsBox(box, QStringLiteral("Update"), Question(name), mbYes | mbNo));
    // Exactly two requests, both for the release text, show that declining fetches no firmware in
    // either mode.
    QCOMPARE(rig.server.RequestsFor(ReleasePath).size(), 2);
    QCOMPARE(rig.server.Requests().size(), 2);
    QCOMPARE(rig.TempFiles(), QStringList());
    QCOMPARE(rig.Log(), QStringList());
}

// Generates main, which creates the application object and runs every slot of the class.
QTEST_MAIN(TestFirmwareCheck)
#include "test_firmwarecheck.moc"
