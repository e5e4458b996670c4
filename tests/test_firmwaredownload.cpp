// The firmware download: the verified file in the temporary folder handed
// to the updater and deleted, and every download that is refused, cut short
// or reached by someone else before the updater runs.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <unistd.h>

#include "firmwarerig.h"
#include "platform/paths.h"
#include "platform/systemerror.h"

namespace {

// The User-Agent header that the firmware download must send, compared against the server's
// recorded request.
const QString Agent = QStringLiteral("Mozilla/5.0 (compatible; fpweb)");
// The box text shown whenever the size or digest check fails, with "\r" separating its lines.
const QString Unverified = QStringLiteral("Downloaded file is incomplete/unverified.\rUpdate Aborted, please retry");

// Returns empty bytes both for a missing file and for an empty one, and the caller relies on that.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Test slots for the download step. Rows come from the _data slots, and each row builds a fresh
// FirmwareRig.
class TestFirmwareDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void temporary_folder_follows_the_environment_data();
    void temporary_folder_follows_the_environment();
    void verified_download_goes_to_updater_then_is_deleted();
    void unverified_downloads_are_deleted_and_never_flashed_data();
    void unverified_downloads_are_deleted_and_never_flashed();
    void download_errors_keep_the_file_data();
    void download_errors_keep_the_file();
    void updater_that_cannot_start_from_online_check();
    void download_past_its_size_is_rejected_and_never_flashed_data();
    void download_past_its_size_is_rejected_and_never_flashed();
    void firmware_file_someone_else_can_reach_data();
    void firmware_file_someone_else_can_reach();
};

void TestFirmwareDownload::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // the pauses checked here are the update's own, not the poll tick's
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFirmwareDownload::temporary_folder_follows_the_environment_data()
{
    // The first of TEMP, TMP and TMPDIR that is set and non-empty gives the folder, with one
    // trailing slash. "/b/" stays "/b/" and does not become "/b//". If none is usable, the result
    // is /tmp/.
    QTest::addColumn<QStringList>("values");  // TEMP, TMP, TMPDIR; "-" unset
    QTest::addColumn<QString>("folder");

    QTest::newRow("TEMP first") << QStringList{"/a", "/b", "/c"} << "/a/";
    QTest::newRow("TMP next") << QStringList{"-", "/b/", "/c"} << "/b/";
    QTest::newRow("empty counts as unset") << QStringList{"", "", "/c"} << "/c/";
    QTest::newRow("none") << QStringList{"-", "-", "-"} << "/tmp/";
}

void TestFirmwareDownload::temporary_folder_follows_the_environment()
{
    QFETCH(QStringList, values);
    QFETCH(QString, folder);
    const char *names[] = {"TEMP", "TMP", "TMPDIR"};
    QByteArray saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        // Whether a variable was set is kept apart from its value, because qgetenv returns empty
        // bytes both when a variable is unset and when it is set but empty. Restoring must keep
        // that difference.
        had[i] = qEnvironmentVariableIsSet(names[i]);
        saved[i] = qgetenv(names[i]);
        if (values[i] == QLatin1String("-"))
            qunsetenv(names[i]);
        else
            qputenv(names[i], values[i].toUtf8());
    }
    const QString found = TempFolder();
    // The environment is restored before QCOMPARE, because a failed comparison returns from the
    // slot and would otherwise leave the variables changed for later tests.
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            qputenv(names[i], saved[i]);
        else
            qunsetenv(names[i]);
    }
    QCOMPARE(found, folder);
}

