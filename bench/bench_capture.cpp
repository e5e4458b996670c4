// Save All's settings capture against a board that answers at once: the time
// from the command to the written file, and the passes it took, with the
// swing page hidden (18 lines) and shown (26 lines).
//   bench_capture [runs per case, default 20]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "formharness.h"
#include "platform/paths.h"
#include "wholesaber.h"

namespace {

struct Figures {
    std::vector<double> ms;
    std::vector<int> passes;
};

template <class T>
void Print(const char *what, std::vector<T> values, const char *unit)
{
    std::sort(values.begin(), values.end());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    std::printf("  %s: mean %.1f%s, median %.1f%s, min %.1f%s, max %.1f%s\n", what, mean, unit,
                double(values[values.size() / 2]), unit, double(values.front()), unit, double(values.back()), unit);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A non-numeric or zero argument gives 1 run, since toInt returns 0 and the result is clamped
    // up to 1, so Print never sees an empty vector.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;

    FormHarness h;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    SetHomeFolder(h.Folder());
    SimulatedBoard &simulated = h.Simulate();
    // Every line the form sends is answered at once by WholeSaberReply against the simulated
    // board, so the times measure the tool and not a link delay.
    h.Board().SetResponder([&simulated](const QByteArray &line) { return WholeSaberReply(simulated, line); });
    if (!h.StartIdentified()) {
        std::printf("bench_capture: the board was not identified\n");
        return 1;
    }
    TForm1 &form = h.Form();
    const QString path = h.Folder() + QStringLiteral("/saber.ulvarindSettings");
    // Matches whole log lines shaped like "#3/18 : 120"; counting them in one run's log gives that
    // run's passes.
    static const QRegularExpression progress(QStringLiteral("^#\\d+/\\d+ : \\d+$"));

    for (const bool swing : {false, true}) {
        // Hiding the swing page shortens the capture from 26 lines to 18, and that count is what
        // each written file is checked against.
        form.pageControl->SetTabVisible(form.TabSwing, swing);
        const int expected = swing ? 26 : 18;
        Figures figures;
        for (int run = 0; run < runs; ++run) {
            // the replies beyond the count are the poll timer's; let them go first
            if (!h.Settle()) {
                std::printf("bench_capture: the link did not settle\n");
                return 1;
            }
            // Removing the file first keeps one run's file from satisfying the next run's line
            // check.
            QFile::remove(path);
            // The log length is taken before the trigger so that LogSince counts only this run's
            // progress lines.
            const qsizetype before = h.LogLines().size();
            // The path goes into h.dialogs.Files before the trigger, so it is there when the
            // command runs.
            h.dialogs.Files << path;
            QElapsedTimer took;
            took.start();
            // The time is read right after trigger returns, and the file is checked then too, so
            // the whole capture must finish inside this call.
            form.miSaveAll->trigger();
            figures.ms.push_back(double(took.nsecsElapsed()) / 1e6);
            figures.passes.push_back(int(h.LogSince(before).filter(progress).size()));
            QFile file(path);
            // A missing file or any line count other than expected ends the bench with status 1
            // and no figures for that case.
            if (!file.open(QIODevice::ReadOnly) || file.readAll().count('\n') != expected) {
                std::printf("bench_capture: the capture did not complete\n");
                return 1;
            }
        }
        std::printf("Save All, swing page %s (%d lines), %d runs:\n", swing ? "shown" : "hidden", expected, runs);
        Print("time", figures.ms, " ms");
        Print("passes", figures.passes, "");
    }
    // Clears the home folder that SetHomeFolder pointed at the harness folder above.
    SetHomeFolder({});
    return 0;
}
