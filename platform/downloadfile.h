#pragma once
// A file in a folder others may share, made new for a download and held open,
// so the bytes finally used can be checked to be the ones that were verified.
#include <QString>
#include <sys/types.h>

#include "platform/http.h"

class TDownloadFile {
public:
    // Deletes any file of that name, checks it is gone, then creates the file
    // exclusively, mode 0600, without following a symbolic link. Raises
    // EHTTPClient, naming the cause, when any of it fails, and when the folder
    // may be written by others without the sticky bit that keeps them from
    // replacing the file.
    explicit TDownloadFile(const QString &path);
    ~TDownloadFile();
    TDownloadFile(const TDownloadFile &) = delete;
    TDownloadFile &operator=(const TDownloadFile &) = delete;

    const QString &Path() const { return path; }
    // Raises EHTTPClient unless the path still names this very file, nobody
    // else may write it, and its bytes have the SHA-256 digest text given.
    void CheckUnchanged(const QString &sha256) const;

private:
    QString path;
    int handle = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