void TestFirmwareDownload::verified_download_goes_to_updater_then_is_deleted()
{
    FirmwareRig rig;
    rig.updater.Install(0, QStringLiteral("0.2"), {});
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    rig.Offer("1.9.20", firmware);
    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // a leftover of an earlier attempt is replaced
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old download");
    }
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    // the name in the temporary folder begins with a backslash
    QCOMPARE(QFileInfo(target).fileName(), QStringLiteral("\\ulvarind.1.9.20.hex"));
    // The updater receives "1" and the full target path as its arguments.
    QCOMPARE(rig.updater.Args(), (QStringList{"1", target}));
    QCOMPARE(rig.updater.HexSeen(), firmware);
    // The board's settings were captured before the updater ran.
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
    // deleted once the updater has ended and the link has been reopened
    QCOMPARE(rig.TempFiles(), QStringList());
    QCOMPARE(rig.Log().mid(0, 4), (QStringList{target, QStringLiteral("Download successful"),
                                               QStringLiteral("Downloaded File Size: %1").arg(firmware.size()),
                                               QStringLiteral("Running Updater")}));
    // The firmware address itself is never written to the log.
    QVERIFY(!rig.Log().contains(QStringLiteral("fetching url: ") + QString::fromLatin1(rig.HexUrl())));
    QVERIFY(form.Memo1->isHidden());
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    const QList<HttpServer::Request> downloads = rig.server.RequestsFor(HexPath);
    QCOMPARE(downloads.size(), 1);
    // Exactly one plain GET of the firmware path is sent, with the expected agent.
    QCOMPARE(downloads[0].requestLine, "GET " + HexPath + " HTTP/1.1");
    QCOMPARE(QString::fromLatin1(downloads[0].Header("User-Agent")), Agent);
    // Once the updater has ended, the link is reopened and the board is identified again, which
    // ends with the status "Connected.".
    QVERIFY(rig.h.WaitIdentified());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
}

void TestFirmwareDownload::unverified_downloads_are_deleted_and_never_flashed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("checks");  // log lines after the size line

    const QString sha1 = QStringLiteral("SHA1 file check invalid");
    const QString sha256 = QStringLiteral("SHA256 file check invalid");
    // A size mismatch adds no log line of its own beyond the size line. Each digest that fails
    // adds one. Lower-case digests fail both checks, so the digest comparison is case-sensitive.
    QTest::newRow("size differs") << "size" << QStringList();
    QTest::newRow("SHA-1 differs") << "sha1" << QStringList{sha1};
    QTest::newRow("SHA-256 differs") << "sha256" << QStringList{sha256};
    QTest::newRow("lower-case digests") << "lower" << QStringList{sha1, sha256};
    QTest::newRow("no digests") << "nodigests" << QStringList{sha1, sha256};
    // "-" leaves a field out of the release text. With no size given, the empty file passes on
    // size but fails both digest checks.
    QTest::newRow("empty file, no size, no digests") << "empty" << QStringList{sha1, sha256};
    // The body is cut short here, while the announced size and the digests stay correct. The log
    // shows the 1000 bytes that actually arrived.
    QTest::newRow("body cut short") << "short" << QStringList{sha1, sha256};
}

