// The HTTP client against a local server, the INI reader, the file digests
// and the download file nobody else can change unseen.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "curloptions.h"
#include "httpserver.h"
#include "platform/digest.h"
#include "platform/downloadfile.h"
#include "platform/http.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/systemerror.h"
#include "scripteddialogs.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The outcome of one GET: the body, or the error's message.
struct Outcome {
    // Set only when the client throws EHTTPClient; message then holds the exception's text.
    bool raised = false;
    QString message;
    QByteArray body;
};

// Runs one in-memory GET with the tool's User-Agent and folds the body or a thrown EHTTPClient
// into an Outcome; exceptions of other types pass through.
Outcome Fetch(const QString &url)
{
    THTTPClient client;
    client.AddHeader(QStringLiteral("User-Agent"), ToolUserAgent);
    Outcome outcome;
    try {
        outcome.body = client.Get(url);
    } catch (const EHTTPClient &e) {
        outcome.raised = true;
        outcome.message = QString::fromUtf8(e.what());
    }
    return outcome;
}

// Streams the body into fileName, bounded by maxBytes (1 << 40 bytes, 1 TiB, by default). It then
// reads back whatever the file holds, even after a failure, so tests see partial writes.
Outcome FetchInto(const QString &url, const QString &fileName, qint64 maxBytes = qint64(1) << 40)
{
    THTTPClient client;
    client.AddHeader(QStringLiteral("User-Agent"), ToolUserAgent);
    Outcome outcome;
    try {
        client.Get(url, fileName, maxBytes);
    } catch (const EHTTPClient &e) {
        outcome.raised = true;
        outcome.message = QString::fromUtf8(e.what());
    }
    QFile file(fileName);
    // a device such as /dev/full would read for ever
    if (QFileInfo(fileName).isFile() && file.open(QIODevice::ReadOnly))
        outcome.body = file.readAll();
    return outcome;
}

// A failed check here is recorded against the running test, but the caller carries on after the
// helper returns.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}


}  // namespace

class TestWeb : public QObject {
    Q_OBJECT

private slots:
    void request_carries_only_our_header();
    void body_of_a_200_response_is_the_result();
    void failures_raise_with_their_cause_data();
    void failures_raise_with_their_cause();
    void body_cut_short_is_a_shorter_result();
    void file_is_emptied_then_filled();
    void file_keeps_what_came_before_a_failure();
    void ini_reading_rules_data();
    void ini_reading_rules();
    void ini_int64_values_data();
    void ini_int64_values();
    void digests_are_upper_case_hex_data();
    void digests_are_upper_case_hex();
    void unopenable_file_gives_empty_digests();
    void downloads_lookup_and_release_server();

    void text_bodies_are_capped_at_one_mebibyte_data();
    void text_bodies_are_capped_at_one_mebibyte();
    void downloads_stop_one_byte_past_their_limit_data();
    void downloads_stop_one_byte_past_their_limit();
    void file_errors_name_the_system_cause_data();
    void file_errors_name_the_system_cause();
    void option_that_cannot_be_set_fails_the_fetch();
    void download_file_is_made_new_and_its_own_data();
    void download_file_is_made_new_and_its_own();
    void download_file_check_finds_any_change_data();
    void download_file_check_finds_any_change();
    void trickling_transfer_ends_within_its_bound_data();
    void trickling_transfer_ends_within_its_bound();
    void fetch_runs_with_the_release_bounds_data();
    void fetch_runs_with_the_release_bounds();

private:
    // Shared by every test and row of this object, so a row that reuses a name must replace what
    // an earlier row left there.
    QTemporaryDir temp;
};

void TestWeb::request_carries_only_our_header()
{
    HttpServer server;
    server.SetRoute("/files/x.php", HttpServer::Ok("a"));
    QCOMPARE(Fetch(server.Url(QStringLiteral("/files/x.php?xrnd=12345"))).body, QByteArray("a"));
    const QList<HttpServer::Request> requests = server.Requests();
    QCOMPARE(requests.size(), 1);
    // The query string goes out unchanged in the request line.
    QCOMPARE(requests[0].requestLine, QByteArray("GET /files/x.php?xrnd=12345 HTTP/1.1"));
    // Exactly these two headers in this order: Host with the server's port, and the User-Agent
    // literal that ToolUserAgent must equal. Any header the client added itself would make the
    // lists differ.
    const QList<QPair<QByteArray, QByteArray>> expected{
        {"Host", QStringLiteral("127.0.0.1:%1").arg(server.Port()).toLatin1()},
        {"User-Agent", "Mozilla/5.0 (compatible; fpweb)"},
    };
    QCOMPARE(requests[0].headers, expected);
}

