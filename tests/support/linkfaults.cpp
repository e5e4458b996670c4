/*
 * Helpers for tests of a faulty link: measuring the longest stall of the event loop, plugging a
 * simulated second board into the harness's device folder, and driving Re-Scan onto it.
 */
#include "linkfaults.h"

#include <QAction>
#include <QLabel>
#include <QTest>

// Waits in 20 ms slices so the probe's timer keeps firing unless the window blocks.
qint64 LongestStall(int forMs)
{
    QElapsedTimer total;
    total.start();
    StallProbe stalls;
    while (total.elapsed() < forMs)
        QTest::qWait(20);
    return stalls.Longest();
}

SpareBoard::SpareBoard(FormHarness &h)
{
    board.SetResponder([this](const QByteArray &line) { return simulated.Respond(line); });
    path = board.LinkInto(h.Devices(), QStringLiteral("cu.usbmodemSPARE"));
}

void RescanOnto(FormHarness &h, SpareBoard &spare)
{
    TForm1 &form = h.Form();
    form.miRescanClick(form.miRescan);
    QVERIFY(h.WaitFor([&] { return FormProbe::SaberPort(form) == spare.path; }, 5000));
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 123456"); }, 5000));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(spare.board.Has("V?"));
    QVERIFY(h.WaitFor([&] { return spare.board.Has("LIST?"); }, 5000));
}

// Example: index 42 gives "L00000042", 30 dots and a line end, 40 bytes; an index longer than
// eight digits makes the line longer.
QByteArray Numbered(qint64 index) { return "L" + QByteArray::number(index).rightJustified(8, '0') + QByteArray(30, '.') + '\n'; }
