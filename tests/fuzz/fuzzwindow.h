#pragma once
// The main window started headless for a fuzz target: no board, empty
// private folders, and scripted dialogs that answer No to every box.
#include <QByteArray>
#include <QList>

class TForm1;

// Reaches the window's private state, as the tests' probe does.
struct FormProbe {
    // Puts back the state one input may have changed, so each input starts alike.
    static void Reset(TForm1 &form, bool identified, bool listing);
    // Dispatches the lines as one pass of the poll tick does: the poll timer
    // off, each line logged and handed to the rules, the pass ending at the
    // first empty line, at a rule that stops it, or at a failure, which goes
    // to the default error box as from the timer's handler.
    static void Pass(TForm1 &form, const QList<QByteArray> &lines);
};

// Makes the application object and the window once, on first use.
TForm1 &FuzzWindow();
