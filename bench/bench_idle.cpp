// CPU the window's thread uses while it sits idle, polling an identified
// board, and after that board has been unplugged.
//   bench_idle [seconds per case, default 10]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "formharness.h"

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Share of one core the event loop of this thread takes over the time.
double IdleLoad(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double before = ThreadCpuMs();
    loop.exec();
    return (ThreadCpuMs() - before) / (seconds * 10.0);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;

    FormHarness h;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    h.Simulate();
    if (!h.StartIdentified()) {
        std::printf("bench_idle: the board was not identified\n");
        return 1;
    }
    h.Form().show();
    // the window's first paint is start-up work, not idle load
    IdleLoad(1);
    const double polling = IdleLoad(seconds);
    std::printf("idle CPU, polling an identified board (%d s): %.3f %% of a core (target < 0.5 %%)\n", seconds,
                polling);
    h.Board().HangUp();
    const double unplugged = IdleLoad(seconds);
    std::printf("idle CPU, after the board was unplugged (%d s): %.3f %% of a core (target < 0.5 %%)\n", seconds,
                unplugged);
    return 0;
}
