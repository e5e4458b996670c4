// Bank files, settings files and the settings capture of the saber's colours.
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/userfile.h"

namespace {

const QString BankExtension = QStringLiteral(".ulvarindBank");
const QString SettingsExtension = QStringLiteral(".ulvarindSettings");
const QString BankTitle = QStringLiteral("Select an UlvarindBank File");
const QString BankFilter = QStringLiteral("Ulvarind Bank|*.ulvarindBank");
const QString SettingsTitle = QStringLiteral("Select an UlvarindSettings File");
const QString SettingsFilter = QStringLiteral("Ulvarind Settings|*.ulvarindSettings");
// Bounds a capture against a board that stays silent: about 41 s of 10 ms reads.
constexpr int MaxCapturePasses = 4096;
// A bank file is four short lines and a settings file a few dozen; anything
// past this was picked by mistake and is refused before it is read.
constexpr qint64 MaxFileBytes = 1024 * 1024;

Exception FileError(const char *what, const QString &path, const QString &reason)
{
    return Exception(QLatin1String(what) + QStringLiteral(" \"") + path + QStringLiteral("\": ") + reason);
}

// Lines may end in LF, CR LF or CR; a last line without an end counts; a
// UTF-8 byte-order mark is skipped. Bytes map one to one onto characters, as
// the saber's lines do, so a settings file replays exactly what was captured.
QStringList ReadLines(const QString &path)
{
    QFile file;
    const QString refused = OpenUserFile(file, path, MaxFileBytes);
    if (!refused.isEmpty())
        throw FileError("Unable to open file", path, refused);
    // A file can hold more than its size said (one that grew since, a /proc
    // file that says 0): one byte past the bound shows it.
    QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError("Unable to read file", path, file.errorString());
    if (bytes.size() > MaxFileBytes)
        throw FileError("Unable to read file", path, QStringLiteral("larger than %1 bytes").arg(MaxFileBytes));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines << QString::fromLatin1(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines << QString::fromLatin1(bytes.mid(start));
    return lines;
}

// One LF after every line, no byte-order mark. Written beside the old file and
// put in its place only when complete, so a failed write leaves the old one.
void WriteLines(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError("Unable to create file", path, file.errorString());
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + '\n';
    // commit() alone misses a buffered write that failed part-way, so the
    // buffer is flushed and checked first; the unfinished copy is discarded.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw FileError("Unable to write file", path, file.errorString());
}

TFileDialogSetup DialogSetup(const QString &title, const QString &filter)
{
    TFileDialogSetup setup;
    setup.Title = title;
    setup.Filter = filter;
    // set before every showing, so a dialog never starts where the last one ended
    setup.InitialDir = DocumentsFolder();
    return setup;
}

}  // namespace

TForm1::TLongOperation::TLongOperation(TForm1 &owner) : form(owner) { form.LongOperationRunning = true; }

TForm1::TLongOperation::~TLongOperation() { form.LongOperationRunning = false; }

QString TForm1::ChooseSavePath(const QString &title, const QString &filter, const QString &extension)
{
    TFileDialogSetup setup = DialogSetup(title, filter);
    setup.FileName = QStringLiteral("unnamed") + extension;
    // the dialog's own overwrite question then covers a bare name it completes
    setup.DefaultExt = extension.mid(1);
    setup.Options = ofOverwritePrompt | ofEnableSizing | ofDontAddToRecent;
    const QString chosen = Dialogs().ExecuteSave(setup);
    if (chosen.isEmpty())
        return {};
    if (chosen.endsWith(extension))
        return chosen;
    // A name with a dot comes back without the extension; the dialog never
    // asked about the name that will really be written.
    const QString target = chosen + extension;
    const QString question =
        QFileInfo(target).fileName() + QStringLiteral(" already exists.\rDo you want to replace it?");
    if (QFileInfo::exists(target) &&
        Dialogs().MessageDlg(title, question, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return {};
    return target;
}

QString TForm1::ChooseOpenPath(const QString &title, const QString &filter)
{
    TFileDialogSetup setup = DialogSetup(title, filter);
    setup.Options = ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
    return Dialogs().ExecuteOpen(setup);
}

// The bank and settings commands keep their lines in lists of their own: the
// settings buffer may hold a firmware update's capture that waits for the
// board's next identification, and it must survive them.

void TForm1::miSaveBankClick(QObject *)
{
    if (LongOperationRunning)
        return;
    const QString path = ChooseSavePath(BankTitle, BankFilter, BankExtension);
    if (path.isEmpty())
        return;
    // raw values whatever the display mode; the swing line also while its page is hidden
    WriteLines(path, {QStringLiteral("#filetype=Velorante Saber Bank"),
                      QStringLiteral("c=") + GetBank(TabMain)->ToCSV(),
                      QStringLiteral("f=") + GetBank(TabClash)->ToCSV(),
                      QStringLiteral("w=") + GetBank(TabSwing)->ToCSV()});
}

void TForm1::miLoadBankClick(QObject *)
{
    if (LongOperationRunning)
        return;
    const QString path = ChooseOpenPath(BankTitle, BankFilter);
    if (path.isEmpty())
        return;
    const QStringList lines = ReadLines(path);
    TLongOperation running(*this);
    const std::pair<const char *, QWidget *> prefixes[] = {{"c=", TabMain},  {"C=", TabMain},  {"f=", TabClash},
                                                           {"F=", TabClash}, {"w=", TabSwing}, {"W=", TabSwing}};
    for (const QString &line : lines) {
        for (const auto &[prefix, page] : prefixes) {
            if (line.startsWith(QLatin1String(prefix))) {
                // a bad colour text stops the load here; the lines before stay applied
                SetBank(page, *TRGBWColour::GetColour(line.mid(2)));
                break;
            }
        }
        ProcessMessages();
    }
}

void TForm1::miLoadAllClick(QObject *)
{
    if (LongOperationRunning)
        return;
    const QString path = ChooseOpenPath(SettingsTitle, SettingsFilter);
    if (path.isEmpty())
        return;
    const QStringList lines = ReadLines(path);
    TLongOperation running(*this);
    // Sent as the file holds them, with no reply awaited; the poll timer keeps
    // reading and sending between the lines.
    bool reachedBoard = true;
    for (const QString &line : lines) {
        // asked for every line: the events between the lines may close the link
        reachedBoard = reachedBoard && SerialPort && SerialPort->IsOpen();
        if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1Char('!')))
            Writeln(line);
        ProcessMessages();
    }
    if (lines.isEmpty())
        return;
    // Only a saber that got the whole file holds newer settings than a capture
    // waiting for its replay; lines that were only echoed must not cost it.
    if (reachedBoard)
        SettingsBuffer.clear();
    PushLn(QStringLiteral("B?"));
}

TForm1::TSettingsCapture TForm1::SaveAllCapture()
{
    TSettingsCapture parts;
    parts.WriteBankFirst = true;
    parts.Header = QStringLiteral("#filetype=Velorante Saber Settings");
    parts.Queries = {QStringLiteral("w?"), QStringLiteral("c?"), QStringLiteral("f?")};
    parts.Expected = 18;
    parts.ExpectedWithSwing = 26;
    parts.TimeoutLog = QStringLiteral("Save settings aborted.");
    parts.TimeoutText = QStringLiteral("Saving data from saber timed out,\r\rSave settings aborted.");
    return parts;
}

void TForm1::miSaveAllClick(QObject *)
{
    if (LongOperationRunning)
        return;
    const QString path = ChooseSavePath(SettingsTitle, SettingsFilter, SettingsExtension);
    if (path.isEmpty())
        return;
    QStringList lines;
    if (CaptureSettings(SaveAllCapture(), lines) == TCaptureOutcome::Completed)
        WriteLines(path, lines);
}

TForm1::TCaptureOutcome TForm1::CaptureSettings(const TSettingsCapture &parts, QStringList &into)
{
    if (LongOperationRunning)
        return TCaptureOutcome::Refused;
    TLongOperation running(*this);
    bool completed = false;
    {
        // Every reply from "B?" to the end is the capture's: no poll tick may
        // read one, even while commands are queued meanwhile.
        TPollPause pause(*this);
        if (parts.WriteBankFirst) {
            btnSendBanksClick(nullptr);
            for (int i = 0; i < 4; ++i) {
                ProcessMessages();
                GetReply();
            }
        }
        into.clear();
        // counted apart from `into`, which events running between the passes may reach
        QStringList captured;
        if (!parts.Header.isEmpty())
            captured << parts.Header;
        Writeln(QStringLiteral("B?"));
        for (const QString &query : parts.Queries)
            PushLn(query);
        const int expected = pageControl->TabVisible(TabSwing) ? parts.ExpectedWithSwing : parts.Expected;
        int pass = 0;
        while (captured.size() < expected && pass < MaxCapturePasses) {
            ProcessMessages();
            const QString line = GetReply();
            if (!line.isEmpty())
                captured << line;
            ++pass;
            Memo1->AppendLine(QStringLiteral("#%1/%2 : %3").arg(captured.size()).arg(expected).arg(pass));
            if (!CommandQueue.isEmpty())
                Writeln(CommandQueue.takeFirst());
        }
        // the last pass counts as too late even when it completed the count
        completed = pass < MaxCapturePasses;
        if (completed) {
            into = captured;
        } else {
            into.clear();
            Memo1->AppendLine(QStringLiteral("Saving data from saber timed out."));
            Memo1->AppendLine(parts.TimeoutLog);
            Dialogs().MessageDlg(QStringLiteral("Save Saber Settings"), parts.TimeoutText, TMsgDlgType::mtConfirmation,
                                 mbOK);
        }
    }
    if (completed && !parts.PollTimerOnWhenCompleted)
        SetPollTimer(false);
    return completed ? TCaptureOutcome::Completed : TCaptureOutcome::TimedOut;
}
