/*
 * Opens a user-named file for reading only when it is a regular file within a size limit. Both the
 * type and the size are checked on the descriptor that was actually opened, and that same
 * descriptor is then handed to the QFile. An empty string means success; anything else is the
 * reason for failure. Reads go through a replaceable function.
 */
#include "platform/userfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/systemerror.h"

namespace {
std::function<qint64(QFile &, char *, qint64, QString &)> reader;
}  // namespace

QString OpenUserFile(QFile &file, const QString &path, qint64 maxSize)
{
    // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; the type is
    // then read from the very descriptor, so nothing can be swapped in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return SystemError(error);
    }
    // Refuses FIFOs, directories and devices before any read is made.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("not a regular file");
    }
    // A negative maxSize means there is no size limit.
    if (maxSize >= 0 && st.st_size > maxSize) {
        ::close(fd);
        return QStringLiteral("larger than ") + QString::number(maxSize) + QStringLiteral(" bytes");
    }
    // Non-blocking mode is cleared so that later reads wait for data as they would on a plain
    // file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return SystemError(error);
    }
    // On success the QFile owns the descriptor and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return QString();
}

qint64 ReadUserFile(QFile &file, char *into, qint64 most, QString &error)
{
    // The replacement takes over completely and must fill in error itself.
    if (reader)
        return reader(file, into, most, error);
    const qint64 got = file.read(into, most);
    // A negative count signals failure, while 0 means end of file.
    if (got < 0)
        error = file.errorString();
    return got;
}

void SetUserFileReader(std::function<qint64(QFile &, char *, qint64, QString &)> replacement)
{
    reader = std::move(replacement);
}