void TestWeb::body_of_a_200_response_is_the_result()
{
    HttpServer server;
    QByteArray body;
    // char(i * 7) runs through all 256 byte values, zero included, because 7 is odd, so a body
    // handled as text would not compare equal.
    for (int i = 0; i < 200000; ++i)
        body += char(i * 7);
    server.SetRoute("/big", HttpServer::Ok(body));
    const Outcome outcome = Fetch(server.Url(QStringLiteral("/big")));
    QVERIFY(!outcome.raised);
    QCOMPARE(outcome.body, body);
}

void TestWeb::failures_raise_with_their_cause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // the message starts with this
    QTest::newRow("not found") << "404" << "Unexpected response status code: 404";
    QTest::newRow("server error") << "500" << "Unexpected response status code: 500";
    // A redirect counts as a failure, and the check that /target got no request shows it was not
    // followed.
    QTest::newRow("redirect not followed") << "302" << "Unexpected response status code: 302";
    QTest::newRow("unreachable") << "unreachable" << "Couldn't connect to server";
    QTest::newRow("local file") << "file" << "Unsupported protocol";
    QTest::newRow("other protocol") << "ftp" << "Unsupported protocol";
    QTest::newRow("stall") << "stall" << "Timeout was reached: Operation too slow. Less than 1000 bytes/sec transferred the last 1 seconds";
}

void TestWeb::failures_raise_with_their_cause()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // ShortStallLimit stays in force for the whole test, and the stall row's message carries its
    // values: 1000 bytes/sec over 1 second.
    const ShortStallLimit stall;
    HttpServer server;
    server.SetRoute("/404", HttpServer::Status(404, "<html>not here</html>"));
    server.SetRoute("/500", HttpServer::Status(500, "<html>broken</html>"));
    server.SetRoute("/302", HttpServer::Redirect(server.Url(QStringLiteral("/target")).toLatin1()));
    server.SetRoute("/target", HttpServer::Ok("moved"));
    server.SetRoute("/stall", HttpServer::Stalled("first", 100));
    QString url = server.Url(QLatin1Char('/') + kind);
    if (kind == QLatin1String("unreachable"))
        url = HttpServer::UnreachableBaseUrl() + QStringLiteral("/x");
    else if (kind == QLatin1String("file"))
        url = QStringLiteral("file:///etc/hostname");
    else if (kind == QLatin1String("ftp"))
        url = QStringLiteral("ftp://127.0.0.1:%1/x").arg(server.Port());

    const Outcome inMemory = Fetch(url);
    QVERIFY(inMemory.raised);
    // Only the start of the message is fixed by the row.
    QVERIFY2(inMemory.message.startsWith(message), qPrintable(inMemory.message));
    QVERIFY(inMemory.body.isEmpty());

    const Outcome inFile = FetchInto(url, temp.filePath(QStringLiteral("failure")));
    QVERIFY(inFile.raised);
    QVERIFY2(inFile.message.startsWith(message), qPrintable(inFile.message));
    // an error page's body never lands in the file
    if (kind != QLatin1String("stall"))
        QCOMPARE(inFile.body, QByteArray());
    QVERIFY(server.RequestsFor("/target").isEmpty());
}

void TestWeb::body_cut_short_is_a_shorter_result()
{
    HttpServer server;
    // A body that ends early comes back as what arrived, with no error, both in memory and in a
    // file.
    server.SetRoute("/short", HttpServer::Truncated("only part", 1000));
    const Outcome inMemory = Fetch(server.Url(QStringLiteral("/short")));
    QVERIFY2(!inMemory.raised, qPrintable(inMemory.message));
    QCOMPARE(inMemory.body, QByteArray("only part"));
    const Outcome inFile = FetchInto(server.Url(QStringLiteral("/short")), temp.filePath(QStringLiteral("short")));
    QVERIFY2(!inFile.raised, qPrintable(inFile.message));
    QCOMPARE(inFile.body, QByteArray("only part"));
}

void TestWeb::file_is_emptied_then_filled()
{
    HttpServer server;
    server.SetRoute("/file", HttpServer::Ok("new"));
    const QString path = temp.filePath(QStringLiteral("filled"));
    // 5000 bytes of old content against a 3-byte body: any 'x' left over would make the result
    // longer, so the file must be emptied first.
    WriteFile(path, QByteArray(5000, 'x'));
    const Outcome outcome = FetchInto(server.Url(QStringLiteral("/file")), path);
    QVERIFY(!outcome.raised);
    QCOMPARE(outcome.body, QByteArray("new"));
}

