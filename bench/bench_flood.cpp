// A board that streams lines at full speed without a pause, with the debug
// log shown and read the way a screen reader follows it: the window's longest
// stall, the lines it logged, what the log costs per line and in all, at the
// log's line cap and with lines of 64 KiB; a single line of 1 MiB; the view's
// own cost per line; and what Copy Debug Log of a full log adds at its peak.
// Each part runs in a process of its own, so that its memory figures are its own.
//   bench_flood [seconds per stream, default 60] [part 1-7, default all]
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "formharness.h"
#include "stallprobe.h"

namespace {

qint64 StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double ResidentMB() { return double(StatusKiB("VmRSS:")) * 1024 / 1e6; }
double PeakMB() { return double(StatusKiB("VmHWM:")) * 1024 / 1e6; }

// The peak resident size starts again from the present one.
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

QByteArray Numbered(qint64 index) { return "L" + QByteArray::number(index).rightJustified(8, '0') + QByteArray(30, '.') + '\n'; }

QByteArray Long(qint64 index)
{
    QByteArray line = "L" + QByteArray::number(index).rightJustified(8, '0');
    line += QByteArray(64 * 1024 - line.size(), '.');
    return line + '\n';
}

// What a screen reader does while it follows the log: on each change it asks
// the view how long its text is and reads the newest characters.
class Reader {
public:
    explicit Reader(QWidget *view)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, view] {
            QAccessibleInterface *log = QAccessible::queryAccessibleInterface(view);
            QAccessibleTextInterface *text = log ? log->textInterface() : nullptr;
            if (!text)
                return;
            const int count = text->characterCount();
            read += text->text(std::max(0, count - 200), count).size();
        });
        timer.start(50);
    }
    qint64 read = 0;

private:
    QTimer timer;
};

void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct StreamResult {
    qint64 sent = 0;
    qsizetype logged = 0;
    qint64 stall = 0;
    qint64 catchUpMs = -1;
    double peakMB = 0;
    double afterMB = 0;
    bool done = false;
};

StreamResult Stream(FormHarness &h, StallProbe &stalls, std::function<QByteArray(qint64)> make, int seconds,
                    const QByteArray &serial)
{
    TForm1 &form = h.Form();
    StreamResult result;
    const qsizetype before = form.Memo1->LineCount();
    const QString shown = QStringLiteral("Serial No. ") + QString::fromLatin1(serial);
    ResetPeak();
    stalls.Reset();
    h.Board().StartStream(std::move(make), seconds * 1000, 0, "S=" + serial + "\n");
    QEventLoop loop;
    QTimer check;
    QElapsedTimer caughtUp;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!h.Board().Streaming() && !caughtUp.isValid())
            caughtUp.start();
        if (form.labSerial->text() == shown)
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot((seconds + 60) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    result.sent = h.Board().EndStream();
    result.done = form.labSerial->text() == shown;
    result.stall = stalls.Longest();
    result.catchUpMs = caughtUp.isValid() ? caughtUp.elapsed() : -1;
    result.logged = form.Memo1->LineCount() - before;
    result.peakMB = PeakMB();
    result.afterMB = ResidentMB();
    return result;
}

void Print(const char *what, int seconds, const StreamResult &r, const TMemo &log)
{
    std::printf("%s for %d s: %lld lines sent%s\n", what, seconds, static_cast<long long>(r.sent),
                r.done ? "" : " (the last line never came)");
    std::printf("  longest event-loop stall: %lld ms (target < 250 ms)\n", static_cast<long long>(r.stall));
    std::printf("  the line after the stream showed %lld ms after the stream ended (target < 15000 ms)\n",
                static_cast<long long>(r.catchUpMs));
    std::printf("  resident memory: peak %.1f MB, after %.1f MB (target < 200 MB); the log holds %lld lines\n",
                r.peakMB, r.afterMB, static_cast<long long>(log.LineCount()));
}

}  // namespace

