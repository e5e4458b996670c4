#pragma once
// For tests of a faulty link: how long the window stalled, and a second,
// good board that the window must find and identify after the fault.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "formharness.h"
#include "stallprobe.h"

// Runs events for the given time and gives the longest stall meanwhile.
qint64 LongestStall(int forMs);

// The longest a window may stall on a dead or noisy link: a few of its 10 ms
// reads and writes and one tick, with room for a loaded machine.
constexpr qint64 AllowedStallMs = 500;

// A second, good board: after a fault the window must find and identify it.
struct SpareBoard {
    FakeBoard board;
    SimulatedBoard simulated;
    QString path;
    explicit SpareBoard(FormHarness &h);
};

// Re-Scan finds only the spare board, which the window then identifies.
void RescanOnto(FormHarness &h, SpareBoard &spare);

// A numbered line of 40 bytes, the line end included.
QByteArray Numbered(qint64 index);
