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
    // Sets the display mode, whether the swing page is shown and the active
    // page (0 main, 1 clash, 2 swing, 3 sounds). Gives the page then active:
    // a hidden page cannot be, the first shown one is instead.
    static int ArrangeEditor(TForm1 &form, int page, bool raw, bool swingShown);
    // What the dialogs were asked since the last Reset, by kind.
    static QStringList DialogKinds();
    static struct EditorState Editor(TForm1 &form);
    static QStringList &SettingsBuffer(TForm1 &form);
    static QStringList &CommandQueue(TForm1 &form);
    static bool LongOperationRunning(TForm1 &form);
    // The next open or save dialog chooses a file holding the bytes.
    static void ChooseFileWith(const QByteArray &bytes);
};

// A bank or settings file's lines as the tool must read them: a UTF-8
// byte-order mark skipped, LF, CR LF or CR ending a line, a last line
// without an end counted, each byte one character.
QStringList FileLines(const QByteArray &bytes);

class TRGBWColour;

// The three colour pages' bars and boxes: main, clash, swing.
struct EditorState {
    QList<int> bars[3];
    QStringList boxes[3];
    bool operator==(const EditorState &other) const = default;

    static EditorState Of(TForm1 &form) { return FormProbe::Editor(form); }
    // The page as the editor shows the colour: out-of-range values end at
    // the bars' limits, and each box shows its bar.
    void Show(int page, const TRGBWColour &colour, bool raw);
};

// Makes the application object and the window once, on first use.
TForm1 &FuzzWindow();
