// The tool's own update check against a release server on 127.0.0.1, with
// the web fetch and the release-information reader it is built on.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "accessibletext.h"
#include "formharness.h"
#include "httpserver.h"
#include "mainwindow/longtextbox.h"
#include "mainwindow/qtdialogs.h"
#include "platform/desktop.h"
#include "platform/http.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/systemerror.h"

namespace {

// The path the update check always fetches its release information from; every rig routes it on
// the local server, and the tests count requests to it and to the installer's path to tell how far
// a check went.
const QByteArray ReleasePath = "/files/veloranthe/release.php";
const QByteArray InstallerPath = "/files/veloranthe/installer.dmg";
// The User-Agent header that both the release fetch and the installer download are checked to
// carry.
const QString Agent = QStringLiteral("Mozilla/5.0 (compatible; fpweb)");
// The one box text every failed check shows, whatever the cause; the cause itself goes only to the
// debug log, as the data rows of the failed-check test spell out.
const QString Failed = QStringLiteral("Update Check Failed, see debug log");
// The box text when the download arrived but its size or digest checks rejected it; the '\r'
// breaks lines as the tool's message texts do elsewhere.
const QString Unverified = QStringLiteral("Downloaded file is incomplete/unverified.\rUpdate Aborted, please retry");

// 70000 bytes built from the index alone, so every call gives the same bytes and the size and
// digests a test writes into the release text match what the server sends.
QByteArray Installer()
{
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += char((i * 31) ^ (i >> 8));
    return bytes;
}

// Upper-case hex of the digest; the release text must carry this case, since the row with
// lower-case digests fails both checks.
QByteArray Hex(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(data, algorithm).toHex().toUpper();
}

// Release information for the installer, with the keys given; "-" leaves a key out.
QByteArray Release(const QByteArray &v, const QByteArray &url, const QByteArray &size, const QByteArray &sha1,
                   const QByteArray &sha256, const QByteArray &changes = "Better colours")
{
    // Keys go out in a fixed order under one [macos] section; a "-" value drops the key, e.g. size
    // "-" writes no size= line, and the download then expects 0 bytes, stops at its first byte and
    // is rejected.
    QByteArray text = "[macos]\n";
    const QPair<QByteArray, QByteArray> keys[] = {
        {"v", v}, {"changes", changes}, {"url", url}, {"size", size}, {"sha1", sha1}, {"sha256", sha256}};
    for (const auto &[key, value] : keys)
        if (value != "-")
            text += key + '=' + value + '\n';
    return text;
}


// A window without a saber, a release server, a Downloads folder of its own
// and a recorder for the opened document.
struct UpdateRig {
    // Each rig starts its own window, so the form's state never carries over between tests or data
    // rows.
    FormHarness h;
    HttpServer server;
    // The paths the tool asked to open, in order; empty means nothing was opened.
    QStringList opened;
    // Read at the moment of opening, because a rejected or later-deleted file would no longer be
    // there to read afterwards.
    QByteArray openedContents;
    // Counts taken in Start() so Boxes() and Log() show only what came after the window's
    // start-up.
    qsizetype boxesBefore = 0;
    qsizetype logBefore = 0;

    // Points the release server at the local server, Downloads into the harness's folder, and the
    // opener at a recorder, so no check leaves the test's own folders or launches anything.
    UpdateRig()
    {
        SetReleaseServer(server.BaseUrl());
        SetDownloadsFolder(Downloads());
        SetDesktopOpener([this](const QString &path) {
            opened << path;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                openedContents = file.readAll();
        });
    }
    // Stops the server, then clears each hook so the next rig starts from the defaults rather than
    // from a dead server's address.
    ~UpdateRig()
    {
        server.Stop();
        SetReleaseServer({});
        SetDownloadsFolder({});
        SetDesktopOpener({});
    }

    QString Downloads() const { return h.Folder() + QStringLiteral("/home/Downloads"); }
    QString Target(const QString &v) const
    {
        return Downloads() + QStringLiteral("/veloranthe-macos-1.00.00.02") + v + QStringLiteral(".dmg");
    }
    // An absolute URL on the local server, Latin-1 so it can go straight into the release text.
    QByteArray InstallerUrl() const { return server.Url(QString::fromLatin1(InstallerPath)).toLatin1(); }
    // The release information of a good installer, version v.
    void Offer(const QByteArray &v)
    {
        const QByteArray installer = Installer();
        server.SetRoute(ReleasePath, HttpServer::Ok(Release(v, InstallerUrl(), QByteArray::number(installer.size()),
                                                            Hex(installer, QCryptographicHash::Sha1),
                                                            Hex(installer, QCryptographicHash::Sha256))));
        server.SetRoute(InstallerPath, HttpServer::Ok(installer));
    }

