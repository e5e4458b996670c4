// The command queue's pace: the time between queued commands arriving at the
// board, one per poll tick.
//   bench_pace [commands, default 40]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "formharness.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int commands = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 40;

    FormHarness h;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    // a board that identifies itself and then answers nothing, so every tick
    // is only the queue's
    h.AttachBoard().Answer("V?", "V=1.9.16\n");
    TForm1 &form = h.Start();
    if (!h.WaitIdentified() || !h.Settle()) {
        std::printf("bench_pace: the board was not identified\n");
        return 1;
    }
    h.Board().ClearRecord();
    for (int i = 0; i < commands; ++i)
        form.PushLn(QStringLiteral("c0?"));
    // a real event loop, as the tool runs: the test helpers' waits handle
    // events only every 10 ms, which would show in the figures
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (h.Board().Count("c0?") == commands)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(commands * 300, &loop, &QEventLoop::quit);
    loop.exec();
    if (h.Board().Count("c0?") != commands) {
        std::printf("bench_pace: the queue did not drain\n");
        return 1;
    }

    const std::vector<FakeBoard::Received> lines = h.Board().Lines();
    std::vector<double> gaps;
    for (size_t i = 1; i < lines.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(lines[i].at - lines[i - 1].at).count());
    const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("queue pace over %zu gaps: mean %.1f ms, median %.1f ms, min %.1f ms, max %.1f ms "
                "(target 150 +/- 5 ms)\n",
                gaps.size(), mean, sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
