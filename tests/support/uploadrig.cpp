/*
 * Support for upload tests: a shared temporary home, repeatable file contents, files under the
 * harness folder, board answers for the upload handshake, and the log lines and board input an
 * upload is expected to produce. InitUploadSuite sets HOME and the start poll tick, so it has to
 * run before any window starts.
 */
#include "uploadrig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

const QByteArray Started = "OK, Write Started";

void InitUploadSuite()
{
    QApplication::setQuitOnLastWindowClosed(false);
    qputenv("HOME", UploadHome().toLocal8Bit());
    FormHarness::SetStartPollInterval(FormHarness::FastPollMs);
}

QString UploadHome()
{
    // Function-static, so every test in the process shares one home, removed at exit.
    static const QTemporaryDir home;
    return home.path();
}

QByteArray Content(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size gives the same bytes for the same size, so a failed comparison
    // repeats.
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char &b : bytes)
        b = static_cast<char>(generator.bounded(256));
    // line ends and NULs must pass as plain bytes
    if (size > 2) {
        bytes[0] = '\n';
        // Example: size 10 puts a line end at index 0 and a NUL at index 5; sizes up to 2 stay
        // fully random.
        bytes[size / 2] = '\0';
    }
    return bytes;
}

QString MakeFile(FormHarness &h, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(h.Folder() + QStringLiteral("/sounds"));
    const QString path = h.Folder() + QStringLiteral("/sounds/") + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A null freeReply or writeReply leaves that command unanswered, while an empty one still answers
// with a bare line end. Only a write reply that starts with "OK, Write " makes the board expect
// size bytes of data.
void AnswerUpload(FakeBoard &board, const QByteArray &name, qsizetype size, const QByteArray &freeReply,
                  const QByteArray &writeReply)
{
    board.Answer("WR?", "OK, Write Ready\n");
    if (!freeReply.isNull())
        board.Answer("FREE?", freeReply + "\n");
    const QByteArray request = "WR=" + name + "," + QByteArray::number(size);
    if (!writeReply.isNull())
        board.Answer(request, writeReply + "\n");
    if (writeReply.startsWith("OK, Write "))
        board.ExpectData(writeReply, size);
}

void RunUpload(FormHarness &h, const std::optional<QStringList> &files)
{
    // The list is queued for OpenFiles before the click; nullopt scripts a cancelled dialog.
    h.dialogs.FileLists << files;
    emit h.Form().btnUpload->clicked();
}

QStringList Announcement(const QString &path, const QString &name, const QString &freeSpace, qsizetype size)
{
    QStringList lines{QString(), QStringLiteral(">> WR?"), QStringLiteral("OK, Write Ready"),
                      QStringLiteral("Saber Ready to Write to Serial Flash"), QString(), QStringLiteral(">> FREE?"),
                      QStringLiteral("Sending: ") + path + QStringLiteral(" to saber"),
                      QStringLiteral("as Serial Flash Name: ") + name};
    // An empty freeSpace leaves the space line out.
    if (!freeSpace.isEmpty())
        lines << QStringLiteral("Space on Saber: ") + freeSpace;
    lines << QStringLiteral("Filesize: ") + QString::number(size)
          << QStringLiteral(">> WR=") + name + QLatin1Char(',') + QString::number(size) + QLatin1Char('\n');
    return lines;
}

// Example: name a.wav, size 3 and reply X give "WR?\nFREE?\nWR=a.wav,3\n\nX\n".
QByteArray Handshake(const QByteArray &name, qsizetype size, const QByteArray &reply)
{
    return "WR?\nFREE?\nWR=" + name + "," + QByteArray::number(size) + "\n\n" + reply + "\n";
}
