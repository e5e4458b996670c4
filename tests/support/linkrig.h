#pragma once
// Tests of the link as the window drives it.
#include "formharness.h"

// A window linked to a board that answers nothing, once the board has the identification query.
TForm1 &StartLinked(FormHarness &h);

// One poll tick run by hand, with the timer held off around it so no real
// tick interferes; tells whether the tick left the timer on.
bool Tick(TForm1 &form);
