#include "platform/process.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <thread>

namespace {
[[noreturn]] void Fail(const QString &path, int code)
{
    throw EOSError(QStringLiteral("Failed to execute \"%1\", error code: %2").arg(path).arg(code).toStdString());
}
}  // namespace

int ExecuteProcess(const QString &path, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        Fail(path, static_cast<int>(process.error()));
    process.waitForFinished(-1);
    // A program that ended by a signal has still ended; only a failed start
    // and status 127 count as failures.
    const int status = process.exitCode();
    // 127 is how a missing interpreter or program shows itself
    if (status == 127)
        Fail(path, status);
    return status;
}

void Delay(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void ProcessMessages() { QCoreApplication::processEvents(); }
