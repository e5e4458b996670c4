// The tool's own update check, and the web fetch, release-information
// reader and verified download it shares with the firmware check.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "mainwindow/form1.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/digest.h"
#include "platform/exception.h"
#include "platform/http.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

void Notice(const QString &caption, const QString &text)
{
    Dialogs().MessageDlg(caption, text, TMsgDlgType::mtConfirmation, mbOK);
}

// A refused value as a readable line: control characters as \xNN.
QString Escaped(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

}  // namespace

int TForm1::QueryNumber(quint32 draw)
{
    return 10000 + int((quint64(draw) * 89999) >> 32);
}

QString TForm1::StringFromURL(const QString &url)
{
    THTTPClient client;
    client.AddHeader(QStringLiteral("User-Agent"), ToolUserAgent);
    // seeded by the system, so a new start never repeats the last one's values
    const int n = QueryNumber(QRandomGenerator::global()->generate());
    try {
        return QString::fromUtf8(client.Get(url + QStringLiteral("?xrnd=") + QString::number(n)));
    } catch (const std::exception &e) {
        Memo1->AppendLine(QStringLiteral("Web exception raised: ") + ExceptionMessage(e));
        return {};
    }
}

std::unique_ptr<TIniFile> TForm1::IniFromURL(const QString &url)
{
    const QString text = StringFromURL(url);
    if (text.isEmpty())
        return nullptr;
    return std::make_unique<TIniFile>(text);
}

bool TForm1::VersionFitsFileName(const QString &v)
{
    bool fits = !v.isEmpty() && !v.contains(QLatin1Char('/')) && !v.contains(QLatin1Char('\\')) && !v.contains(QLatin1String(".."));
    for (const QChar c : v)
        fits = fits && c.category() != QChar::Other_Control;
    if (!fits)
        Memo1->AppendLine(QStringLiteral("Refused version text from the server: \"%1\"").arg(Escaped(v)));
    return fits;
}

bool TForm1::DownloadVerified(THTTPClient &client, const QString &url, const QString &target, qint64 size,
                              const QString &sha1, const QString &sha256)
{
    // a body past the announced size is stopped one byte beyond it, so no
    // server fills the disk and the size check below still sees the mismatch
    client.Get(url, target, size);
    Memo1->AppendLine(target);
    Memo1->AppendLine(QStringLiteral("Download successful"));
    qint64 observed = 0;
    const QFileInfo file(target);
    if (file.exists()) {
        observed = file.size();
        Memo1->AppendLine(QStringLiteral("Downloaded File Size: %1").arg(observed));
    }
    // both digests are always taken, so both lines can show; a digest that
    // could not be taken is empty and matches nothing
    const QString sha1Found = SHA1Encrypt(target);
    const bool sha1Ok = !sha1Found.isEmpty() && sha1Found == sha1;
    if (!sha1Ok)
        Memo1->AppendLine(QStringLiteral("SHA1 file check invalid"));
    const QString sha256Found = SHA256Encrypt(target);
    const bool sha256Ok = !sha256Found.isEmpty() && sha256Found == sha256;
    if (!sha256Ok)
        Memo1->AppendLine(QStringLiteral("SHA256 file check invalid"));
    return observed == size && sha1Ok && sha256Ok;
}

void TForm1::miCheckUpdateClick(QObject *)
{
    const std::unique_ptr<TIniFile> ini = IniFromURL(ReleaseServer() + QStringLiteral("/files/veloranthe/release.php"));
    const QString failed = QStringLiteral("Update Check Failed, see debug log");
    if (!ini) {
        Notice(QStringLiteral("Update Check"), failed);
        return;
    }
    const QString section = QStringLiteral("macos");
    const QString v = ini->ReadString(section, QStringLiteral("v"), QString());
    if (v == AppVersion) {
        Notice(QStringLiteral("Current Version"), QStringLiteral("You have the current version of Veloranthe\rv= ") + v);
        return;
    }
    // "v" becomes part of a file name in Downloads: an empty or unsafe one is no release
    if (!VersionFitsFileName(v)) {
        Notice(QStringLiteral("Update Check"), failed);
        return;
    }
    const QString changes = ini->ReadString(section, QStringLiteral("changes"), QString());
    const QString question = QStringLiteral("There is a new version available,v= ") + v +
                             QStringLiteral("\r\rNew Features include...\r") + changes +
                             QStringLiteral("\r\rYou have version ") + AppVersion +
                             QStringLiteral("\r\rDo you want to download & update Veloranthe?");
    if (Dialogs().MessageDlg(QStringLiteral("New Version"), question, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;

    // the download shows its progress in the log, which is then put back as it was
    const bool logShown = !Memo1->isHidden();
    Memo1->setVisible(true);
    Memo1->CaretToEnd();
    const QString url = ini->ReadString(section, QStringLiteral("url"), QString());
    Memo1->AppendLine(QStringLiteral("fetching url: ") + url);
    const qint64 size = ini->ReadInt64(section, QStringLiteral("size"), 0);
    ProcessMessages();
    {
        THTTPClient client;
        client.AddHeader(QStringLiteral("User-Agent"), ToolUserAgent);
        QString target;
        try {
            const QString downloads = GetSignificantDir(NSDownloadsDirectory, NSUserDomainMask, 0);
            // the installer goes to Downloads and nowhere else
            if (downloads.isEmpty() || !QDir().mkpath(downloads))
                throw Exception(QStringLiteral("No Downloads folder \"%1\"").arg(downloads));
            target = downloads + QStringLiteral("/veloranthe-macos-1.00.00.02") + v + QStringLiteral(".dmg");
            QFile::remove(target);
            ProcessMessages();
            if (DownloadVerified(client, url, target, size, ini->ReadString(section, QStringLiteral("sha1"), QString()),
                                 ini->ReadString(section, QStringLiteral("sha256"), QString()))) {
                Memo1->AppendLine(QStringLiteral("Starting Updater"));
                OpenDocument(target);
                Memo1->AppendLine(QStringLiteral("Updater is Running"));
                ProcessMessages();
                Dialogs().EndApplication(0);
                return;
            }
            Notice(QStringLiteral("Update"),
                   QStringLiteral("Downloaded file is incomplete/unverified.\rUpdate Aborted, please retry"));
            QFile::remove(target);
        } catch (const std::exception &e) {
            Memo1->AppendLine(QStringLiteral("Web exception raised: ") + ExceptionMessage(e));
            // a partly written file or an error page must not wait there under the installer's name
            if (!target.isEmpty())
                QFile::remove(target);
            Notice(QStringLiteral("Update"), QStringLiteral("Downloaded file failed.\r") + ExceptionMessage(e) +
                                                 QStringLiteral("\rUpdate Aborted, please retry"));
        }
    }
    Memo1->setVisible(logShown);
}
