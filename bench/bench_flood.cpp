// A board that streams short lines at full speed without a pause: the
// window's longest stall, the lines it logged, and what the log costs per line.
//   bench_flood [seconds, default 60]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "formharness.h"

namespace {

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

QByteArray Numbered(qint64 index) { return "L" + QByteArray::number(index).rightJustified(8, '0') + QByteArray(30, '.') + '\n'; }

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;

    FormHarness h;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    h.Simulate();
    if (!h.StartIdentified()) {
        std::printf("bench_flood: the board was not identified\n");
        return 1;
    }
    TForm1 &form = h.Form();
    // the log shown, as a user watching it would have it
    form.miDebugClick(form.miDebug);
    form.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const qint64 before = ResidentBytes();
    const qsizetype logBefore = form.Memo1->LineCount();
    qint64 longest = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
    probe.start(5);

    h.Board().StartStream(Numbered, seconds * 1000, 0, "S=424242\n");
    QEventLoop loop;
    QTimer check;
    QElapsedTimer caughtUp;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!h.Board().Streaming() && !caughtUp.isValid())
            caughtUp.start();
        if (form.labSerial->text() == QLatin1String("Serial No. 424242"))
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot((seconds + 60) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 sent = h.Board().EndStream();
    const bool done = form.labSerial->text() == QLatin1String("Serial No. 424242");

    const qint64 after = ResidentBytes();
    const qsizetype logged = form.Memo1->LineCount() - logBefore;
    std::printf("stream of 40-byte lines for %d s: %lld lines sent, %lld logged%s\n", seconds,
                static_cast<long long>(sent), static_cast<long long>(logged), done ? "" : " (the last line never came)");
    std::printf("longest event-loop stall: %lld ms (target < 250 ms)\n", static_cast<long long>(longest));
    std::printf("the line after the stream showed %lld ms after the stream ended (target < 15000 ms)\n",
                static_cast<long long>(caughtUp.isValid() ? caughtUp.elapsed() : -1));
    std::printf("log memory: %.1f bytes per line of 39 characters\n",
                logged > 0 ? double(after - before) / double(logged) : 0.0);
    std::printf("resident memory after the stream: %.1f MB (target < 200 MB)\n", after / 1e6);
    return done ? 0 : 1;
}
