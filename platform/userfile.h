#pragma once
// Opening a file the user chose. A FIFO blocks open() until a writer comes and
// a device such as /dev/zero never ends, so anything but a regular file is
// refused before a byte is read, and so is a file past the caller's bound.
#include <QFile>
#include <QString>

// Opens path for reading into file. Returns an empty text when it is open,
// otherwise the reason it was refused or failed (the file stays closed).
// maxSize < 0: no bound on the size.
QString OpenUserFile(QFile &file, const QString &path, qint64 maxSize = -1);
