// The saber line protocol's framing: send now, queue, read one reply, poll tick.
#include <QTimer>

#include "mainwindow/form1.h"

bool TForm1::Writeln(const QString &line) { return Writeln(line, true); }

bool TForm1::Writeln(const QString &line, bool echo)
{
    if (echo)
        Memo1->AppendLine(QStringLiteral(">> ") + line);
    // a link that takes nothing within 10 ms drops the line unsaid
    if (!SerialPort || !SerialPort->CanWrite(10))
        return false;
    if (SerialPort->SendString(line.toLatin1() + '\n'))
        return true;
    // Part of it may have gone out, and the board takes that as the start of
    // its next command: the log must not read as if it all went.
    const QString which = echo ? QStringLiteral("the line above") : QStringLiteral("a line the log does not show");
    QString why;
    if (SerialPort->WriteStalled())
        why = QStringLiteral("The saber took no data for %1 s").arg(SerialPort->WriteStallLimit() / 1000.0);
    else if (!SerialPort->IsOpen())
        why = QStringLiteral("The link to the saber was lost (%1)").arg(SerialPort->LastErrorDesc());
    else
        why = QStringLiteral("Writing to the saber failed (%1)").arg(SerialPort->LastErrorDesc());
    Memo1->AppendLine(why + QStringLiteral(": ") + which + QStringLiteral(" was not sent whole."));
    // The protocol has no command that drops a half line, and whatever is
    // sent to clear it becomes its tail: only a restarted board forgets it.
    Memo1->AppendLine(QStringLiteral("The saber may still hold the part of that line that went out and would take it "
                                     "as the start of its next command: ") +
                      SwitchOffAndOn() + QLatin1Char('.'));
    // Whatever went next on this connection would be read as the rest of
    // the cut line: the link ends here, as an unplugged board's does.
    SerialPort->CloseAsHungUp(why);
    if (SerialPort->TakeHangUp())
        HungUp();
    return false;
}

QString TForm1::SwitchOffAndOn() { return QStringLiteral("switch the saber off and on before connecting again"); }

void TForm1::PushLn(const QString &line)
{
    if (!SerialPort)
        return;
    // a queue that has emptied since it was last full logs its next drop again
    if (CommandQueue.isEmpty())
        queueFullLogged = false;
    if (CommandQueue.size() >= MaxQueuedCommands) {
        if (!queueFullLogged)
            Memo1->AppendLine(QStringLiteral("Command queue full at %1 commands: \"%2\" is dropped, and so is every "
                                             "command queued until it has room.")
                                  .arg(MaxQueuedCommands)
                                  .arg(line));
        queueFullLogged = true;
        return;
    }
    CommandQueue.append(line);
    SetPollTimer(true);
}

QString TForm1::GetReply() { return GetReply(QDeadlineTimer(QDeadlineTimer::Forever)); }

QString TForm1::GetReply(const QDeadlineTimer &until)
{
    if (!SerialPort)
        return {};
    const QString line = QString::fromLatin1(SerialPort->RecvTerminated(10, '\n', until));
    // the skipped tail came before this line
    if (const qint64 skipped = SerialPort->TakeSkipped())
        Memo1->AppendLine(QStringLiteral("Skipped %1 bytes of an overlong line from the saber.").arg(skipped));
    if (!line.isEmpty())
        Memo1->AppendLine(line);
    return line;
}

void TForm1::TimerRXTimer(QObject *)
{
    if (!SerialPort)
        return;
    if (SerialPort->TakeHangUp()) {
        HungUp();
        return;
    }
    if (SerialPort->CanReadEx(1)) {
        TPollPause pause(*this);
        RxData();
    }
    if (!CommandQueue.isEmpty())
        Writeln(CommandQueue.takeFirst());
}

void TForm1::SetPollTimer(bool on)
{
    if (!on) {
        TimerRX->stop();
        return;
    }
    // a pass or a capture switches it on itself when it ends
    if (pollPauses > 0 || TimerRX->isActive())
        return;
    TimerRX->start();
}

TForm1::TPollPause::TPollPause(TForm1 &owner) : form(owner)
{
    form.TimerRX->stop();
    ++form.pollPauses;
}

TForm1::TPollPause::~TPollPause()
{
    if (--form.pollPauses == 0 && !form.destroyed && !form.TimerRX->isActive())
        form.TimerRX->start();
}