void TestWeb::file_keeps_what_came_before_a_failure()
{
    const ShortStallLimit stall;
    HttpServer server;
    server.SetRoute("/stall", HttpServer::Stalled("first part", 100));
    const QString path = temp.filePath(QStringLiteral("stalled"));
    // The old text is 28 bytes against the 10 of "first part", so a file that was not emptied
    // would still show its tail.
    WriteFile(path, "old contents that are longer");
    const Outcome outcome = FetchInto(server.Url(QStringLiteral("/stall")), path);
    QVERIFY(outcome.raised);
    QCOMPARE(outcome.body, QByteArray("first part"));

    // a file that cannot be created is an error of the request
    const Outcome uncreatable = FetchInto(server.Url(QStringLiteral("/stall")), temp.filePath(QStringLiteral("no/such/dir")));
    QVERIFY(uncreatable.raised);
    QVERIFY2(uncreatable.message.startsWith(QStringLiteral("Unable to create file")), qPrintable(uncreatable.message));
}

void TestWeb::ini_reading_rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");  // "<default>" when missing

    // The release text is shared by several rows below.
    const QString release = QStringLiteral("[macos]\nv=1.00.00.03\nurl=http://h/a.dmg\n");
    QTest::newRow("plain") << release << "macos" << "v" << "1.00.00.03";
    // Section and key names match without regard to case.
    QTest::newRow("section case") << release << "MacOS" << "v" << "1.00.00.03";
    QTest::newRow("key case") << QStringLiteral("[MACOS]\nURL=x\n") << "macos" << "url" << "x";
    QTest::newRow("missing key") << release << "macos" << "sha1" << "<default>";
    QTest::newRow("missing section") << release << "master" << "v" << "<default>";
    // A key of the same name under another section is not seen.
    QTest::newRow("other section's key") << QStringLiteral("[master]\nv=9\n[macos]\nurl=u\n") << "macos" << "v"
                                         << "<default>";
    // Only the first '=' splits the line; everything after it is the value.
    QTest::newRow("after first equals") << QStringLiteral("[s]\nurl=http://h/a?b=c=d\n") << "s" << "url"
                                        << "http://h/a?b=c=d";
    // Spaces, tabs and the control character 0x01 around the value are trimmed.
    QTest::newRow("trimmed value") << QStringLiteral("[s]\nv = \t 1.2 \t\x01\n") << "s" << "v" << "1.2";
    QTest::newRow("trimmed key and section") << QStringLiteral("[ s ]\n  v  =1\n") << "s" << "v" << "1";
    QTest::newRow("empty value") << QStringLiteral("[s]\nv=\n") << "s" << "v" << "";
    QTest::newRow("CR LF lines") << QStringLiteral("[s]\r\nv=1\r\nw=2\r\n") << "s" << "w" << "2";
    // A trailing backslash joins the next line with no separator, and that line's leading blank is
    // kept: "one" + " two" + "three" gives "one twothree".
    QTest::newRow("continuation") << QStringLiteral("[s]\nchanges=one\\\n two\\\nthree\nv=1\n") << "s" << "changes"
                                  << "one twothree";
    QTest::newRow("continuation CR LF") << QStringLiteral("[s]\r\nchanges=a\\\r\nb\r\n") << "s" << "changes" << "ab";
    // Continuation also works inside a key: "ve" + "rsion" reads as "version".
    QTest::newRow("continued key line") << QStringLiteral("[s]\nve\\\nrsion=7\n") << "s" << "version" << "7";
    // A backslash on the last line, with nothing after it, is dropped.
    QTest::newRow("backslash at the end") << QStringLiteral("[s]\nv=1\\") << "s" << "v" << "1";
    // With two keys that differ only in case, the first one wins.
    QTest::newRow("first of two") << QStringLiteral("[s]\nv=1\nV=2\n") << "s" << "v" << "1";
    // A line with no '=' is skipped, and the later v=3 is found.
    QTest::newRow("line without equals") << QStringLiteral("[s]\nv\nv=3\n") << "s" << "v" << "3";
    QTest::newRow("non-ASCII") << QStringLiteral("[s]\nchanges=Farbwähler\n") << "s" << "changes" << "Farbwähler";
}

void TestWeb::ini_reading_rules()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const TIniFile ini(text);
    // The default comes back only when the key is missing; an empty value that is present is
    // returned empty.
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), value);
}