    // Starts the window first, then records how many boxes and log lines start-up made; calling
    // the harness's Start() directly would leave both counts at zero.
    TForm1 &Start()
    {
        TForm1 &form = h.Start();
        boxesBefore = h.dialogs.Calls.size();
        logBefore = h.LogLines().size();
        return form;
    }
    // Only the boxes shown since Start(), so start-up boxes never shift the indexes the tests
    // compare.
    QList<ScriptedDialogs::Call> Boxes() const { return h.dialogs.Calls.mid(boxesBefore); }
    QStringList Log() const { return h.LogSince(logBefore); }
    QString Version() { return FormProbe::AppVersion(h.Form()); }
};

// Every box these tests compare with it is a confirmation-type message; the buttons are compared
// as their whole set of flags, e.g. mbYes | mbNo.
bool IsBox(const ScriptedDialogs::Call &call, const QString &caption, const QString &text, int buttons)
{
    return call.kind == QLatin1String("message") && call.caption == caption && call.text == text &&
           call.buttons == buttons && call.type == TMsgDlgType::mtConfirmation;
}

// Built with '\r' breaks as the scripted dialogs record it; the screen-fit test swaps them for
// '\n' to compare with the real box.
QString NewVersionText(const QString &v, const QString &changes, const QString &version)
{
    return QStringLiteral("There is a new version available,v= ") + v + QStringLiteral("\r\rNew Features include...\r") +
           changes + QStringLiteral("\r\rYou have version ") + version +
           QStringLiteral("\r\rDo you want to download & update Veloranthe?");
}

}  // namespace

class TestAppUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void web_fetch_adds_a_random_query_and_the_header();
    void random_query_spans_its_range_at_the_generators_ends();
    void web_fetch_failure_is_one_log_line_and_empty_text();
    void failed_checks_download_nothing_data();
    void failed_checks_download_nothing();
    void current_version_is_told();
    void other_version_texts_are_offered_data();
    void other_version_texts_are_offered();
    void answered_no_leaves_everything_as_it_was();
    void verified_download_is_opened_and_ends_the_tool();
    void missing_downloads_folder_is_created();
    void rejected_downloads_are_deleted_data();
    void rejected_downloads_are_deleted();
    void digest_that_cannot_be_taken_never_matches();

    void oversized_release_information_fails_the_check_data();
    void oversized_release_information_fails_the_check();
    void download_past_its_size_is_stopped_and_deleted_data();
    void download_past_its_size_is_stopped_and_deleted();
    void full_disk_is_named_in_the_failure();
    void new_version_question_fits_the_screen_data();
    void new_version_question_fits_the_screen();
};

// Tests open and close many windows; without this, closing the last one would end the test run.
void TestAppUpdate::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

// Forty fetches are made: each request must carry xrnd= and five digits in 10000..99998 and the
// agent header, and more than 30 distinct values out of 40 rules out a fixed or slowly changing
// value.
void TestAppUpdate::web_fetch_adds_a_random_query_and_the_header()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.server.SetRoute("/r.php", HttpServer::Ok("body"));
    QSet<int> values;
    for (int i = 0; i < 40; ++i)
        QCOMPARE(form.StringFromURL(rig.server.Url(QStringLiteral("/r.php"))), QStringLiteral("body"));
    const QList<HttpServer::Request> requests = rig.server.Requests();
    QCOMPARE(requests.size(), 40);
    static const QRegularExpression query(QStringLiteral("^xrnd=(\\d{5})$"));
    for (const HttpServer::Request &request : requests) {
        QCOMPARE(request.path, QByteArray("/r.php"));
        const QRegularExpressionMatch match = query.match(QString::fromLatin1(request.query));
        QVERIFY2(match.hasMatch(), request.query.constData());
        const int n = match.captured(1).toInt();
        QVERIFY(n >= 10000 && n <= 99998);
        values << n;
        QCOMPARE(QString::fromLatin1(request.Header("User-Agent")), Agent);
    }
    // not one fixed value
    QVERIFY(values.size() > 30);
    // A successful fetch writes nothing to the log.
    QCOMPARE(rig.Log(), QStringList());

    // the release request of the check goes to the fixed path with the same query
    rig.Offer(rig.Version().toLatin1());
    form.miCheckUpdate->trigger();
    const QList<HttpServer::Request> check = rig.server.RequestsFor(ReleasePath);
    QCOMPARE(check.size(), 1);
    QVERIFY(query.match(QString::fromLatin1(check[0].query)).hasMatch());
    QCOMPARE(QString::fromLatin1(check[0].Header("User-Agent")), Agent);
}

// QueryNumber maps a raw 32-bit draw to the query value: draws 0 and 1 give 10000, the top two
// draws give 99998, and 0x80000000 gives 54999, halfway between.
void TestAppUpdate::random_query_spans_its_range_at_the_generators_ends()
{
    // the lowest and the highest draw give the two ends of the range
    QCOMPARE(TForm1::QueryNumber(0u), 10000);
    QCOMPARE(TForm1::QueryNumber(1u), 10000);
    QCOMPARE(TForm1::QueryNumber(0x80000000u), 54999);
    QCOMPARE(TForm1::QueryNumber(0xFFFFFFFEu), 99998);
    QCOMPARE(TForm1::QueryNumber(0xFFFFFFFFu), 99998);
}

