#pragma once
// The file commands' window: a home folder of its own with a Documents
// folder in it, a board that answers a capture's whole-saber queries, and the
// files the tests write and read back.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "formharness.h"

using Lines = QList<QByteArray>;

// settings buffer lines waiting for their replay at the next identification
extern const QStringList Pending;

// A window whose home folder is the harness's own, with a Documents folder in it.
class FilesHarness : public FormHarness {
public:
    FilesHarness();
    ~FilesHarness();
    QString Documents() const { return Folder() + QStringLiteral("/Documents/"); }
    QString Path(const QString &name) const { return Documents() + name; }

    // No port in the device folder: the window starts without a link.
    TForm1 &StartUnlinked();

    // A simulated board that also answers the whole-saber queries "c?", "f?"
    // and "w?" (either case) with one line per bank, and "w?" only when asked to.
    // Null when the board did not identify itself, so the row fails.
    TForm1 *StartCapturing();

    static QByteArray WholeSaber(SimulatedBoard &sim, const QByteArray &line);
};

// The file's bytes, "<missing>" when it cannot be read.
QByteArray Contents(const QString &path);
// Writes the file or ends the test executable.
void Put(const QString &path, const QByteArray &bytes);
// Every regular file the folder holds, so a test can see that no half-written copy stayed.
QStringList FilesIn(const QString &folder);

// A capture's progress lines "#<lines>/<expected> : <pass>" among the log's.
QStringList ProgressLines(const QStringList &log);
// The passes' progress lines count up from pass 1, one per pass, against `expected`.
bool PassesCountUp(const QStringList &progress, int expected);
