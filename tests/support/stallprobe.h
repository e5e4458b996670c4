#pragma once
// From its making, the longest stretch in which the event loop did not turn:
// a stall of the window, also inside a handler that lets events run.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class StallProbe {
public:
    // a turn later than this counts towards Stalled()
    static constexpr qint64 StallOverMs = 20;

    StallProbe()
    {
        sinceTurn.start();
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            const qint64 gap = sinceTurn.restart();
            longest = std::max(longest, gap);
            if (gap > StallOverMs)
                stalled += gap;
        });
        probe.start();
    }
    qint64 Longest() const { return std::max(longest, sinceTurn.elapsed()); }
    // the time spent in stalls longer than StallOverMs, the one going on included
    qint64 Stalled() const
    {
        const qint64 now = sinceTurn.elapsed();
        return stalled + (now > StallOverMs ? now : 0);
    }
    void Reset()
    {
        longest = 0;
        stalled = 0;
        sinceTurn.restart();
    }

private:
    QTimer probe;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    qint64 stalled = 0;
};