// A 404 gives one log line and an empty string; an empty body gives no ini and no second line, so
// the count stays 1; the ini lookup finds "master"/"v" under "[Master]"/"V=".
void TestAppUpdate::web_fetch_failure_is_one_log_line_and_empty_text()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.server.SetRoute("/empty", HttpServer::Ok(""));
    rig.server.SetRoute("/ini", HttpServer::Ok("[Master]\nV=1.9.20\n"));

    QCOMPARE(form.StringFromURL(rig.server.Url(QStringLiteral("/missing"))), QString());
    QCOMPARE(rig.Log(), QStringList{QStringLiteral("Web exception raised: Unexpected response status code: 404")});
    QVERIFY(!form.IniFromURL(rig.server.Url(QStringLiteral("/empty"))));
    QCOMPARE(rig.Log().size(), 1);
    const std::unique_ptr<TIniFile> ini = form.IniFromURL(rig.server.Url(QStringLiteral("/ini")));
    QVERIFY(ini);
    QCOMPARE(ini->ReadString(QStringLiteral("master"), QStringLiteral("v"), QString()), QStringLiteral("1.9.20"));
    // The fetch helpers show no box themselves; only the update check turns a failure into one.
    QVERIFY(rig.Boxes().isEmpty());
}

void TestAppUpdate::failed_checks_download_nothing_data()
{
    // Answers that are not one of the three prefixes are served as the release text itself, so ""
    // is an empty 200 body.
    QTest::addColumn<QString>("answer");  // "status:<n>", "unreachable", "trickle:<bytes a tenth>" or the release text
    QTest::addColumn<QStringList>("log");  // a line ending in "*" is matched by its start

    QTest::newRow("unreachable") << "unreachable" << QStringList{"Web exception raised: Couldn't connect to server*"};
    QTest::newRow("not found") << "status:404"
                               << QStringList{"Web exception raised: Unexpected response status code: 404"};
    QTest::newRow("server error") << "status:500"
                                  << QStringList{"Web exception raised: Unexpected response status code: 500"};
    QTest::newRow("empty body") << "" << QStringList();
    // Without a [macos] section the version reads as empty and is refused with empty quotes,
    // before any download.
    QTest::newRow("no macos section") << "[master]\nv=1.9.20\nurl=http://x/f.hex\n"
                                      << QStringList{"Refused version text from the server: \"\""};
    QTest::newRow("empty v") << "[macos]\nv=\nurl=http://x/a.dmg\n"
                             << QStringList{"Refused version text from the server: \"\""};
    // A version is also part of the download's file name; slashes, backslashes and ".." in it are
    // refused, so it can never name a path outside Downloads.
    QTest::newRow("slash in v") << "[macos]\nv=1/../../x\nurl=http://x/a.dmg\n"
                                << QStringList{"Refused version text from the server: \"1/../../x\""};
    QTest::newRow("backslash in v") << "[macos]\nv=1\\x\nurl=http://x/a.dmg\n"
                                    << QStringList{"Refused version text from the server: \"1\\x\""};
    QTest::newRow("dot dot in v") << "[macos]\nv=1..2\nurl=http://x/a.dmg\n"
                                  << QStringList{"Refused version text from the server: \"1..2\""};
    // The log shows control characters as \xNN: the tab becomes \x09 and ESC becomes \x1B; the ESC
    // and the '3' are written apart in the source so the hex escape stops after 1b.
    QTest::newRow("control character in v") << "[macos]\nv=1.0\t2\x1b\x33\nurl=http://x/a.dmg\n"
                                            << QStringList{"Refused version text from the server: \"1.0\\x092\\x1B3\""};
    // 20 bytes a tenth is 200 bytes a second, under the stall rate, so the stall limit ends it;
    // 300 bytes a tenth keeps above it, so the 1500 ms whole-text limit ends it instead ("after
    // 15..").
    QTest::newRow("trickle under the stall rate")
        << "trickle:20" << QStringList{"Web exception raised: Timeout was reached: Operation too slow*"};
    QTest::newRow("trickle over the stall rate")
        << "trickle:300" << QStringList{"Web exception raised: Timeout was reached: Operation timed out after 15*"};
}