void TestWeb::ini_int64_values_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "size=123" << qint64(123);
    // 5000000000 does not fit in 32 bits, so this row fails unless the value is read as 64-bit.
    QTest::newRow("beyond 32 bits") << "size=5000000000" << qint64(5000000000);
    // Blanks around the number are allowed.
    QTest::newRow("blanks") << "size=  42 " << qint64(42);
    QTest::newRow("negative") << "size=-5" << qint64(-5);
    // Trailing non-digits make the whole value invalid, so the default -1 comes back rather than
    // 12.
    QTest::newRow("not a number") << "size=12a" << qint64(-1);
    QTest::newRow("empty") << "size=" << qint64(-1);
    QTest::newRow("missing") << "other=1" << qint64(-1);
}

void TestWeb::ini_int64_values()
{
    QFETCH(QString, line);
    QFETCH(qint64, value);
    const TIniFile ini(QStringLiteral("[macos]\n") + line + QLatin1Char('\n'));
    QCOMPARE(ini.ReadInt64(QStringLiteral("macos"), QStringLiteral("size"), -1), value);
}

void TestWeb::digests_are_upper_case_hex_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("sha1");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("md5");
    // Each row gives the SHA-1, SHA-256 and MD5 of its contents in upper-case hex; the empty row
    // hashes a zero-length file.
    QTest::newRow("empty") << QByteArray() << "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"
                           << "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"
                           << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("abc") << QByteArray("abc") << "A9993E364706816ABA3E25717850C26C9CD0D89D"
                         << "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"
                         << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("a million a") << QByteArray(1000000, 'a') << "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"
                                 << "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"
                                 << "7707D6AE4E027C70EEA2A935C2296F21";
}

void TestWeb::digests_are_upper_case_hex()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, sha1);
    QFETCH(QString, sha256);
    QFETCH(QString, md5);
    const QString path = temp.filePath(QStringLiteral("digest"));
    WriteFile(path, contents);
    ScriptedDialogs dialogs;
    QCOMPARE(SHA1Encrypt(path), sha1);
    QCOMPARE(SHA256Encrypt(path), sha256);
    QCOMPARE(MD5Encrypt(path), md5);
    // A readable file raises no dialog.
    QVERIFY(dialogs.Calls.isEmpty());
}

void TestWeb::unopenable_file_gives_empty_digests()
{
    ScriptedDialogs dialogs;
    const QString missing = temp.filePath(QStringLiteral("missing"));
    QCOMPARE(SHA1Encrypt(missing), QString());
    QCOMPARE(SHA256Encrypt(missing), QString());
    QCOMPARE(MD5Encrypt(missing), QString());
    // Each of the three functions shows its own error box for the missing file and returns an
    // empty string.
    QCOMPARE(dialogs.Calls.size(), 3);
    for (const ScriptedDialogs::Call &call : dialogs.Calls) {
        QCOMPARE(call.kind, QStringLiteral("message"));
        QCOMPARE(call.caption, QString());
        QCOMPARE(call.text, QStringLiteral("Unable to open file"));
        QCOMPARE(call.type, TMsgDlgType::mtError);
        QCOMPARE(call.buttons, int(mbOK));
    }
    char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // ZeroMemory clears exactly the count given: 6 of the 8 bytes, leaving 7 and 8.
    ZeroMemory(buffer, 6);
    QCOMPARE(QByteArray(buffer, 8), QByteArray("\0\0\0\0\0\0\x07\x08", 8));
}

void TestWeb::downloads_lookup_and_release_server()
{
    const QStringList system = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    // Without an override the folder is entry 0 of Qt's standard download locations.
    QCOMPARE(GetSignificantDir(NSDownloadsDirectory, NSUserDomainMask, 0), system.value(0));
    // An index equal to the list's size is one past its end and gives an empty string.
    QCOMPARE(GetSignificantDir(NSDownloadsDirectory, NSUserDomainMask, uint8_t(system.size())), QString());
    // A domain mask of 0, or another directory number, gives an empty string.
    QCOMPARE(GetSignificantDir(NSDownloadsDirectory, 0, 0), QString());
    QCOMPARE(GetSignificantDir(9, NSUserDomainMask, 0), QString());
    // SetDownloadsFolder overrides the lookup until it is set back to empty, which the test does
    // so later tests see the default.
    SetDownloadsFolder(temp.path());
    QCOMPARE(GetSignificantDir(NSDownloadsDirectory, NSUserDomainMask, 0), temp.path());
    SetDownloadsFolder({});

    // Without an override the server is the build's VELORANTHE_RELEASE_SERVER.
    QCOMPARE(ReleaseServer(), QStringLiteral(VELORANTHE_RELEASE_SERVER));
    SetReleaseServer(QStringLiteral("http://127.0.0.1:1/"));
    // The override's trailing slash is dropped.
    QCOMPARE(ReleaseServer(), QStringLiteral("http://127.0.0.1:1"));
    SetReleaseServer({});
}