int main(int argc, char **argv)
{
    // each part's lines reach the parent as they are printed
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;
    const int part = argc > 2 ? QByteArray(argv[2]).toInt() : 0;
    if (part == 0) {
        int status = 0;
        for (int p = 1; p <= 7; ++p) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            child.start(QCoreApplication::applicationFilePath(), {QString::number(seconds), QString::number(p)});
            child.waitForFinished(-1);
            status |= child.exitCode();
        }
        return status;
    }

    FormHarness h;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    h.Simulate();
    if (!h.StartIdentified()) {
        std::printf("bench_flood: the board was not identified\n");
        return 1;
    }
    TForm1 &form = h.Form();
    TMemo &log = *form.Memo1;
    // the log shown, as a user watching it would have it, with its text events
    // sent as to a screen reader where the platform has an accessibility bridge
    QAccessible::setActive(true);
    form.miDebugClick(form.miDebug);
    form.show();
    Run(500);
    if (part == 1)
        std::printf("accessibility active: %s (without a bridge Qt sends no text events; the reader below reads the view)\n",
                QAccessible::isActive() ? "yes" : "no");
    Reader reader(&log);
    StallProbe stalls;
    bool ok = true;

    if (part == 1) {
        // short lines from an empty log
        const double base = ResidentMB();
        const qsizetype before = log.LineCount();
        StreamResult shortLines = Stream(h, stalls, Numbered, seconds, "424242");
        Print("stream of 40-byte lines", seconds, shortLines, log);
        std::printf("  log memory: %.1f bytes per line of 39 characters\n",
                    shortLines.logged > 0 ? (ResidentMB() - base) * 1e6 / double(log.LineCount() - before) : 0.0);
        ok = shortLines.done;
    } else if (part == 2) {
        // the view's own cost per line: passes of 200 lines, each shown before the next
        log.Clear();
        Run(100);
        const double start = ResidentMB();
        QElapsedTimer timer;
        timer.start();
        qint64 slowest = 0;
        const QString line = QStringLiteral("L00000000") + QString(30, QLatin1Char('.'));
        const int lines = 100000;
        for (int i = 0; i < lines; i += 200) {
            QElapsedTimer pass;
            pass.start();
            for (int j = 0; j < 200; ++j)
                log.AppendLine(line);
            QCoreApplication::processEvents();
            slowest = std::max(slowest, pass.elapsed());
        }
        std::printf("the view fed in passes of 200 lines: %.1f us per line, slowest pass %lld ms, %.1f bytes per line\n",
                    double(timer.nsecsElapsed()) / 1e3 / lines, static_cast<long long>(slowest),
                    (ResidentMB() - start) * 1e6 / lines);
    } else if (part == 3 || part == 7) {
        // Filled to a bound, the window resized, then the stream goes on: lines of
        // 39 characters reach the line cap; lines of 330, where the line cap and
        // the byte bound meet, are the most the view holds.
        const int length = part == 3 ? 39 : 330;
        const QString line = QStringLiteral("L00000000") + QString(length - 9, QLatin1Char('.'));
        for (qsizetype i = 0; i < TMemo::MaxLines + 10000; i += 200) {
            for (int j = 0; j < 200; ++j)
                log.AppendLine(line);
            QCoreApplication::processEvents();
        }
        QElapsedTimer resize;
        resize.start();
        form.resize(form.width() + 40, form.height());
        QCoreApplication::processEvents();
        std::printf("lines of %d characters: the log holds %lld; the window resized: %lld ms, resident %.1f MB\n", length,
                    static_cast<long long>(log.LineCount()), static_cast<long long>(resize.elapsed()), ResidentMB());
        StreamResult capped = Stream(h, stalls, Numbered, seconds, "434343");
        Print(part == 3 ? "stream of 40-byte lines at the 200,000-line cap" : "stream of 40-byte lines after 330-character lines",
              seconds, capped, log);
        ok = capped.done;
    } else if (part == 4) {
        // lines of 64 KiB, cut for the view, kept whole up to the byte bound
        log.Clear();
        Run(100);
        StreamResult longLines = Stream(h, stalls, Long, seconds, "444444");
        Print("stream of 64 KiB lines", seconds, longLines, log);
        ok = longLines.done;
    } else if (part == 5) {
        // one line of 1 MiB, then a short one
        ResetPeak();
        stalls.Reset();
        const QByteArray big(1024 * 1024, 'x');
        std::thread sender([&h, &big] { h.Board().Send(big + "\nS=454545\n"); });
        const bool read = h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 454545"); }, 30000);
        sender.join();
        std::printf("one line of 1 MiB: longest stall %lld ms (target < 250 ms)%s\n",
                    static_cast<long long>(stalls.Longest()), read ? "" : " (the next line never came)");
        ok = read;
    } else if (part == 6) {
        // Copy Debug Log of a full log: lines of 64 KiB up to the byte bound
        log.Clear();
        const QString line(64 * 1024 - 1, QLatin1Char('c'));
        for (int i = 0; i < 1100; ++i)
            log.AppendLine(line);
        Run(200);
        QGuiApplication::clipboard()->clear();
        Run(100);
        const double start = ResidentMB();
        ResetPeak();
        QElapsedTimer timer;
        timer.start();
        form.miCopyDebug->trigger();
        const qint64 ms = timer.elapsed();
        const double peak = PeakMB();
        const double textMB = double(QGuiApplication::clipboard()->text().size()) * 2 / 1e6;
        std::printf("Copy Debug Log of %lld lines, %.1f MB of UTF-16 text: %lld ms, peak +%.1f MB (target within 2x the "
                    "text), +%.1f MB after\n",
                    static_cast<long long>(log.LineCount()), textMB, static_cast<long long>(ms), peak - start,
                    ResidentMB() - start);
        // the same through the view: Select All, then Copy
        QGuiApplication::clipboard()->clear();
        Run(100);
        const double again = ResidentMB();
        ResetPeak();
        timer.start();
        log.selectAll();
        log.copy();
        std::printf("Select All and Copy in the log: %lld ms, peak +%.1f MB, +%.1f MB after\n",
                    static_cast<long long>(timer.elapsed()), PeakMB() - again, ResidentMB() - again);
    }
    return ok && reader.read > 0 ? 0 : 1;
}
