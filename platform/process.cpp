#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {
[[noreturn]] void Fail(const QString &path, int code)
{
    throw EOSError(QStringLiteral("Failed to execute \"%1\", error code: %2").arg(path).arg(code));
}

// Frees the spawn setup on every path.
struct TFileActions {
    posix_spawn_file_actions_t actions;
    TFileActions() { posix_spawn_file_actions_init(&actions); }
    ~TFileActions() { posix_spawn_file_actions_destroy(&actions); }
};
}  // namespace

int ExecuteProcess(const QString &path, const QStringList &arguments)
{
    // posix_spawn hands back the errno of the failed exec itself (2 for a
    // missing file, 13 for one that may not be run), which a process class
    // that only says "failed to start" cannot
    const QByteArray program = QFile::encodeName(path);
    QList<QByteArray> texts;
    for (const QString &argument : arguments)
        texts << QFile::encodeName(argument);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    TFileActions files;
    // the updater starts as from a shell: default signal handling, nothing blocked
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // nothing is ever written to it: an updater that reads its input must see its end at once
    int error = posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    if (error == 0)
        error = posix_spawn(&child, program.constData(), &files.actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        Fail(path, error);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            Fail(path, errno);
    }
    // A program that ended by a signal has still ended; only a failed start
    // and status 127 count as failures. 127 is how a missing interpreter or
    // program shows itself.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    if (code == 127)
        Fail(path, code);
    return code;
}

void Delay(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void ProcessMessages() { QCoreApplication::processEvents(); }