void TestWeb::text_bodies_are_capped_at_one_mebibyte_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("exactly 1 MiB") << "exact" << true;
    QTest::newRow("one byte over 1 MiB") << "over" << false;
    QTest::newRow("announced 2 GiB, sent endlessly") << "announced" << false;
    QTest::newRow("endless, no length announced") << "endless" << false;
}

void TestWeb::text_bodies_are_capped_at_one_mebibyte()
{
    QFETCH(QString, kind);
    QFETCH(bool, fetched);
    QCOMPARE(MaxTextBytes, qint64(1048576));
    HttpServer server;
    const QByteArray line = "changes=more colours and more sounds\n";
    QByteArray exact = "[macos]\n";
    // Whole lines are added up to the cap and the last one is cut, so the body is exactly 1048576
    // bytes.
    while (exact.size() < MaxTextBytes)
        exact += line;
    exact.truncate(MaxTextBytes);
    HttpServer::Route route = HttpServer::Ok(exact);
    if (kind == QLatin1String("over")) {
        // One byte more, 1048577 in all, must fail.
        route = HttpServer::Ok(exact + 'x');
    } else if (kind != QLatin1String("exact")) {
        // Both endless rows send the line for ever, one declaring a length of 2 GiB and the other
        // none; both must fail at the cap rather than run on.
        route = HttpServer::Endless(line);
        if (kind == QLatin1String("announced"))
            route.declaredLength = qint64(2) << 30;
    }
    server.SetRoute("/release.php", route);

    // the cap bounds the memory: nothing past it is ever kept
    const Outcome outcome = Fetch(server.Url(QStringLiteral("/release.php")));
    QCOMPARE(outcome.raised, !fetched);
    if (fetched) {
        QCOMPARE(outcome.body, exact);
    } else {
        QCOMPARE(outcome.message, QStringLiteral("Response body larger than 1048576 bytes"));
        // The message names the cap, and the body is empty, not the first mebibyte.
        QVERIFY(outcome.body.isEmpty());
    }
}

void TestWeb::downloads_stop_one_byte_past_their_limit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("kept");  // bytes in the file, of the body repeated
    // The file keeps at most limit + 1 bytes. A limit of 69999 against the 70000-byte body keeps
    // all 70000, and 69998 keeps 69999.
    QTest::newRow("body of the limit") << "exact" << qint64(70000) << qint64(70000);
    QTest::newRow("one byte over") << "over" << qint64(69999) << qint64(70000);
    QTest::newRow("two bytes over") << "over" << qint64(69998) << qint64(69999);
    // An endless body stops at 70001 bytes for a limit of 70000, whether or not a length is
    // declared.
    QTest::newRow("endless") << "endless" << qint64(70000) << qint64(70001);
    QTest::newRow("endless, 3 GB announced") << "announced" << qint64(70000) << qint64(70001);
    // With a limit of 0, an empty body keeps nothing and any other body keeps one byte.
    QTest::newRow("limit 0, empty body") << "empty" << qint64(0) << qint64(0);
    QTest::newRow("limit 0, any byte") << "exact" << qint64(0) << qint64(1);
}

void TestWeb::downloads_stop_one_byte_past_their_limit()
{
    QFETCH(QString, kind);
    QFETCH(qint64, limit);
    QFETCH(qint64, kept);
    HttpServer server;
    QByteArray body;
    // Letters a to z repeat, so a byte written at the wrong offset would show in the comparison.
    for (int i = 0; i < 70000; ++i)
        body += char('a' + i % 26);
    HttpServer::Route route = HttpServer::Ok(body);
    if (kind == QLatin1String("endless") || kind == QLatin1String("announced"))
        route = HttpServer::Endless(body);
    if (kind == QLatin1String("announced"))
        route.declaredLength = qint64(3) * 1000 * 1000 * 1000;
    else if (kind == QLatin1String("empty"))
        route = HttpServer::Ok({});
    server.SetRoute("/download", route);
    const QString path = temp.filePath(QStringLiteral("limited"));

    const Outcome outcome = FetchInto(server.Url(QStringLiteral("/download")), path, limit);

    // a body past the limit is no failure of the fetch: the caller's size
    // check sees the extra byte and rejects the file
    QVERIFY2(!outcome.raised, qPrintable(outcome.message));
    // The endless route repeats the body, so the file should hold the first kept bytes of the body
    // twice over.
    QCOMPARE(outcome.body, (body + body).left(kept));
}