void TestFirmwareDownload::unverified_downloads_are_deleted_and_never_flashed()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, checks);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    QByteArray firmware = Firmware();
    QByteArray size = QByteArray::number(firmware.size());
    QByteArray sha1 = Hex(firmware, QCryptographicHash::Sha1);
    QByteArray sha256 = Hex(firmware, QCryptographicHash::Sha256);
    HttpServer::Route route = HttpServer::Ok(firmware);
    // The byte count that the "Downloaded File Size" line must show. It differs from the firmware
    // size only for the empty and cut-short rows.
    qint64 observed = firmware.size();
    if (kind == QLatin1String("size")) {
        size = QByteArray::number(firmware.size() + 1);
    } else if (kind == QLatin1String("sha1")) {
        sha1 = Hex("other", QCryptographicHash::Sha1);
    } else if (kind == QLatin1String("sha256")) {
        sha256 = Hex("other", QCryptographicHash::Sha256);
    } else if (kind == QLatin1String("lower")) {
        sha1 = sha1.toLower();
        sha256 = sha256.toLower();
    } else if (kind == QLatin1String("nodigests")) {
        sha1 = sha256 = "-";
    } else if (kind == QLatin1String("empty")) {
        route = HttpServer::Ok("");
        size = sha1 = sha256 = "-";
        observed = 0;
    } else if (kind == QLatin1String("short")) {
        route = HttpServer::Truncated(firmware.left(1000), firmware.size());
        observed = 1000;
    }
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", rig.HexUrl(), size, sha1, sha256)));
    rig.server.SetRoute(HexPath, route);
    // The link pointer and a known settings buffer are recorded now, so the checks afterwards can
    // prove the update never began.
    TBlockSerial *link = FormProbe::SerialPort(form);
    // This value differs from what a capture would produce, so a capture run by mistake would
    // replace it.
    FormProbe::SettingsBuffer(form) = QStringList{"c0=1,2,3,4"};
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QString target = rig.Target(QStringLiteral("1.9.20"));
    QCOMPARE(rig.Log(), (QStringList{target, QStringLiteral("Download successful"),
                                     QStringLiteral("Downloaded File Size: %1").arg(observed)}
                         << checks));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // Two boxes appear: first the question, then the unverified notice.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Unverified, mbOK));
    QVERIFY(!rig.updater.Ran());
    QCOMPARE(rig.TempFiles(), QStringList());
    // the update never started: link, poll timer and buffer as they were
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::SettingsBuffer(form), QStringList{"c0=1,2,3,4"});
    // No line was sent to the board, so even the settings capture did not start.
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmwareDownload::download_errors_keep_the_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // "*" ends a prefix
    // Every failure except the missing temporary folder leaves the target file in place.
    QTest::addColumn<bool>("kept");        // the temporary file stays

    QTest::newRow("not found") << "404" << "Unexpected response status code: 404" << true;
    QTest::newRow("redirect") << "redirect" << "Unexpected response status code: 302" << true;
    QTest::newRow("stall") << "stall" << "Timeout was reached: Operation too slow*" << true;
    QTest::newRow("local file address") << "file" << "Unsupported protocol*" << true;
    QTest::newRow("temporary folder missing") << "nofolder" << "Unable to create file*" << false;
}

void TestFirmwareDownload::download_errors_keep_the_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    // This object lives for the whole slot, so whatever limit it sets covers the stalled download
    // below.
    const ShortStallLimit stall;
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    QByteArray url = rig.HexUrl();
    HttpServer::Route route = HttpServer::Ok(firmware);
    if (kind == QLatin1String("404"))
        route = HttpServer::Status(404, "<html>an error page</html>");
    else if (kind == QLatin1String("redirect"))
        route = HttpServer::Redirect(rig.server.Url(QStringLiteral("/elsewhere.hex")).toLatin1());
    else if (kind == QLatin1String("stall"))
        route = HttpServer::Stalled(firmware.left(5000), firmware.size());
    else if (kind == QLatin1String("file"))
        url = "file:///etc/hostname";
    else if (kind == QLatin1String("nofolder"))
        QVERIFY(QDir(rig.Temp()).removeRecursively());
    // The redirect's destination serves good firmware. The empty request list for it below
    // therefore proves the redirect was not followed, rather than followed and failed.
    rig.server.SetRoute("/elsewhere.hex", HttpServer::Ok(firmware));
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", url, QByteArray::number(firmware.size()),
                                                            Hex(firmware, QCryptographicHash::Sha1),
                                                            Hex(firmware, QCryptographicHash::Sha256))));
    rig.server.SetRoute(HexPath, route);
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QStringList log = rig.Log();
    QCOMPARE(log.size(), 1);
    const QString prefix = QStringLiteral("Web exception raised: ");
    QVERIFY(log[0].startsWith(prefix));
    // The error text after the prefix must appear unchanged inside the failure box.
    const QString said = log[0].mid(prefix.size());
    QVERIFY2(message.endsWith(QLatin1Char('*')) ? said.startsWith(message.chopped(1)) : said == message, qPrintable(said));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + said + QStringLiteral("\rUpdate Aborted, please retry"), mbOK));
    QCOMPARE(QFileInfo::exists(rig.Target(QStringLiteral("1.9.20"))), kept);
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.server.RequestsFor("/elsewhere.hex").isEmpty());
    // An open link and an active poll timer show the update was abandoned before the link was
    // closed.
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(form.TimerRX->isActive());
}

