// The Sounds page's file commands: upload sound files into the board's serial
// flash, and erase every file stored there.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "mainwindow/form1.h"
#include "platform/convert.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/serial.h"
#include "platform/userfile.h"

namespace {

constexpr qint64 ProgressEvery = 4096;  // a progress line once more than this many bytes went out
constexpr qint64 SizeLimit = qint64(1) << 31;  // sizes and counters the board speaks are 32-bit signed

// The board stores the name as sent; a control character (a line feed above
// all) would end the write request early and the rest would reach the board
// as a command of its own. Commands go out as Latin-1, so a name it cannot
// spell would reach the flash as "?"s and overwrite another file so named.
bool StorableName(const QString &name)
{
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control)
            return false;
    }
    return QString::fromLatin1(name.toLatin1()) == name;
}

// A stopped run names the files it left out, the first few of many.
constexpr qsizetype NamedLeftOut = 5;

QString NotUploadedLine(const QStringList &files)
{
    QString line = QStringLiteral("Not uploaded: ") + files.mid(0, NamedLeftOut).join(QStringLiteral(", "));
    if (files.size() > NamedLeftOut)
        line += QStringLiteral(" and ") + QString::number(files.size() - NamedLeftOut) + QStringLiteral(" more");
    return line + QLatin1Char('.');
}

QString ZeroBytes(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" zero byte") : QStringLiteral(" zero bytes"));
}

QString TwoDigits(qint64 value)
{
    return (value < 10 ? QStringLiteral("0") : QString()) + QString::number(value);
}

}  // namespace

QString TForm1::ProgressLine(qint64 size, qint64 remaining, qint64 elapsedMs)
{
    const qint64 est = (remaining * elapsedMs) / ((size - remaining) * 1000);
    const qint64 rest = est % 3600;
    return QStringLiteral("Remaining, Bytes: ") + QString::number(remaining) + QStringLiteral(", ") +
           QStringLiteral("Time ") + QString::number(est / 3600) + QLatin1Char(':') +
           (rest < 600 ? QStringLiteral("0") : QString()) + QString::number(rest / 60) + QLatin1Char(':') +
           TwoDigits(rest % 60) + QStringLiteral("  ");
}

void TForm1::ShowLogIfHidden()
{
    if (miDebug->isChecked())
        return;
    miDebug->setChecked(true);
    Memo1->setVisible(true);
    miSendCommand->setVisible(true);
    miExtraDebugInfo->setVisible(true);
    miClearLog->setVisible(true);
    Memo1->CaretToEnd();
}

QString TForm1::UploadReply(int timeoutMs)
{
    if (!SerialPort)
        return {};
    return QString::fromLatin1(SerialPort->RecvTerminated(timeoutMs, '\n'));
}

void TForm1::btnUploadClick(QObject *)
{
    // a capture or a settings load in progress owns the link
    if (LongOperationRunning)
        return;
    // the shared open dialog keeps these for its later uses
    OpenDialogOptions |= ofAllowMultiSelect | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
    const QString folder =
        LastUploadDir.isEmpty() ? DocumentsFolder() : LastUploadDir;
    TFileDialogSetup setup;
    setup.Title = QStringLiteral("Select one or more RAW sound files");
    setup.Filter = QStringLiteral("Any file|*.*");
    setup.InitialDir = folder;
    setup.Options = OpenDialogOptions;
    const QStringList files = Dialogs().ExecuteOpenFiles(setup);
    if (files.isEmpty()) {
        Dialogs().ShowMessage(QStringLiteral("File upload cancelled"));
        return;
    }
    ShowLogIfHidden();
    CommandQueue.clear();
    SetPollTimer(false);
    // A failure part-way ends the run with the poll timer on and nothing queued.
    struct TimerBackOn {
        TForm1 &form;
        ~TimerBackOn() { form.SetPollTimer(true); }
    } timerBackOn{*this};

    TFileEnd end = TFileEnd::GoOn;
    qsizetype next = 0;  // the first file not yet offered to the board
    try {
        while (next < files.size() && end == TFileEnd::GoOn) {
            // the board needs time to finish storing the previous file
            if (next > 0)
                QThread::msleep(1500);
            end = SendFile(files.at(next));
            ++next;
        }
    } catch (...) {
        // the file that failed before its bytes went out is left out too
        if (const QStringList left = files.mid(next); !left.isEmpty())
            Memo1->AppendLine(NotUploadedLine(left));
        throw;
    }
    if (const QStringList left = files.mid(next); end != TFileEnd::GoOn && !left.isEmpty())
        Memo1->AppendLine(NotUploadedLine(left));
    LastUploadDir = QFileInfo(files.first()).path() + QLatin1Char('/');
    SetPollTimer(true);
    // a stop can mean the board was unplugged: a closed port gets no listing
    if (end == TFileEnd::GoOn || (end == TFileEnd::Stop && SerialPort && SerialPort->IsOpen()))
        PushLn(QStringLiteral("LIST?"));
}