void TestAppUpdate::failed_checks_download_nothing()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, log);
    // Both limits are held for the test's scope only, so later tests keep the tool's own values.
    const ShortStallLimit stall;
    const ShortTextTimeLimit textLimit(1500);
    UpdateRig rig;
    if (answer == QLatin1String("unreachable")) {
        SetReleaseServer(HttpServer::UnreachableBaseUrl());
    } else if (answer.startsWith(QLatin1String("trickle:"))) {
        // a new version on offer, that would come whole after 20 s
        const QByteArray installer = Installer();
        // answer.mid(8) drops the 8 characters of "trickle:"; the number that follows is the bytes
        // sent each 100 ms.
        HttpServer::Route route = HttpServer::Trickle(
            Release("1.03.00.02", rig.InstallerUrl(), QByteArray::number(installer.size()),
                    Hex(installer, QCryptographicHash::Sha1), Hex(installer, QCryptographicHash::Sha256)),
            answer.mid(8).toInt(), 100);
        // Twenty seconds of sending outlasts both shortened limits, so a row passes only if a
        // limit ends the fetch.
        route.trickleForMs = 20000;
        rig.server.SetRoute(ReleasePath, route);
    } else if (answer.startsWith(QLatin1String("status:"))) {
        // mid(7) drops "status:"; the body is an HTML page, which must not be taken as release
        // text.
        rig.server.SetRoute(ReleasePath, HttpServer::Status(answer.mid(7).toInt(), "<html>no</html>"));
    } else {
        rig.server.SetRoute(ReleasePath, HttpServer::Ok(answer.toUtf8()));
    }
    // The installer is routed so that a download, if one were started, would show up in
    // RequestsFor.
    rig.server.SetRoute(InstallerPath, HttpServer::Ok(Installer()));
    TForm1 &form = rig.Start();
    // Any question would be answered Yes, so an empty installer request list proves no question
    // was asked.
    rig.h.dialogs.DefaultAnswer = mrYes;

    form.miCheckUpdate->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"), Failed, mbOK));
    const QStringList written = rig.Log();
    // The counts must match first; a line ending in "*" is then matched by what comes before the
    // star, for messages whose tail comes from the network layer.
    QCOMPARE(written.size(), log.size());
    for (qsizetype i = 0; i < log.size(); ++i) {
        const QString &expected = log[i];
        QVERIFY2(expected.endsWith(QLatin1Char('*')) ? written[i].startsWith(expected.chopped(1)) : written[i] == expected,
                 qPrintable(written[i]));
    }
    QVERIFY(rig.server.RequestsFor(InstallerPath).isEmpty());
    QVERIFY(!QFileInfo::exists(rig.Downloads()));
    // A failed check leaves the debug log hidden; only a download shows it.
    QVERIFY(form.Memo1->isHidden());
    QVERIFY(rig.opened.isEmpty());
    QVERIFY(!rig.h.dialogs.EndedWith);
}

void TestAppUpdate::current_version_is_told()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    QCOMPARE(rig.Version(), QStringLiteral("1.00.00.02"));
    rig.Offer("1.00.00.02");
    rig.h.dialogs.DefaultAnswer = mrYes;

    form.miCheckUpdate->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Current Version"),
                  QStringLiteral("You have the current version of Veloranthe\rv= 1.00.00.02"), mbOK));
    QCOMPARE(rig.Log(), QStringList());
    QVERIFY(rig.server.RequestsFor(InstallerPath).isEmpty());
}

void TestAppUpdate::other_version_texts_are_offered_data()
{
    // versions are compared as texts, never ordered
    QTest::addColumn<QByteArray>("v");
    // Any text other than the running version is offered, including an older one or the same
    // number padded differently.
    QTest::newRow("newer") << QByteArray("1.03.00.02");
    QTest::newRow("older") << QByteArray("0.99.00.01");
    QTest::newRow("same number, other padding") << QByteArray("1.0.0.2");
    QTest::newRow("letter case of a suffix") << QByteArray("1.00.00.02B");
}

void TestAppUpdate::other_version_texts_are_offered()
{
    QFETCH(QByteArray, v);
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.Offer(v);
    rig.h.dialogs.Answers = {mrNo};

    form.miCheckUpdate->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("New Version"),
                  NewVersionText(QString::fromLatin1(v), QStringLiteral("Better colours"), QStringLiteral("1.00.00.02")),
                  mbYes | mbNo));
}

// Each "\\" before a line end continues the value: "Colour picker\\\n fixes\\\r\n and more" reads
// as "Colour picker fixes and more", with both \n and \r\n ends joined.
void TestAppUpdate::answered_no_leaves_everything_as_it_was()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.03.00.02", rig.InstallerUrl(), "3", "A", "B",
                                                            "Colour picker\\\n fixes\\\r\n and more")));
    rig.server.SetRoute(InstallerPath, HttpServer::Ok("abc"));

    // Run once with the debug log hidden and once shown: No must leave its visibility as it found
    // it and write no line.
    for (const bool shown : {false, true}) {
        if (shown)
            form.miDebug->trigger();
        const qsizetype boxes = rig.Boxes().size();
        const qsizetype lines = rig.Log().size();
        rig.h.dialogs.Answers = {mrNo};
        form.miCheckUpdate->trigger();
        QCOMPARE(rig.Boxes().size(), boxes + 1);
        QVERIFY(IsBox(rig.Boxes().last(), QStringLiteral("New Version"),
                      NewVersionText(QStringLiteral("1.03.00.02"), QStringLiteral("Colour picker fixes and more"),
                                     QStringLiteral("1.00.00.02")),
                      mbYes | mbNo));
        QCOMPARE(rig.Log().size(), lines);
        QCOMPARE(!form.Memo1->isHidden(), shown);
    }
    QVERIFY(rig.server.RequestsFor(InstallerPath).isEmpty());
    QVERIFY(!QFileInfo::exists(rig.Downloads()));
}