void TestFirmwareDownload::updater_that_cannot_start_from_online_check()
{
    FirmwareRig rig;
    // No updater is installed, so starting it fails after a successful download.
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.Offer("1.9.20");
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();
    QVERIFY(rig.h.Settle());

    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // The updater's own failure is shown in the same "Downloaded file failed" box and log line as
    // a download error, not in a separate error dialog.
    const QString failure = QStringLiteral("Failed to execute \"") + UpdaterPath() + QStringLiteral("\", error code: 2");
    const QStringList log = rig.Log();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log.mid(0, 4), (QStringList{target, QStringLiteral("Download successful"),
                                         QStringLiteral("Downloaded File Size: %1").arg(Firmware().size()),
                                         QStringLiteral("Running Updater")}));
    QCOMPARE(log.last(), QStringLiteral("Web exception raised: ") + failure);
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + failure + QStringLiteral("\rUpdate Aborted, please retry"),
                  mbOK));
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
    // The downloaded file is kept after this failure.
    QVERIFY(QFileInfo::exists(target));
    // The link was closed before the updater started and is not reopened after the failure: the
    // status reads Disconnected and no "V?" is sent to the board.
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QVERIFY(!rig.h.Board().Has("V?"));
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
}

void TestFirmwareDownload::download_past_its_size_is_rejected_and_never_flashed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");  // announced; -1 leaves "size" out
    QTest::addColumn<QStringList>("checks");  // log lines after the size line
    const QStringList both{QStringLiteral("SHA1 file check invalid"), QStringLiteral("SHA256 file check invalid")};
    // The server sends without end. The 20000 announced bytes plus one are kept, and both digests
    // fail.
    QTest::newRow("endless") << "endless" << qint64(20000) << both;
    // the whole file came, so only its size gives it away
    QTest::newRow("one byte more than announced") << "longer" << qint64(Firmware().size() - 1) << QStringList();
    // With no announced size, the limit is zero: the first byte already stops the transfer,
    // leaving one byte and two failed digest checks.
    QTest::newRow("no size: any byte is too many") << "full" << qint64(-1) << both;
}

void TestFirmwareDownload::download_past_its_size_is_rejected_and_never_flashed()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QStringList, checks);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", rig.HexUrl(),
                                                            size < 0 ? QByteArray("-") : QByteArray::number(size),
                                                            Hex(firmware, QCryptographicHash::Sha1),
                                                            Hex(firmware, QCryptographicHash::Sha256))));
    rig.server.SetRoute(HexPath, kind == QLatin1String("endless") ? HttpServer::Endless(firmware) : HttpServer::Ok(firmware));
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    // the transfer stops one byte past the announced size; the size check rejects it
    const qint64 kept = std::max<qint64>(size, 0) + 1;
    QCOMPARE(rig.Log(), (QStringList{rig.Target(QStringLiteral("1.9.20")), QStringLiteral("Download successful"),
                                     QStringLiteral("Downloaded File Size: %1").arg(kept)}
                         << checks));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Unverified, mbOK));
    QCOMPARE(rig.TempFiles(), QStringList());
    QVERIFY(!rig.updater.Ran());
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmwareDownload::firmware_file_someone_else_can_reach_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refused");  // the failure's message, "<target>" its path; "" none

    // A replaced or rewritten target is refused. A file or link already at the name before the
    // download is not refused, but cut loose. A folder at the name cannot be deleted and fails
    // with the system's text for EISDIR.
    const QString changed = QStringLiteral("File \"<target>\" was changed after its check");
    QTest::newRow("left writable by all, rewritten through a handle kept open") << "precreated" << "";
    QTest::newRow("a symbolic link to someone else's file") << "link" << "";
    QTest::newRow("replaced by another file during the capture") << "replace" << changed;
    QTest::newRow("rewritten in place during the capture") << "rewrite" << changed;
    QTest::newRow("a folder in the way") << "folder" << QStringLiteral("Unable to delete file \"<target>\": ") + SystemError(EISDIR);
}