void TestWeb::file_errors_name_the_system_cause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // "<path>" stands for the file's path, "<cause>" for the system's words
    QTest::addColumn<int>("cause");
    QTest::newRow("full disk") << "full" << "Unable to write file: <cause>" << ENOSPC;
    QTest::newRow("file size limit") << "fsize" << "Unable to write file: <cause>" << EFBIG;
    QTest::newRow("no such folder") << "nofolder" << "Unable to create file \"<path>\": <cause>" << ENOENT;
    QTest::newRow("symbolic link not followed") << "link" << "Unable to create file \"<path>\": <cause>" << ELOOP;
    QTest::newRow("a folder in the way") << "folder" << "Unable to create file \"<path>\": <cause>" << EISDIR;
}

void TestWeb::file_errors_name_the_system_cause()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(int, cause);
    HttpServer server;
    server.SetRoute("/download", HttpServer::Ok(QByteArray(200000, 'f')));
    QString path = temp.filePath(QStringLiteral("errors-") + kind);
    if (kind == QLatin1String("full"))
        path = QStringLiteral("/dev/full");
    else if (kind == QLatin1String("nofolder"))
        path = temp.filePath(QStringLiteral("missing/file"));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(temp.filePath(QStringLiteral("link-target")), path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));

    Outcome outcome;
    if (kind == QLatin1String("fsize")) {
        // FileSizeCap(16384) is in scope only in this branch, and writing the 200000-byte body
        // under it is expected to fail with EFBIG.
        const FileSizeCap cap(16384);
        outcome = FetchInto(server.Url(QStringLiteral("/download")), path);
    } else {
        outcome = FetchInto(server.Url(QStringLiteral("/download")), path);
    }

    QVERIFY(outcome.raised);
    // Both placeholders are replaced in the expected text, so the whole message is compared
    // exactly.
    QCOMPARE(outcome.message,
             QString(message).replace(QStringLiteral("<path>"), path).replace(QStringLiteral("<cause>"), SystemError(cause)));
    // In no row does the link's target come into being.
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("link-target"))));
}

void TestWeb::option_that_cannot_be_set_fails_the_fetch()
{
    // libcurl refuses an address longer than 8 MB: the request must not go out without it
    HttpServer server;
    server.SetRoute("/x", HttpServer::Ok("a"));
    // 9 * 1024 * 1024 is 9437184 characters of query, above the 8 MB the address may have.
    const QString url = server.Url(QStringLiteral("/x?") + QString(9 * 1024 * 1024, QLatin1Char('q')));
    const Outcome outcome = Fetch(url);
    QVERIFY(outcome.raised);
    QVERIFY2(outcome.message.startsWith(QStringLiteral("Unable to set HTTP option URL: ")), qPrintable(outcome.message));
    const Outcome inFile = FetchInto(url, temp.filePath(QStringLiteral("option")));
    QVERIFY(inFile.raised);
    QCOMPARE(inFile.message, outcome.message);
    // Neither call sent a request to the server.
    QVERIFY(server.Requests().isEmpty());
}

void TestWeb::download_file_is_made_new_and_its_own_data()
{
    QTest::addColumn<QString>("before");  // what stands under the name
    QTest::addColumn<QString>("refused");  // the error's start; "" none
    QTest::newRow("nothing") << "none" << "";
    QTest::newRow("an old file, writable by all") << "file" << "";
    QTest::newRow("a symbolic link") << "link" << "";
    // A folder under the name cannot be deleted, and the reason is SystemError's text for EISDIR.
    QTest::newRow("a folder") << "folder" << QStringLiteral("Unable to delete file \"<path>\": ") + SystemError(EISDIR);
    // A folder that others may write to, without the sticky bit, is refused.
    QTest::newRow("folder others may write") << "open folder" << "Unsafe temporary folder \"<folder>\": others may replace its files";
    // 01777 adds the sticky bit, which keeps others from removing or renaming files they do not
    // own, and that is accepted.
    QTest::newRow("shared folder with the sticky bit") << "sticky folder" << "";
}

void TestWeb::download_file_is_made_new_and_its_own()
{
    QFETCH(QString, before);
    QFETCH(QString, refused);
    const QString folder = temp.filePath(QStringLiteral("made-") + before);
    QVERIFY(QDir().mkpath(folder));
    // The backslash is part of the file's name, not a separator.
    const QString path = folder + QStringLiteral("/\\ulvarind.1.9.20.hex");
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere-") + before);
    QFile other(path);
    if (before == QLatin1String("file")) {
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's bytes");
        other.close();
        // 0x6666 in Qt's permission flags grants read and write to owner, user, group and others.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    } else if (before == QLatin1String("link")) {
        // The link points at a path that does not exist; the new file must replace the link, not
        // be created through it.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (before == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (before == QLatin1String("open folder")) {
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    } else if (before == QLatin1String("sticky folder")) {
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    }

    QString message;
    try {
        const TDownloadFile file(path);
        QCOMPARE(file.Path(), path);
    } catch (const EHTTPClient &e) {
        message = QString::fromUtf8(e.what());
    }

    // Rows that are not refused expect an empty message and go on to check the file made.
    QCOMPARE(message, QString(refused).replace(QStringLiteral("<path>"), path).replace(QStringLiteral("<folder>"), folder));
    if (!refused.isEmpty())
        return;
    // a new, empty file of its own, that only its owner may read or write
    const QFileInfo made(path);
    QVERIFY(made.isFile() && !made.isSymLink());
    QCOMPARE(made.size(), 0);
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    // Only owner read and write, 0600, whatever mode the old file had.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // The file belongs to the process's effective user.
    QCOMPARE(info.st_uid, ::geteuid());
    QVERIFY(!QFileInfo::exists(elsewhere));
}