// A read-only leftover stands under the target name; after the check, a link count of 1 on the
// second name shows the tool removed the leftover's name and wrote a new file.
void TestAppUpdate::verified_download_is_opened_and_ends_the_tool()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.Offer("1.03.00.02");
    const QString target = rig.Target(QStringLiteral("1.03.00.02"));
    QVERIFY(target.endsWith(QStringLiteral("/veloranthe-macos-1.00.00.021.03.00.02.dmg")));
    // a read-only leftover of an earlier attempt is deleted before the download
    QVERIFY(QDir().mkpath(rig.Downloads()));
    {
        QFile leftover(target);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("an old attempt, longer than nothing");
    }
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
    // A second name of the leftover keeps its bytes only when the tool deletes
    // the leftover: a download over it (as root does, whatever its mode) would
    // rewrite the one file both names share.
    const QString otherName = rig.h.Folder() + QStringLiteral("/old attempt");
    QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(otherName).constData()), 0);
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckUpdate->trigger();

    struct stat old {};
    QCOMPARE(::stat(QFile::encodeName(otherName).constData(), &old), 0);
    // Still two would mean the target name was written through, changing the old bytes under both
    // names.
    QCOMPARE(old.st_nlink, nlink_t(1));
    QFile kept(otherName);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an old attempt, longer than nothing"));
    const QByteArray installer = Installer();
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), installer);
    QCOMPARE(rig.opened, QStringList{target});
    QCOMPARE(rig.openedContents, installer);
    // The tool ends with code 0 after starting the opened installer, which is why the debug log is
    // never hidden again.
    QCOMPARE(rig.h.dialogs.EndedWith, std::optional<int>(0));
    QCOMPARE(rig.Log(), (QStringList{
                            QStringLiteral("fetching url: ") + QString::fromLatin1(rig.InstallerUrl()),
                            target,
                            QStringLiteral("Download successful"),
                            QStringLiteral("Downloaded File Size: %1").arg(installer.size()),
                            QStringLiteral("Starting Updater"),
                            QStringLiteral("Updater is Running"),
                        }));
    QCOMPARE(rig.Boxes().size(), 1);
    // shown for the download; the tool ends instead of putting it back
    QVERIFY(!form.Memo1->isHidden());
    const QList<HttpServer::Request> downloads = rig.server.RequestsFor(InstallerPath);
    QCOMPARE(downloads.size(), 1);
    // The download's request line carries the path alone, without the xrnd query the release fetch
    // adds.
    QCOMPARE(downloads[0].requestLine, "GET " + InstallerPath + " HTTP/1.1");
    QCOMPARE(QString::fromLatin1(downloads[0].Header("User-Agent")), Agent);
}

void TestAppUpdate::missing_downloads_folder_is_created()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.Offer("1.03.00.02");
    QVERIFY(!QFileInfo::exists(rig.Downloads()));
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckUpdate->trigger();

    QCOMPARE(rig.opened, QStringList{rig.Target(QStringLiteral("1.03.00.02"))});
    QVERIFY(QFileInfo(rig.Downloads()).isDir());
}

void TestAppUpdate::rejected_downloads_are_deleted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");  // after "fetching url"; "<target>", "<size n>"; "*" ends a prefix

    const QString target = QStringLiteral("<target>");
    const QString ok = QStringLiteral("Download successful");
    const QString sha1 = QStringLiteral("SHA1 file check invalid");
    const QString sha256 = QStringLiteral("SHA256 file check invalid");
    const QString full = QStringLiteral("Downloaded File Size: %1").arg(Installer().size());
    // Lower-case digests fail both comparisons, so the comparison is case-sensitive against
    // upper-case hex.
    QTest::newRow("lower-case digests") << "lower" << QStringList{target, ok, full, sha1, sha256};
    QTest::newRow("SHA-1 differs") << "sha1" << QStringList{target, ok, full, sha1};
    QTest::newRow("SHA-256 differs") << "sha256" << QStringList{target, ok, full, sha256};
    QTest::newRow("no digests") << "nodigests" << QStringList{target, ok, full, sha1, sha256};
    // no size expects 0 bytes: the download stops at its first byte, which the size check rejects
    const QStringList overSize{target, ok, QStringLiteral("Downloaded File Size: 1"), sha1, sha256};
    QTest::newRow("no size") << "nosize" << overSize;
    QTest::newRow("size not a number") << "badsize" << overSize;
    // The server announces the full size but sends 1000 bytes; the transfer still counts as
    // successful and only the size and digest checks reject it.
    QTest::newRow("body cut short") << "short"
                                    << QStringList{target, ok, QStringLiteral("Downloaded File Size: 1000"), sha1, sha256};
    // A redirect is not followed: the 302 itself fails, and the end of the test checks
    // /elsewhere.dmg was never asked for.
    QTest::newRow("redirect") << "redirect"
                              << QStringList{"Web exception raised: Unexpected response status code: 302"};
    QTest::newRow("not found") << "404" << QStringList{"Web exception raised: Unexpected response status code: 404"};
    QTest::newRow("unreachable") << "unreachable"
                                 << QStringList{"Web exception raised: Couldn't connect to server*"};
    QTest::newRow("stall") << "stall" << QStringList{"Web exception raised: Timeout was reached: Operation too slow*"};
    QTest::newRow("trickle") << "trickle" << QStringList{"Web exception raised: Timeout was reached: Operation too slow*"};
    QTest::newRow("local file address") << "file" << QStringList{"Web exception raised: Unsupported protocol*"};
    QTest::newRow("Downloads cannot be made") << "nofolder"
                                              << QStringList{"Web exception raised: No Downloads folder*"};
}