TForm1::TFileEnd TForm1::SendFile(const QString &path)
{
    Memo1->AppendLine(QString());
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        Memo1->AppendLine(QStringLiteral("File ") + path + QStringLiteral(" not found."));
        return TFileEnd::GoOn;
    }
    const QString flashName = info.fileName();
    if (!StorableName(flashName)) {
        Memo1->AppendLine(QStringLiteral("File ") + path + QStringLiteral(" has a name the saber cannot store."));
        return TFileEnd::GoOn;
    }
    if (info.size() >= SizeLimit) {
        Memo1->AppendLine(QStringLiteral("File ") + path + QStringLiteral(" is too large."));
        return TFileEnd::GoOn;
    }
    // A FIFO would block the open and a device such as /dev/zero never ends:
    // they are refused before the board hears of them. A regular file that
    // cannot be opened fails where the handshake opens it.
    QFile file;
    const QString openError = OpenUserFile(file, path);
    if (!openError.isEmpty() && !info.isFile()) {
        Memo1->AppendLine(QStringLiteral("File ") + path + QStringLiteral(" is not a regular file."));
        return TFileEnd::GoOn;
    }

    // The handshake's lines must not meet the reply dispatcher or queued commands.
    struct TimerRestore {
        TForm1 &form;
        bool wasOn;
        ~TimerRestore() { form.SetPollTimer(wasOn); }
    } timerRestore{*this, TimerRX->isActive()};
    SetPollTimer(false);
    CommandQueue.clear();

    // A handshake line cut part-way has ended the link, as the board would
    // read the rest of the run as that line's tail, and Writeln has told how
    // to bring the board back; a stop for a line dropped whole tells it here.
    const int generation = linkGeneration;
    auto handshakeStop = [&](bool advise) {
        Memo1->AppendLine(QStringLiteral("Upload of ") + path +
                          QStringLiteral(" stopped before its bytes: the saber did not take a line of the handshake "
                                         "whole") +
                          (advise ? QStringLiteral("; ") + SwitchOffAndOn() : QString()) + QLatin1Char('.'));
        return TFileEnd::StopUnlisted;
    };
    auto handshakeCut = [&] { return generation != linkGeneration; };

    Writeln(QStringLiteral("WR?"));
    if (handshakeCut())
        return handshakeStop(false);
    const QString ready = UploadReply(500);
    if (ready != QLatin1String("OK, Write Ready")) {
        Memo1->AppendLine(QStringLiteral("Saber Not Ready to Write File, aborting."));
        return TFileEnd::GoOn;
    }
    Memo1->AppendLine(ready);
    Memo1->AppendLine(QStringLiteral("Saber Ready to Write to Serial Flash"));
    Memo1->AppendLine(QString());

    if (!openError.isEmpty())
        throw Exception(openError);
    const qint64 size = file.size();
    if (size >= SizeLimit) {  // grew since it was chosen
        Memo1->AppendLine(QStringLiteral("File ") + path + QStringLiteral(" is too large."));
        return TFileEnd::GoOn;
    }
    qint64 freeSpace = -1;

    Writeln(QStringLiteral("FREE?"));
    if (handshakeCut())
        return handshakeStop(false);
    const QString freeReply = UploadReply(500);
    if (freeReply.startsWith(QLatin1String("FREE="))) {
        freeSpace = StrToInt(freeReply.mid(5));
        if (freeSpace < size) {
            Memo1->AppendLine(QStringLiteral("Space on Saber: ") + QString::number(freeSpace));
            Memo1->AppendLine(QStringLiteral("Filesize: ") + QString::number(size));
            Memo1->AppendLine(QString());
            Memo1->AppendLine(QStringLiteral("ERROR."));
            Memo1->AppendLine(QStringLiteral("Insufficient Space on saber, ERASE-ALL and re-upload all files."));
            Memo1->AppendLine(QString());
            return TFileEnd::GoOn;
        }
    }

    Memo1->AppendLine(QStringLiteral("Sending: ") + path + QStringLiteral(" to saber"));
    Memo1->AppendLine(QStringLiteral("as Serial Flash Name: ") + flashName);
    if (freeSpace > 0)
        Memo1->AppendLine(QStringLiteral("Space on Saber: ") + QString::number(freeSpace));
    Memo1->AppendLine(QStringLiteral("Filesize: ") + QString::number(size));

    QElapsedTimer started;
    started.start();
    qint64 remaining = size;
    qint64 lastReported = size;
    // the board expects a second line end after the size
    Writeln(QStringLiteral("WR=") + flashName + QLatin1Char(',') + QString::number(size) + QLatin1Char('\n'));
    if (handshakeCut())
        return handshakeStop(false);
    const QString accepted = UploadReply(2500);
    // the board waits for its own reply back before it takes the bytes
    const bool repliedWhole = Writeln(accepted);
    if (handshakeCut())
        return handshakeStop(false);
    if (!accepted.startsWith(QLatin1String("OK, Write ")))
        return TFileEnd::GoOn;
    // Dropped whole, the reply leaves the board waiting for it: it would
    // read the file's bytes as commands.
    if (!repliedWhole)
        return handshakeStop(true);

    // The board takes exactly the announced bytes: fewer leave it waiting, and
    // whatever is sent next would be stored as the file's tail.
    bool stalled = false;  // the link was closed on a board that took no more
    // `sent` counts the file's own bytes; the reason names every cause in order.
    auto stop = [&](qint64 sent, QString reason) {
        // the board takes whatever comes next as the file's tail
        if (stalled)
            reason += QStringLiteral("; ") + SwitchOffAndOn();
        Memo1->AppendLine(QStringLiteral("Upload of ") + path + QStringLiteral(" stopped after ") +
                          QString::number(sent) + QStringLiteral(" of ") + QString::number(size) +
                          QStringLiteral(" bytes: ") + reason + QLatin1Char('.'));
        return TFileEnd::Stop;
    };
    // Empty when every byte went out, else why the link took no more.
    auto send = [&](const char *bytes, qint64 count) -> QString {
        for (qint64 i = 0; i < count; ++i) {
            if (!SerialPort || !SerialPort->SendByte(static_cast<uint8_t>(bytes[i]))) {
                if (!SerialPort || !SerialPort->IsOpen())
                    return QStringLiteral("the link to the saber was lost");
                // The board may take the rest later and store whatever comes
                // next as the file's tail: the link is closed so nothing does.
                const QString reason = QStringLiteral("the saber took no data for ") +
                                       QString::number(SerialPort->WriteStallLimit() / 1000.0) + QStringLiteral(" s");
                SerialPort->CloseAsHungUp(reason);
                stalled = true;
                return reason;
            }
            --remaining;
            if (lastReported - remaining > ProgressEvery) {
                Memo1->SetLine(Memo1->LineCount() - 1, ProgressLine(size, remaining, started.elapsed()));
                lastReported = remaining;
            }
        }
        return {};
    };
    char chunk[64 * 1024];
    QString unreadable;  // why a read failed, when one did
    bool readFailed = false;
    while (remaining > 0) {
        // a file that grew since it was announced sends only the announced bytes
        const qint64 got = ReadUserFile(file, chunk, std::min<qint64>(sizeof chunk, remaining), unreadable);
        readFailed = got < 0;
        if (got <= 0)
            break;
        if (const QString failed = send(chunk, got); !failed.isEmpty())
            return stop(size - remaining, failed);
    }
    if (remaining == 0)
        return TFileEnd::GoOn;

    // The file ended early or could not be read on: zero bytes make up the
    // announced size, so the board's write ends where it expects and it
    // listens for commands again.
    const qint64 given = size - remaining;
    const qint64 zeros = remaining;
    const QString cause = readFailed ? QStringLiteral("the file could not be read (") + unreadable + QStringLiteral(")")
                                     : QStringLiteral("the file ended before its announced size");
    std::fill(std::begin(chunk), std::end(chunk), '\0');
    while (remaining > 0) {
        if (const QString failed = send(chunk, std::min<qint64>(sizeof chunk, remaining)); !failed.isEmpty())
            return stop(given, cause + QStringLiteral("; ") + failed + QStringLiteral(" after ") +
                                   QString::number(zeros - remaining) + QStringLiteral(" of the ") + ZeroBytes(zeros));
    }
    return stop(given, cause + QStringLiteral("; the rest was sent as ") + ZeroBytes(zeros));
}

void TForm1::btnDeleteFilesClick(QObject *)
{
    if (Dialogs().MessageDlg(QStringLiteral("DELETE"),
                             QStringLiteral("Do you wish to Delete ALL the files on the saber?\n\nThis will take a "
                                            "few minutes and cannot be undone."),
                             TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    ShowLogIfHidden();
    ClearSoundLists();
    FormResize(this);
    if (Dialogs().MessageDlg(QStringLiteral("SERIOUSLY"),
                             QStringLiteral("This will Delete ALL the files on the saber?\n\nYou will have to "
                                            "re-upload every Sound File.\n\nDelete them all?"),
                             TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        Writeln(QStringLiteral("ERASE=ALL"));
    else
        PushLn(QStringLiteral("LIST?"));
}