void TestWeb::download_file_check_finds_any_change_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refused");
    QTest::newRow("unchanged") << "none" << false;
    QTest::newRow("other digest expected") << "digest" << true;
    QTest::newRow("bytes rewritten in place") << "rewrite" << true;
    QTest::newRow("one byte added") << "append" << true;
    QTest::newRow("replaced by another file") << "replace" << true;
    QTest::newRow("deleted") << "delete" << true;
    QTest::newRow("made writable by others") << "mode" << true;
    // the file's group may hold other users
    QTest::newRow("made writable by its group") << "group mode" << true;
    QTest::newRow("a second name linked to it") << "hardlink" << true;
}

void TestWeb::download_file_check_finds_any_change()
{
    QFETCH(QString, change);
    QFETCH(bool, refused);
    HttpServer server;
    const QByteArray firmware(30000, 'h');
    server.SetRoute("/fw.hex", HttpServer::Ok(firmware));
    const QString path = temp.filePath(QStringLiteral("\\checked-") + change);
    // The expected digest is upper-case hex, as the digest functions return it.
    QString sha256 = QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex().toUpper());

    // The TDownloadFile is made before the fetch fills the file, and the same object is checked
    // after the change.
    const TDownloadFile file(path);
    // The limit equals the 30000-byte size, so the whole firmware is kept.
    QVERIFY(!FetchInto(server.Url(QStringLiteral("/fw.hex")), path, firmware.size()).raised);
    auto rewrite = [&path](const QByteArray &bytes, QIODevice::OpenMode mode) {
        QFile again(path);
        QVERIFY(again.open(mode));
        again.write(bytes);
    };
    if (change == QLatin1String("digest")) {
        // Sixty-four zeros, a digest the firmware does not have.
        sha256 = QString(64, QLatin1Char('0'));
    } else if (change == QLatin1String("rewrite")) {
        // Same 30000-byte length but other bytes, so checking the size alone would not catch the
        // change.
        rewrite(QByteArray(30000, 'e'), QIODevice::WriteOnly);
    } else if (change == QLatin1String("append")) {
        rewrite("e", QIODevice::Append);
    } else if (change == QLatin1String("replace")) {
        // a new file with the very bytes expected is still not the one verified
        const QString copy = path + QStringLiteral(".new");
        QFile made(copy);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write(firmware);
        made.close();
        // rename puts a different file with the same bytes under the name, so only the file's
        // identity can tell the two apart.
        QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else if (change == QLatin1String("mode")) {
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    } else if (change == QLatin1String("group mode")) {
        // 0660 adds group write and nothing more.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    } else if (change == QLatin1String("hardlink")) {
        // A second hard link raises the file's link count.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + QStringLiteral(".2")).constData()), 0);
    }

    QString message;
    try {
        file.CheckUnchanged(sha256);
    } catch (const EHTTPClient &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, refused ? QStringLiteral("File \"%1\" was changed after its check").arg(path) : QString());
}

void TestWeb::trickling_transfer_ends_within_its_bound_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<int>("bytesPerTenth");  // sent every 100 ms
    QTest::addColumn<QString>("message");    // the start of the failure's message; empty: none
    const QString slow = QStringLiteral("Timeout was reached: Operation too slow. Less than 1000 bytes/sec "
                                        "transferred the last 1 seconds");
    const QString late = QStringLiteral("Timeout was reached: Operation timed out after 15");

    // 20 bytes every 100 ms is 200 bytes/s, under the 1000 bytes/s stall rate; 300 is 3000
    // bytes/s, over it.
    QTest::newRow("release information under the stall rate") << false << 20 << slow;
    // Above the stall rate, release information still ends at its 1500 ms total limit, so the
    // message reads "after 15…" ms.
    QTest::newRow("release information over the stall rate") << false << 300 << late;
    QTest::newRow("download under the stall rate") << true << 20 << slow;
    // a download may take its time as long as it keeps moving
    QTest::newRow("download over the stall rate") << true << 300 << QString();
}