void TestAppUpdate::rejected_downloads_are_deleted()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    const ShortStallLimit stall;
    UpdateRig rig;
    TForm1 &form = rig.Start();
    const QByteArray installer = Installer();
    QByteArray url = rig.InstallerUrl();
    QByteArray size = QByteArray::number(installer.size());
    QByteArray sha1 = Hex(installer, QCryptographicHash::Sha1);
    QByteArray sha256 = Hex(installer, QCryptographicHash::Sha256);
    HttpServer::Route route = HttpServer::Ok(installer);
    if (kind == QLatin1String("lower")) {
        sha1 = sha1.toLower();
        sha256 = sha256.toLower();
    } else if (kind == QLatin1String("sha1")) {
        sha1 = Hex("other", QCryptographicHash::Sha1);
    } else if (kind == QLatin1String("sha256")) {
        sha256 = Hex("other", QCryptographicHash::Sha256);
    } else if (kind == QLatin1String("nodigests")) {
        sha1 = sha256 = "-";
    } else if (kind == QLatin1String("nosize")) {
        size = "-";
    } else if (kind == QLatin1String("badsize")) {
        size = QByteArray::number(installer.size()) + "b";
    } else if (kind == QLatin1String("short")) {
        route = HttpServer::Truncated(installer.left(1000), installer.size());
    } else if (kind == QLatin1String("redirect")) {
        route = HttpServer::Redirect(rig.server.Url(QStringLiteral("/elsewhere.dmg")).toLatin1());
        rig.server.SetRoute("/elsewhere.dmg", HttpServer::Ok(installer));
    } else if (kind == QLatin1String("404")) {
        route = HttpServer::Status(404, "<html>an error page</html>");
    } else if (kind == QLatin1String("unreachable")) {
        // The release text points the download at an address where nothing listens, while the
        // release itself still comes from the local server.
        url = HttpServer::UnreachableBaseUrl().toLatin1() + InstallerPath;
    } else if (kind == QLatin1String("stall")) {
        route = HttpServer::Stalled(installer.left(5000), installer.size());
    } else if (kind == QLatin1String("trickle")) {
        // 200 bytes/s: the whole installer would take six minutes
        route = HttpServer::Trickle(installer, 20, 100, installer.size());
    } else if (kind == QLatin1String("file")) {
        url = "file:///etc/hostname";
    } else if (kind == QLatin1String("nofolder")) {
        // a plain file stands where the Downloads folder would be made
        QVERIFY(QDir().mkpath(rig.h.Folder() + QStringLiteral("/home")));
        QFile blocker(rig.Downloads());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.03.00.02", url, size, sha1, sha256)));
    rig.server.SetRoute(InstallerPath, route);
    // Only the SHA-1 row shows the debug log first; every other row checks that a failed download
    // hides it again.
    const bool logShown = kind == QLatin1String("sha1");
    if (logShown)
        form.miDebug->trigger();
    // Counted again just before the check, after the optional showing of the log.
    rig.logBefore = rig.h.LogLines().size();
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckUpdate->trigger();

    const QString targetPath = rig.Target(QStringLiteral("1.03.00.02"));
    const QStringList written = rig.Log();
    // One line more than the data row, for the "fetching url" line that starts every download.
    QCOMPARE(written.size(), lines.size() + 1);
    QCOMPARE(written[0], QStringLiteral("fetching url: ") + QString::fromLatin1(url));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString expected = lines[i] == QLatin1String("<target>") ? targetPath : lines[i];
        QVERIFY2(expected.endsWith(QLatin1Char('*')) ? written[i + 1].startsWith(expected.chopped(1))
                                                     : written[i + 1] == expected,
                 qPrintable(written[i + 1]));
    }
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    const QString last = written.last();
    const QString prefix = QStringLiteral("Web exception raised: ");
    // A transfer failure's box quotes its cause between the two fixed lines; a rejected file gets
    // the Unverified text.
    const QString box = last.startsWith(prefix) ? QStringLiteral("Downloaded file failed.\r") + last.mid(prefix.size()) +
                                                      QStringLiteral("\rUpdate Aborted, please retry")
                                                : Unverified;
    QVERIFY2(IsBox(boxes[1], QStringLiteral("Update"), box, mbOK), qPrintable(boxes[1].text));
    // nothing is left under the installer's name, nothing opened, the tool goes on
    QVERIFY(!QFileInfo::exists(targetPath));
    QVERIFY(rig.opened.isEmpty());
    QVERIFY(!rig.h.dialogs.EndedWith);
    QCOMPARE(!form.Memo1->isHidden(), logShown);
    QVERIFY(rig.server.RequestsFor("/elsewhere.dmg").isEmpty());
}

