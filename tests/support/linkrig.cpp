/*
 * Starts a window against a silent board and runs single poll ticks by hand.
 */
#include "linkrig.h"

#include <QTest>
#include <QTimer>

TForm1 &StartLinked(FormHarness &h)
{
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    if (!h.WaitFor([&] { return board.Has("V?"); }, 2000))
        QTest::qFail("the board never got the identification query", __FILE__, __LINE__);
    return form;
}

// The handler's own restart shows in isActive, which is read before the final stop.
bool Tick(TForm1 &form)
{
    form.TimerRX->stop();
    form.TimerRXTimer(form.TimerRX);
    const bool on = form.TimerRX->isActive();
    form.TimerRX->stop();
    return on;
}