void TestWeb::trickling_transfer_ends_within_its_bound()
{
    QFETCH(bool, download);
    QFETCH(int, bytesPerTenth);
    QFETCH(QString, message);
    const ShortStallLimit stall;
    const ShortTextTimeLimit textLimit(1500);
    HttpServer server;
    QByteArray body;
    for (int i = 0; i < 6000; ++i)
        body += char('a' + i % 26);
    // without a bound, the release information would come whole after 20 s
    HttpServer::Route route = HttpServer::Trickle(body, bytesPerTenth, 100, download ? body.size() : -1);
    route.trickleForMs = 20000;
    server.SetRoute("/trickle", route);

    QElapsedTimer took;
    took.start();
    const Outcome outcome = download ? FetchInto(server.Url(QStringLiteral("/trickle")), temp.filePath(QStringLiteral("trickled")))
                                     : Fetch(server.Url(QStringLiteral("/trickle")));
    const qint64 ms = took.elapsed();
    if (message.isEmpty()) {
        QVERIFY2(!outcome.raised, qPrintable(outcome.message));
        QCOMPARE(outcome.body, body);
        return;
    }
    QVERIFY(outcome.raised);
    QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
    // Either kind of failure must end well inside 10 s, far short of the 20 s the server keeps
    // trickling.
    QVERIFY2(ms < 10000, qPrintable(QStringLiteral("failed after %1 ms").arg(ms)));
    // a download keeps what came, for its caller to delete
    if (download)
        QVERIFY(!outcome.body.isEmpty() && body.startsWith(outcome.body));
}

void TestWeb::fetch_runs_with_the_release_bounds_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("shortened");  // "no", "during" or "before" the fetch
    QTest::addColumn<long>("stallRate");     // bytes/s
    QTest::addColumn<long>("stallTime");     // s
    QTest::addColumn<QList<long>>("timeLimit");  // ms; none for a download

    // A server that trickles holds the window: under 1 KiB/s for half a
    // minute is a stall, and release information has a minute in all.
    QTest::newRow("release information") << false << "no" << 1024L << 30L << QList<long>{60000};
    QTest::newRow("download") << true << "no" << 1024L << 30L << QList<long>();
    QTest::newRow("release information while a test shortens the bounds")
        << false << "during" << 1000L << 1L << QList<long>{1500};
    QTest::newRow("download while a test shortens the bounds") << true << "during" << 1000L << 1L << QList<long>();
    QTest::newRow("release information after a test shortened the bounds")
        << false << "before" << 1024L << 30L << QList<long>{60000};
    QTest::newRow("download after a test shortened the bounds") << true << "before" << 1024L << 30L << QList<long>();
}

void TestWeb::fetch_runs_with_the_release_bounds()
{
    QFETCH(bool, download);
    QFETCH(QString, shortened);
    QFETCH(long, stallRate);
    QFETCH(long, stallTime);
    QFETCH(QList<long>, timeLimit);
    HttpServer server;
    server.SetRoute("/x", HttpServer::Ok("a"));
    std::optional<ShortStallLimit> stall;
    std::optional<ShortTextTimeLimit> textLimit;
    // In the "during" rows both shortenings stay alive through the fetch. In the "before" rows
    // they are made and dropped first, which must bring back the release values.
    if (shortened != QLatin1String("no")) {
        stall.emplace();
        textLimit.emplace(1500);
    }
    if (shortened == QLatin1String("before")) {
        stall.reset();
        textLimit.reset();
    }

    // The log records every value set for each option while it lives, so a single-element list
    // shows the option was set once.
    const CurlOptionLog options;
    const Outcome outcome = download ? FetchInto(server.Url(QStringLiteral("/x")), temp.filePath(QStringLiteral("bounds")))
                                     : Fetch(server.Url(QStringLiteral("/x")));

    QVERIFY2(!outcome.raised, qPrintable(outcome.message));
    QCOMPARE(outcome.body, QByteArray("a"));
    QCOMPARE(options.Values(CURLOPT_LOW_SPEED_LIMIT), QList<long>{stallRate});
    QCOMPARE(options.Values(CURLOPT_LOW_SPEED_TIME), QList<long>{stallTime});
    // A download sets no total time limit, so its list is empty; release information sets 60000
    // ms, or 1500 while shortened.
    QCOMPARE(options.Values(CURLOPT_TIMEOUT_MS), timeLimit);
}

QTEST_GUILESS_MAIN(TestWeb)
#include "test_web.moc"