// The announced size is an empty folder's size here, so the size check passes and only the digests
// can fail once the folder stands in the file's place.
void TestAppUpdate::digest_that_cannot_be_taken_never_matches()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    // an empty folder's size on this file system, so only the digests can fail
    QVERIFY(QDir().mkpath(rig.Downloads() + QStringLiteral("/probe")));
    const qint64 folderSize = QFileInfo(rig.Downloads() + QStringLiteral("/probe")).size();
    QVERIFY(QDir().rmdir(rig.Downloads() + QStringLiteral("/probe")));
    const QString target = rig.Target(QStringLiteral("1.03.00.02"));
    rig.server.SetRoute(ReleasePath,
                        HttpServer::Ok(Release("1.03.00.02", rig.InstallerUrl(), QByteArray::number(folderSize), "-", "-")));
    // while the download runs, a folder takes the file's place: it cannot be opened to digest
    HttpServer::Route route = HttpServer::Ok("");
    // Runs as the request is served: the downloaded file is removed and a folder made under its
    // name.
    route.onRequest = [target] {
        QFile::remove(target);
        QDir().mkdir(target);
    };
    rig.server.SetRoute(InstallerPath, route);
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckUpdate->trigger();

    QVERIFY(rig.opened.isEmpty());
    QVERIFY(!rig.h.dialogs.EndedWith);
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // The question, one "Unable to open file" error box per digest, then the Update box, so boxes
    // 1 and 2 are the two errors.
    QCOMPARE(boxes.size(), 4);
    for (int i : {1, 2}) {
        QCOMPARE(boxes[i].caption, QString());
        QCOMPARE(boxes[i].text, QStringLiteral("Unable to open file"));
        QCOMPARE(boxes[i].type, TMsgDlgType::mtError);
    }
    QVERIFY(IsBox(boxes[3], QStringLiteral("Update"), Unverified, mbOK));
    // mid(3) skips the "fetching url" line, the target and "Download successful".
    QCOMPARE(rig.Log().mid(3), (QStringList{QStringLiteral("Downloaded File Size: %1").arg(folderSize),
                                           QStringLiteral("SHA1 file check invalid"),
                                           QStringLiteral("SHA256 file check invalid")}));
}

void TestAppUpdate::oversized_release_information_fails_the_check_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one byte over 1 MiB") << "over";
    QTest::newRow("endless") << "endless";
}

void TestAppUpdate::oversized_release_information_fails_the_check()
{
    QFETCH(QString, kind);
    UpdateRig rig;
    TForm1 &form = rig.Start();
    const QByteArray line = "changes=Better colours\n";
    if (kind == QLatin1String("endless")) {
        rig.server.SetRoute(ReleasePath, HttpServer::Endless(line));
    } else {
        QByteArray text = "[macos]\nv=1.03.00.02\n";
        // Lines are added until the text exceeds the limit, then it is cut to exactly one byte
        // over.
        while (text.size() <= MaxTextBytes)
            text += line;
        rig.server.SetRoute(ReleasePath, HttpServer::Ok(text.left(MaxTextBytes + 1)));
    }
    rig.h.dialogs.DefaultAnswer = mrYes;

    form.miCheckUpdate->trigger();

    // A body one byte over 1 MiB, or one that never ends, fails the fetch with the same line and
    // no download.
    QCOMPARE(rig.Log(), QStringList{QStringLiteral("Web exception raised: Response body larger than 1048576 bytes")});
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"), Failed, mbOK));
    QVERIFY(rig.server.RequestsFor(InstallerPath).isEmpty());
}

void TestAppUpdate::download_past_its_size_is_stopped_and_deleted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("endless") << "endless";
    QTest::newRow("one byte more than announced") << "longer";
    QTest::newRow("3 GB announced, endless") << "announced";
}

void TestAppUpdate::download_past_its_size_is_stopped_and_deleted()
{
    QFETCH(QString, kind);
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.Offer("1.03.00.02");
    const QByteArray installer = Installer();
    // "endless" repeats the installer with no end, "longer" sends one extra byte, "announced"
    // repeats it after claiming 3 GB.
    HttpServer::Route route = HttpServer::Endless(installer);
    if (kind == QLatin1String("longer"))
        route = HttpServer::Ok(installer + 'x');
    else if (kind == QLatin1String("announced"))
        route.declaredLength = qint64(3) * 1000 * 1000 * 1000;
    rig.server.SetRoute(InstallerPath, route);
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckUpdate->trigger();

    // one byte past the announced size stops the transfer; the size check rejects it
    const QString target = rig.Target(QStringLiteral("1.03.00.02"));
    QCOMPARE(rig.Log(), (QStringList{QStringLiteral("fetching url: ") + QString::fromLatin1(rig.InstallerUrl()), target,
                                     QStringLiteral("Download successful"),
                                     QStringLiteral("Downloaded File Size: %1").arg(installer.size() + 1),
                                     QStringLiteral("SHA1 file check invalid"),
                                     QStringLiteral("SHA256 file check invalid")}));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Unverified, mbOK));
    QVERIFY(!QFileInfo::exists(rig.Target(QStringLiteral("1.03.00.02"))));
    // Besides the target, nothing else is left in Downloads either, so no partial or side file
    // survives.
    QCOMPARE(QDir(rig.Downloads()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(rig.opened.isEmpty());
    QVERIFY(!rig.h.dialogs.EndedWith);
}

void TestAppUpdate::full_disk_is_named_in_the_failure()
{
    UpdateRig rig;
    TForm1 &form = rig.Start();
    rig.Offer("1.03.00.02");
    QVERIFY(QDir().mkpath(rig.Downloads()));
    rig.h.dialogs.Answers = {mrYes};
    {
        // the installer is bigger than what the disk still takes
        const FileSizeCap cap(32768);
        form.miCheckUpdate->trigger();
    }

    // The failure names the system's own text for EFBIG, both in the log and in the box.
    const QString cause = QStringLiteral("Unable to write file: ") + SystemError(EFBIG);
    QCOMPARE(rig.Log().last(), QStringLiteral("Web exception raised: ") + cause);
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + cause + QStringLiteral("\rUpdate Aborted, please retry"), mbOK));
    QVERIFY(!QFileInfo::exists(rig.Target(QStringLiteral("1.03.00.02"))));
    QVERIFY(rig.opened.isEmpty());
}

