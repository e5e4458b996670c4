/*
 * Sets up the file tests' window and the helpers their checks use. The constructor points the home
 * folder at the harness folder and creates its Documents folder, and the destructor clears the
 * home folder again. Both start methods clear the recorded dialog calls, so a test sees only the
 * boxes it causes. StartCapturing swaps the simulated board's responder for one that also answers
 * whole-saber queries. The free functions read, write and list test files, and pick out and check
 * a capture's progress lines.
 */
#include "filesharness.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/paths.h"
#include "wholesaber.h"

const QStringList Pending = {QStringLiteral("c0=1,2,3,4"), QStringLiteral("B=0")};

FilesHarness::FilesHarness()
{
    SetHomeFolder(Folder());
    QDir().mkpath(Documents());
}

FilesHarness::~FilesHarness() { SetHomeFolder({}); }

TForm1 &FilesHarness::StartUnlinked()
{
    TForm1 &form = Start();
    dialogs.Calls.clear();
    return form;
}

TForm1 *FilesHarness::StartCapturing()
{
    SimulatedBoard &sim = Simulate();
    // This replaces the responder that Simulate set, keeping the same simulated state behind the
    // new answers.
    Board().SetResponder([&sim](const QByteArray &line) { return WholeSaber(sim, line); });
    if (!StartIdentified())
        return nullptr;
    dialogs.Calls.clear();
    return &Form();
}

QByteArray FilesHarness::WholeSaber(SimulatedBoard &sim, const QByteArray &line) { return WholeSaberReply(sim, line); }

QByteArray Contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void Put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
}

QStringList FilesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

QStringList ProgressLines(const QStringList &log)
{
    static const QRegularExpression progress(QStringLiteral("^#\\d+/\\d+ : \\d+$"));
    QStringList found;
    for (const QString &line : log) {
        if (progress.match(line).hasMatch())
            found << line;
    }
    return found;
}

bool PassesCountUp(const QStringList &progress, int expected)
{
    for (qsizetype i = 0; i < progress.size(); ++i) {
        // Line i must end with pass i + 1. For example, with expected 17 the second line must end
        // in "/17 : 2".
        if (!progress.at(i).endsWith(QStringLiteral("/%1 : %2").arg(expected).arg(i + 1)))
            return false;
    }
    // An empty list fails, so a capture that logged no progress at all does not pass.
    return !progress.isEmpty();
}
