#pragma once
// The sound-file upload's pieces for tests: files of known bytes, a board
// scripted for the upload's handshake, the run as the button starts it, and
// the log lines and wire bytes a file's handshake gives.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "formharness.h"

extern const QByteArray Started;

// For an upload suite's initTestCase: closing a window does not end the run,
// the home folder is UploadHome(), and windows start at a short tick (what the
// suites check follows the start-up, at the designed tick).
void InitUploadSuite();
// The executable's own home folder, below which the upload dialog's first folder lies.
QString UploadHome();

// `size` pseudo-random bytes, the same for the same size, with a line end and
// a NUL among them.
QByteArray Content(qsizetype size);

// Writes the bytes to sounds/<name> in the harness's folder; its path.
QString MakeFile(FormHarness &h, const QString &name, const QByteArray &bytes);

// A board that knows the upload commands: fixed answers, and the file's bytes
// taken as data once its reply has come back.
void AnswerUpload(FakeBoard &board, const QByteArray &name, qsizetype size, const QByteArray &freeReply = "FREE=100000",
                  const QByteArray &writeReply = Started);

// The disabled button's handler, run as its click would run it.
void RunUpload(FormHarness &h, const std::optional<QStringList> &files);

// The log lines of a file's handshake, up to the echo of its write request.
QStringList Announcement(const QString &path, const QString &name, const QString &freeSpace, qsizetype size);

// The bytes on the wire of a file's handshake, up to the reply sent back.
QByteArray Handshake(const QByteArray &name, qsizetype size, const QByteArray &reply = Started);
