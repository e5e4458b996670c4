#pragma once
// The main window started headless for a fuzz target: no board, empty
// private folders, and scripted dialogs that answer No to every box.
#include <QByteArray>
#include <QList>
#include <QStringList>

class QWidget;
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
    // Previews go out once a bank has been selected on an identified board.
    static void SetBankSelected(TForm1 &form, bool selected);
    // The boxes of the colour page called "main", "clash" or "swing" show their bars.
    static QList<int> Bars(TForm1 &form, QWidget *page);
    static QStringList Boxes(TForm1 &form, QWidget *page);
    // What the dialogs were asked since the last Reset, by kind.
    static QStringList DialogKinds();
};

// Makes the application object and the window once, on first use.
TForm1 &FuzzWindow();