void TestFirmwareDownload::firmware_file_someone_else_can_reach()
{
    QFETCH(QString, kind);
    QFETCH(QString, refused);
    FirmwareRig rig;
    // The updater reports the bytes it read, so the test can tell whether those were the verified
    // bytes or the foreign ones.
    rig.updater.Install(0, QStringLiteral("0"));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    // The foreign bytes have exactly the firmware's size, so no size check alone could notice a
    // swap.
    const QByteArray hostile = QByteArray(firmware.size(), 'X');
    rig.Offer("1.9.20", firmware);
    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // "theirs" lies outside the temporary folder and is the real file behind the link row's
    // symbolic link.
    const QString theirs = rig.h.Folder() + QStringLiteral("/theirs.hex");
    refused.replace(QStringLiteral("<target>"), target);

    // someone else's file under the name, with a handle they keep to write through later
    QFile planted(kind == QLatin1String("link") ? theirs : target);
    if (kind == QLatin1String("precreated") || kind == QLatin1String("link")) {
        QVERIFY(planted.open(QIODevice::ReadWrite));
        planted.write("an attacker's file");
        planted.flush();
        // 0x6666 sets read and write for owner, user, group and others in QFileDevice's permission
        // flags.
        QVERIFY(planted.setPermissions(QFileDevice::Permissions(0x6666)));
        // owned by another user where this runs with the rights to say so
        Q_UNUSED(::chown(QFile::encodeName(planted.fileName()).constData(), 65534, 65534));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(theirs, target));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    }
    // while the settings are captured, after the download has been verified
    BoardState *state = &rig.state;
    // Each write strikes when the board receives "W?", which happens after verification and before
    // the updater starts. The handle is captured by reference, so it must outlive the download,
    // and it does, because it lives until the slot returns.
    rig.h.Board().SetResponder([state, kind, target, hostile, &planted](const QByteArray &line) {
        if (line == "W?") {
            if (planted.isOpen()) {
                planted.seek(0);
                planted.write(hostile);
                planted.flush();
            } else if (kind == QLatin1String("replace")) {
                // The replacement is written under another name and renamed over the target. The
                // path then names a new file whose bytes were never verified.
                QFile other(target + QStringLiteral(".other"));
                if (other.open(QIODevice::WriteOnly))
                    other.write(hostile);
                other.close();
                ::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(target).constData());
            } else if (kind == QLatin1String("rewrite")) {
                // The same file is rewritten in place through a new handle, so its name still
                // points at it.
                QFile same(target);
                if (same.open(QIODevice::ReadWrite))
                    same.write(hostile);
            }
        }
        // After the planted write, the board answers every line normally.
        return Respond(*state, line);
    });
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), refused.isEmpty() ? 1 : 2);
    if (refused.isEmpty()) {
        // the updater got the bytes that were verified, whatever was written elsewhere
        QCOMPARE(rig.updater.HexSeen(), firmware);
        QCOMPARE(rig.TempFiles(), QStringList());
        // The link row's outside file keeps its content, which shows the link was not followed
        // when the target was replaced. In the other rows that file never existed.
        QCOMPARE(ReadAll(theirs).isEmpty(), kind != QLatin1String("link"));
        // their writes went on, into a file the updater never saw
        QVERIFY(planted.seek(0));
        QCOMPARE(planted.readAll(), hostile);
        QVERIFY(rig.h.WaitIdentified());
        return;
    }
    QVERIFY(!rig.updater.Ran());
    QCOMPARE(rig.Log().last(), QStringLiteral("Web exception raised: ") + refused);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + refused + QStringLiteral("\rUpdate Aborted, please retry"), mbOK));
    // Only the folder row fails before downloading, because the name cannot be cleared. The
    // replaced and rewritten rows are refused after a full download.
    QCOMPARE(rig.server.RequestsFor(HexPath).isEmpty(), kind == QLatin1String("folder"));
}

// Generates main, which creates the application object and runs every slot of the class.
QTEST_MAIN(TestFirmwareDownload)
#include "test_firmwaredownload.moc"