void TestAppUpdate::new_version_question_fits_the_screen_data()
{
    QTest::addColumn<int>("length");  // bytes of "changes"
    QTest::addColumn<bool>("escape");  // answered with the Escape key, not the No button
    QTest::newRow("a line of changes") << 40 << false;
    QTest::newRow("3,000 bytes of changes") << 3000 << false;
    QTest::newRow("1,000,000 bytes of changes") << 1000000 << false;
    QTest::newRow("a line of changes, Escape") << 40 << true;
    QTest::newRow("1,000,000 bytes of changes, Escape") << 1000000 << true;
}

void TestAppUpdate::new_version_question_fits_the_screen()
{
    QFETCH(int, length);
    QFETCH(bool, escape);
    UpdateRig rig;
    TForm1 &form = rig.Start();
    QByteArray changes;
    // The phrase is repeated past the length, cut to one short and closed with '.', so changes is
    // exactly `length` bytes: 40 gives 39 characters and a dot.
    while (changes.size() < length)
        changes += "Better colours, ";
    changes.truncate(length - 1);
    changes += '.';
    const QByteArray installer = Installer();
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.03.00.02", rig.InstallerUrl(),
                                                            QByteArray::number(installer.size()), "A", "B", changes)));
    QString expected = NewVersionText(QStringLiteral("1.03.00.02"), QString::fromLatin1(changes), rig.Version());
    expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // the real box this time, answered the way a user would: by its No button
    TQtDialogs production;
    SetDialogs(&production);
    struct Restore {
        ScriptedDialogs &scripted;
        ~Restore() { SetDialogs(&scripted); }
    } restore{rig.h.dialogs};
    QString caption;
    QString text;
    QStringList buttons;
    QRect placed;
    bool late = false;
    QElapsedTimer shown;
    // The trigger blocks inside the box's own event loop, so a timer polling every 20 ms is what
    // finds the box, reads it and answers it.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        look.stop();
        // drawn in full, as the user would see it, before it is read and answered
        QVERIFY(QTest::qWaitForWindowExposed(box));
        box->grab();
        // a generous ceiling: the box must come while the user still waits for it
        late = shown.elapsed() > 3000;
        caption = box->windowTitle();
        // A short text comes in a message box; a long one is read through the accessible text of
        // the box's "messageText" field.
        if (const auto *message = qobject_cast<QMessageBox *>(box))
            text = message->text();
        else if (QWidget *field = box->findChild<QWidget *>(QStringLiteral("messageText")))
            text = AccessibleText(field);
        placed = box->frameGeometry();
        QAbstractButton *no = nullptr;
        // Only visible push buttons are collected, so the compared set is the buttons a user can
        // press.
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
            if (!qobject_cast<QPushButton *>(button) || !button->isVisible())
                continue;
            buttons << button->text();
            if (button->text() == QLatin1String("&No"))
                no = button;
        }
        // Escape must answer No too; close() is a last resort so a box without a No button cannot
        // hang the test.
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (no)
            no->click();
        else
            box->close();
    });
    look.start();
    shown.start();

    form.miCheckUpdate->trigger();

    // A still-active timer would mean no modal box was ever seen.
    QVERIFY(!look.isActive());
    QVERIFY(!late);
    QCOMPARE(caption, QStringLiteral("New Version"));
    // Up to LongestShown characters the text is shown whole; beyond it, the head, an ellipsis,
    // then the tail from "You have version" on.
    if (expected.size() <= LongestShown) {
        QCOMPARE(text, expected);
    } else {
        // the head, a visible cut, and the paragraphs the buttons answer whole
        const QString tail = expected.mid(expected.lastIndexOf(QStringLiteral("\n\nYou have version")));
        QVERIFY(text.size() <= LongestShown);
        QVERIFY(text.endsWith(QChar(0x2026) + tail));
        // The head is the text less the tail and the one ellipsis character; it must be a prefix
        // of the full text and longer than half the bound.
        const QString head = text.left(text.size() - tail.size() - 1);
        QVERIFY(head.size() > LongestShown / 2);
        QVERIFY(expected.startsWith(head));
    }
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
    // The whole frame, title bar included, must lie within the primary screen's available area,
    // even for a million bytes of changes.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y())
                                                     .arg(placed.width()).arg(placed.height())));
    // No: nothing downloaded, nothing logged
    QCOMPARE(rig.Log(), QStringList());
    QVERIFY(rig.server.RequestsFor(InstallerPath).isEmpty());
    QVERIFY(form.Memo1->isHidden());
}

QTEST_MAIN(TestAppUpdate)
#include "test_appupdate.moc"
