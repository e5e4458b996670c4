#pragma once
// Opening and reading a file the user chose. A FIFO blocks open() until a
// writer comes and a device such as /dev/zero never ends, so anything but a
// regular file is refused before a byte is read, and so is a file past the
// caller's bound.
#include <QFile>
#include <QString>
#include <functional>

// Opens path for reading into file. Returns an empty text when it is open,
// otherwise the reason it was refused or failed (the file stays closed).
// maxSize < 0: no bound on the size.
QString OpenUserFile(QFile &file, const QString &path, qint64 maxSize = -1);

// Reads at most `most` bytes of the open file into `into`: the count read, 0
// at the file's end, -1 when the read failed, `error` then saying why.
qint64 ReadUserFile(QFile &file, char *into, qint64 most, QString &error);
// Installs a reader in place of the file's own, as tests make a disk fail
// part-way; an empty function puts the real one back.
void SetUserFileReader(std::function<qint64(QFile &file, char *into, qint64 most, QString &error)> reader);
