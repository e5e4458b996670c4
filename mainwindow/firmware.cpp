// Firmware update: a HEX file chosen by the user or downloaded from the
// release server is handed to the external updater beside the executable,
// with the saber's colour settings captured first and sent back to it when
// it identifies itself again.
#include <QAction>
#include <QFile>
#include <algorithm>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "platform/downloadfile.h"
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

// The name after the last "/" or backslash.
QString LastPathPart(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace

void TForm1::RunExternalUpdater(const QStringList &arguments, const TVerifiedFirmware *verified)
{
    // The capture let events and other programs run since the download was
    // verified: the updater gets the file only if it still holds those bytes.
    if (verified)
        verified->File.CheckUnchanged(verified->SHA256);
    // The updater's name carries a backslash, as it ships.
    ExecuteProcess(ExecutableFolder() + QStringLiteral("firmware\\upload.cmd"), arguments);
}

void TForm1::miLoadFirmwareClick(QObject *Sender) { DoFirmware(Sender); }

void TForm1::btnFirmwareClick(QObject *Sender) { DoFirmware(Sender); }

bool TForm1::AskFirmwareUpdate(const QString &path)
{
    return Dialogs().MessageDlg(QStringLiteral("Update"),
                                QStringLiteral("Do you wish to Update Firmware to \r") + LastPathPart(path) +
                                    QStringLiteral(" ?"),
                                TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

void TForm1::DoFirmware(QObject *Sender)
{
    // a capture or a load lets events run: an update now would mix its lines with theirs
    if (LongOperationRunning)
        return;
    const QString folder = ExecutableFolder() + QStringLiteral("firmware");
    Memo1->AppendLine(folder);
    TFileDialogSetup setup;
    setup.Title = QStringLiteral("Select an Ulvarind Firmware HEX File");
    setup.Filter = QStringLiteral("Firmware HEX File|*.hex");
    setup.InitialDir = folder;
    // one file only, whatever the upload left set in the shared dialog
    OpenDialogOptions = (OpenDialogOptions & ~ofAllowMultiSelect) | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
    setup.Options = OpenDialogOptions;
    const QString path = Dialogs().ExecuteOpen(setup);
    if (path.isEmpty() || !AskFirmwareUpdate(path))
        return;
    LoadFirmware(Sender, path);
}

void TForm1::miCheckFirmwareNowClick(QObject *Sender) { CheckFirmwareNow(Sender, false); }

void TForm1::CheckFirmwareNow(QObject *Sender, bool Silent)
{
    if (LongOperationRunning)
        return;
    auto notice = [Silent](const QString &text) {
        if (!Silent)
            Notice(QStringLiteral("Update Check"), text);
    };
    if (!SerialPort) {
        notice(QStringLiteral("No saber connected"));
        return;
    }
    const std::unique_ptr<TIniFile> ini = IniFromURL(ReleaseServer() + QStringLiteral("/files/firmware/release.php"));
    const QString section = QStringLiteral("master");
    const QString v = ini ? ini->ReadString(section, QStringLiteral("v"), QString()) : QString();
    // "v" becomes part of the temporary file's name: an empty or unsafe one is no release
    if (!ini || !VersionFitsFileName(v)) {
        notice(QStringLiteral("Update Check Failed, see debug log"));
        return;
    }
    // the label reads "Build: V=<version>", so its end is the board's version
    if (labBuild->Caption().endsWith(v)) {
        notice(QStringLiteral("You have the current Firmware\rv.") + v);
        return;
    }
    const QString url = ini->ReadString(section, QStringLiteral("url"), QString());
    if (!AskFirmwareUpdate(url))
        return;

    THTTPClient client;
    client.AddHeader(QStringLiteral("User-Agent"), ToolUserAgent);
    try {
        const QString target = TempFolder() + QStringLiteral("\\ulvarind.") + v + QStringLiteral(".hex");
        // the folder may be shared: an old file of that name, or one someone
        // else put there, is deleted, and the download gets a new one of its own
        const TDownloadFile file(target);
        const qint64 size = ini->ReadInt64(section, QStringLiteral("size"), 0);
        const QString sha256 = ini->ReadString(section, QStringLiteral("sha256"), QString());
        if (DownloadVerified(client, url, target, size, ini->ReadString(section, QStringLiteral("sha1"), QString()),
                             sha256)) {
            Memo1->AppendLine(QStringLiteral("Running Updater"));
            const TVerifiedFirmware verified{file, sha256};
            LoadFirmware(Sender, target, &verified);
        } else {
            Notice(QStringLiteral("Update"),
                   QStringLiteral("Downloaded file is incomplete/unverified.\rUpdate Aborted, please retry"));
        }
        QFile::remove(target);
    } catch (const std::exception &e) {
        // a failed download or updater start keeps the file, for a look at what came
        const QString message = ExceptionMessage(e);
        Memo1->AppendLine(QStringLiteral("Web exception raised: ") + message);
        Notice(QStringLiteral("Update"),
               QStringLiteral("Downloaded file failed.\r") + message + QStringLiteral("\rUpdate Aborted, please retry"));
    }
}

void TForm1::miCheckOnConnectClick(QObject *) { miCheckOnConnect->setChecked(!miCheckOnConnect->isChecked()); }

TForm1::TSettingsCapture TForm1::FirmwareCapture()
{
    TSettingsCapture parts;
    // no bank write and no header: the board gets back exactly the lines it sent
    parts.Queries = {QStringLiteral("W?"), QStringLiteral("C?"), QStringLiteral("F?")};
    parts.Expected = 17;
    parts.ExpectedWithSwing = 25;
    parts.TimeoutLog = QStringLiteral("Firmware update aborted");
    parts.TimeoutText = QStringLiteral("Saving data from saber timed out,\r\rFirmware update aborted.");
    // the link is closed next; the reopened one switches the timer on
    parts.PollTimerOnWhenCompleted = false;
    return parts;
}

void TForm1::LoadFirmware(QObject *Sender, const QString &fileName, const TVerifiedFirmware *verified)
{
    if (LongOperationRunning)
        return;
    SetPollTimer(false);
    SettingsBuffer.clear();
    const bool linked = SerialPort != nullptr;
    if (linked) {
        QStringList captured;
        // a time-out has told the user and switched the poll timer on again; the link stays open
        if (CaptureSettings(FirmwareCapture(), captured) != TCaptureOutcome::Completed)
            return;
        // kept for the board's next identification, which sends them back followed by "SAVE"
        SettingsBuffer = captured;
    }
    {
        // Events run in the pauses: no file command or second update may
        // start then and mix in or empty the captured lines.
        const TLongOperation running(*this);
        if (linked) {
            CloseSerial();
            ProcessMessages();
            Delay(250);
            ProcessMessages();
            Delay(250);
            ProcessMessages();
        }
        // waited for however long it takes; its exit status says nothing about the board
        RunExternalUpdater({fileName}, verified);
        ProcessMessages();
        Delay(1500);
        ProcessMessages();
    }
    OpenSerial(Sender);
}
