/*
 * Makes a fresh download file and remembers its device and inode, so CheckUnchanged can later tell
 * that the path still names that same file. It then reads the file's bytes through the descriptor
 * kept since creation, not by reopening the name.
 */
#include "platform/downloadfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/digest.h"
#include "platform/systemerror.h"

TDownloadFile::TDownloadFile(const QString &fileName) : path(fileName)
{
    const QByteArray name = QFile::encodeName(path);
    const qsizetype slash = name.lastIndexOf('/');
    // For "/tmp/a" the folder is "/tmp", for "/a" it is "/", and for "a" (no slash) it is ".".
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : name.left(slash);
    struct stat info {};
    // where others may write and the sticky bit does not stop them, they can put
    // their own file under this name after any check made here
    if (::stat(folder.constData(), &info) == 0 && (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX))
        throw EHTTPClient(QStringLiteral("Unsafe temporary folder \"%1\": others may replace its files")
                              .arg(QFile::decodeName(folder)));
    // The unlink errno is kept to explain a file that survives; a successful unlink is recorded as
    // ENOENT, which becomes EEXIST below if the name exists again.
    const int removed = ::unlink(name.constData()) == 0 ? ENOENT : errno;
    if (::lstat(name.constData(), &info) == 0)
        throw EHTTPClient(QStringLiteral("Unable to delete file \"%1\": %2")
                              .arg(path, SystemError(removed == ENOENT ? EEXIST : removed)));
    // Here lstat failed, and only ENOENT means the name is free.
    if (errno != ENOENT)
        throw EHTTPClient(QStringLiteral("Unable to delete file \"%1\": %2").arg(path, SystemError(errno)));
    // O_EXCL with O_NOFOLLOW fails if anything, a symbolic link included, took the name since the
    // check.
    handle = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0)
        throw EHTTPClient(QStringLiteral("Unable to create file \"%1\": %2").arg(path, SystemError(errno)));
    ::fstat(handle, &info);
    device = info.st_dev;
    inode = info.st_ino;
}

TDownloadFile::~TDownloadFile() { ::close(handle); }

void TDownloadFile::CheckUnchanged(const QString &sha256) const
{
    const QString changed = QStringLiteral("File \"%1\" was changed after its check").arg(path);
    struct stat named {};
    // A second hard link, another owner, or group or other write permission also counts as a
    // change.
    if (::lstat(QFile::encodeName(path).constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
        named.st_dev != device || named.st_ino != inode || named.st_nlink != 1 || named.st_uid != ::geteuid() ||
        (named.st_mode & (S_IWGRP | S_IWOTH)))
        throw EHTTPClient(changed);
    // the bytes of this very file, read through the handle kept since it was made
    const QString found = SHA256OfHandle(handle);
    if (found.isEmpty() || found != sha256)
        throw EHTTPClient(changed);
}
