// The clipboard commands, through the application's real clipboard: label and
// log copies, the colour copy in the editor's display units and the colour
// paste in raw units.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include "formharness.h"

namespace {

// Every test here reads and writes the application's real clipboard, so one row's text would still
// be there for the next; cleanup() clears it after each row.
QClipboard &Clipboard() { return *QGuiApplication::clipboard(); }

// An empty text stands for a clipboard that holds no text at all.
void PutOnClipboard(const QString &text)
{
    // The "no text" rows depend on this branch: the clipboard is cleared rather than given an
    // empty string.
    if (text.isEmpty())
        Clipboard().clear();
    else
        Clipboard().setText(text);
}

// Maps a page name to its four boxes in red, green, blue, white order. Any name other than "clash"
// or "swing" falls through to the main-colour boxes, "sounds" included.
QList<QLineEdit *> PageBoxes(TForm1 &form, const QString &name)
{
    if (name == QLatin1String("clash"))
        return {form.ledFRed, form.ledFGreen, form.ledFBlue, form.ledFWhite};
    if (name == QLatin1String("swing"))
        return {form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite};
    return {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite};
}

// The boxes' texts in the same red, green, blue, white order, as the user reads them, with no
// parsing.
QStringList Boxes(TForm1 &form, const QString &name)
{
    QStringList texts;
    for (QLineEdit *box : PageBoxes(form, name))
        texts << box->text();
    return texts;
}

// Bars and boxes of all three colour pages.
QStringList Editor(TForm1 &form)
{
    // Builds lines such as "main bar 5" and "main box 5", in page order main, clash, swing and
    // with bars before boxes within a page. Comparing the whole list catches a change on any page,
    // not only the one pasted to.
    QStringList state;
    for (const QString page : {"main", "clash", "swing"}) {
        for (int value : Bars(form, page))
            state << page + QStringLiteral(" bar ") + QString::number(value);
        for (const QString &text : Boxes(form, page))
            state << page + QStringLiteral(" box ") + text;
    }
    return state;
}

// The editor as it reads when `page` shows `values` and the rest stays as in `before`.
QStringList EditorWith(TForm1 &form, const QStringList &before, const QString &page, const QList<int> &values)
{
    // Gives the list in the same order as Editor, so the two compare line by line. For example,
    // page "clash" with values {20, 8, 4, 39} gives "clash bar 20" … "clash bar 39", then "clash
    // box 20" … "clash box 39", between the main and swing lines of `before`.
    QStringList state;
    for (const QString name : {"main", "clash", "swing"}) {
        if (name != page) {
            // The caret and the trailing space pick only that page's lines. filter keeps their
            // order, so they stay where Editor put them.
            state << before.filter(QRegularExpression(QLatin1Char('^') + name + QLatin1Char(' ')));
            continue;
        }
        // A bar and its box are both expected to show the same number. When `page` is "sounds", no
        // name matches, and the result is `before` unchanged.
        for (int value : values)
            state << name + QStringLiteral(" bar ") + QString::number(value);
        for (int value : values)
            state << name + QStringLiteral(" box ") + QString::number(value);
    }
    return state;
}

// Starts a window without a saber in the given display mode, its colour pages
// at 5, 6, 7, 8 except `page`, which shows `bars` and is the active page.
TForm1 &StartOnPage(FormHarness &h, bool raw, const QString &page, const QList<int> &bars)
{
    // The display mode is set before any bar, so every value below is read in that mode's units.
    TForm1 &form = h.Start();
    SetRawDisplay(form, raw);
    // every bar moves at least once, so every box shows its bar
    for (const QString name : {"main", "clash", "swing"})
        SetBars(form, name, {5, 6, 7, 8});
    SetBars(form, page, bars);
    // Showing the page last makes it the active page, and the copy and paste commands act on the
    // active page.
    ShowPage(form, page);
    return form;
}

}  // namespace

// Each slot with a _data twin runs once per row of that table.
class TestClipboard : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void label_click_and_context_gesture_open_the_popup_at_the_pointer_data();
    void label_click_and_context_gesture_open_the_popup_at_the_pointer();
    void label_and_log_copies_put_the_shown_text_data();
    void label_and_log_copies_put_the_shown_text();
    void label_copies_give_what_the_board_sent_data();
    void label_copies_give_what_the_board_sent();
    void debug_log_copies_whole_lines_shown_or_hidden_data();
    void debug_log_copies_whole_lines_shown_or_hidden();
    void colour_copy_takes_the_boxes_as_they_read_data();
    void colour_copy_takes_the_boxes_as_they_read();
    void colour_copy_on_the_sounds_page_logs_the_old_clipboard_data();
    void colour_copy_on_the_sounds_page_logs_the_old_clipboard();
    void copied_colour_pastes_back_as_raw_values_data();
    void copied_colour_pastes_back_as_raw_values();
    void copy_of_emptied_boxes_does_not_paste_back();
    void colour_paste_data();
    void colour_paste();
    void paste_previews_the_active_page_data();
    void paste_previews_the_active_page();
};

// Runs after every row, so each row starts with an empty clipboard.
void TestClipboard::cleanup() { Clipboard().clear(); }

void TestClipboard::label_click_and_context_gesture_open_the_popup_at_the_pointer_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("gesture");

    QTest::newRow("click on build") << "labBuild" << false;
    QTest::newRow("click on serial") << "labSerial" << false;
    QTest::newRow("gesture on build") << "labBuild" << true;
    QTest::newRow("gesture on serial") << "labSerial" << true;
}

void TestClipboard::label_click_and_context_gesture_open_the_popup_at_the_pointer()
{
    QFETCH(QString, label);
    QFETCH(bool, gesture);

    FormHarness h;
    TForm1 &form = h.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *target = form.findChild<TClickLabel *>(label);
    QVERIFY(target);
    // the virtual screen is smaller than the window: bring the label onto it,
    // so the menu need not be moved to fit
    form.move(form.pos() + QPoint(100, 100) - target->mapToGlobal(QPoint(0, 0)));
    // (the window frame may shift it by a few pixels)
    QVERIFY(QTest::qWaitFor(
        [&] { return (target->mapToGlobal(QPoint(0, 0)) - QPoint(100, 100)).manhattanLength() < 40; }));
    // (12, 8) lies inside the label. The cursor is read back after the move, so the later check of
    // the menu's position compares against a pointer the platform really placed there.
    const QPoint inside(12, 8);
    const QPoint pointer = target->mapToGlobal(inside);
    QCursor::setPos(pointer);
    QCOMPARE(QCursor::pos(), pointer);

    // Two routes to the same popup: a context-menu event sent straight to the label with mouse as
    // its reason, or a plain left click. Both must open PopupMenu1 with its top-left corner at the
    // global pointer.
    if (gesture) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, pointer);
        QCoreApplication::sendEvent(target, &event);
    } else {
        QTest::mouseClick(target, Qt::LeftButton, {}, inside);
    }

    QVERIFY(QTest::qWaitFor([&] { return form.PopupMenu1->isVisible(); }));
    QCOMPARE(form.PopupMenu1->pos(), pointer);
    // whichever label opened it, both copies are offered
    QCOMPARE(form.PopupMenu1->actions(), (QList<QAction *>{form.CopyFirmware, form.CopySerial, form.Cancel}));
    // The popup is closed here so it does not stay open after the row ends.
    form.PopupMenu1->close();
}

void TestClipboard::label_and_log_copies_put_the_shown_text_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<QString>("copied");

    // before any answer the labels show the placeholders of the opened port
    QTest::newRow("popup build, no answer yet") << "CopyFirmware" << false << "Build: --";
    QTest::newRow("popup serial, no answer yet") << "CopySerial" << false << "Serial No.: --";
    QTest::newRow("menu build, no answer yet") << "miCopyBuild" << false << "Build: --";
    QTest::newRow("menu serial, no answer yet") << "miCopySerial" << false << "Serial No.: --";
    QTest::newRow("popup build") << "CopyFirmware" << true << "Build: V=1.9.16";
    QTest::newRow("popup serial") << "CopySerial" << true << "Serial No. 123456";
    QTest::newRow("menu build") << "miCopyBuild" << true << "Build: V=1.9.16";
    QTest::newRow("menu serial") << "miCopySerial" << true << "Serial No. 123456";
    // "left alone" is the clipboard's text before the trigger, so this row expects Cancel to write
    // nothing.
    QTest::newRow("cancel copies nothing") << "Cancel" << true << "left alone";
}

void TestClipboard::label_and_log_copies_put_the_shown_text()
{
    QFETCH(QString, item);
    QFETCH(bool, identified);
    QFETCH(QString, copied);

    FormHarness h;
    // An identified row runs against the simulated board. The other row attaches a board that
    // stays silent and waits for the window to settle.
    if (identified) {
        h.Simulate();
        QVERIFY(h.StartIdentified());
    } else {
        // a board that never answers
        h.AttachBoard();
        h.Start();
        QVERIFY(h.Settle());
    }
    TForm1 &form = h.Form();
    // Sentinel text: a command that copies nothing leaves exactly this on the clipboard.
    Clipboard().setText(QStringLiteral("left alone"));
    const QStringList log = h.LogLines();
    auto *action = form.findChild<QAction *>(item);
    QVERIFY(action);

    action->trigger();

    QCOMPARE(Clipboard().text(), copied);
    // the label copies write no log line
    QCOMPARE(h.LogLines(), log);
    // No row, answered or not, may show an error box.
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());
}

// A label shows a NUL as its stand-in and a long text cut; its copy has the
// board's text whole, NULs and all, as the log's copy does.
void TestClipboard::label_copies_give_what_the_board_sent_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("serialNo");

    // The explicit lengths keep the embedded NUL and the "tail" after it: 6 + 1 + 4 = 11 bytes and
    // 2 + 1 + 4 = 7 bytes. Without a length the constructor would stop at the NUL.
    const QByteArray version("1.9.20\0tail", 11);
    const QByteArray serialNo("12\0tail", 7);
    QTest::newRow("popup build") << "CopyFirmware" << "labBuild" << version << serialNo;
    QTest::newRow("popup serial") << "CopySerial" << "labSerial" << version << serialNo;
    QTest::newRow("menu build") << "miCopyBuild" << "labBuild" << version << serialNo;
    QTest::newRow("menu serial") << "miCopySerial" << "labSerial" << version << serialNo;
    // as long as a line holds them: "V=" and "S=" take two of its characters
    const QByteArray longVersion = "1.9.20" + QByteArray(TBlockSerial::LongestLine - 2 - 7, '\0') + "t";
    // Likewise "12" and "t" take 3, so this body is also LongestLine − 2 characters.
    const QByteArray longSerialNo = "12" + QByteArray(TBlockSerial::LongestLine - 2 - 3, 'x') + "t";
    QTest::newRow("popup build as long as a line") << "CopyFirmware" << "labBuild" << longVersion << longSerialNo;
    QTest::newRow("menu serial as long as a line") << "miCopySerial" << "labSerial" << longVersion << longSerialNo;
}

void TestClipboard::label_copies_give_what_the_board_sent()
{
    QFETCH(QString, item);
    QFETCH(QString, label);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, serialNo);

    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    sim.Version = version;
    sim.SerialNo = serialNo;
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    auto *shown = form.findChild<QLabel *>(label);
    QVERIFY(shown);
    // The expected copy is the label's prefix plus the board's bytes read as Latin-1, with any
    // NULs still in it.
    const QString copied = label == QLatin1String("labBuild") ? QStringLiteral("Build: V=") + QString::fromLatin1(version)
                                                              : QStringLiteral("Serial No. ") + QString::fromLatin1(serialNo);
    // Each NUL becomes U+2400, the visible symbol the label and its accessible name use in its
    // place.
    const QString read = QString(copied).replace(QChar(0x0000), QChar(0x2400));
    // The label's text is checked as CutAsShown gives it. The accessible name below must still
    // carry the uncut text.
    QCOMPARE(shown->text(), CutAsShown(read));
    QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name), read);
    Clipboard().setText(QStringLiteral("left alone"));
    auto *action = form.findChild<QAction *>(item);
    QVERIFY(action);

    action->trigger();

    // The clipboard gets `copied`, NULs and all, not the label's text with symbols.
    QCOMPARE(Clipboard().text(), copied);
}

void TestClipboard::debug_log_copies_whole_lines_shown_or_hidden_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("copied");

    // The lines include a carriage return and an empty line. The copy joins them with '\n' and
    // keeps both, whether or not the log is visible.
    const QStringList lines = {"-----------------", "Port Open", "S=1\r", "", "last"};
    QTest::newRow("hidden") << false << lines << "-----------------\nPort Open\nS=1\r\n\nlast";
    QTest::newRow("shown") << true << lines << "-----------------\nPort Open\nS=1\r\n\nlast";
    // With nothing logged, the copy replaces "before" with an empty text.
    QTest::newRow("empty log") << false << QStringList() << "";
}

void TestClipboard::debug_log_copies_whole_lines_shown_or_hidden()
{
    QFETCH(bool, shown);
    QFETCH(QStringList, lines);
    QFETCH(QString, copied);

    FormHarness h;
    TForm1 &form = h.Start();
    // miDebug shows the log. isVisibleTo checks against the form, so this holds even while the
    // form itself is not on screen.
    if (shown)
        form.miDebug->trigger();
    QCOMPARE(form.Memo1->isVisibleTo(&form), shown);
    // The start-up lines are cleared first so only the listed lines are copied.
    form.Memo1->Clear();
    for (const QString &line : lines)
        form.Memo1->AppendLine(line);
    Clipboard().setText(QStringLiteral("before"));

    form.miCopyDebug->trigger();

    QCOMPARE(Clipboard().text(), copied);
    // The log still holds exactly the appended lines, so the copy itself wrote none.
    QCOMPARE(h.LogLines(), lines);
}

void TestClipboard::colour_copy_takes_the_boxes_as_they_read_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<QString>("copied");

    // The copy is "colour:" followed by the four box texts in red, green, blue, white order, in
    // the units the display mode shows. Nothing is converted.
    QTest::newRow("main percent") << false << "main" << QList<int>{100, 0, 0, 0} << "colour:100,0,0,0";
    QTest::newRow("main raw") << true << "main" << QList<int>{255, 128, 0, 7} << "colour:255,128,0,7";
    QTest::newRow("clash percent") << false << "clash" << QList<int>{1, 50, 99, 100} << "colour:1,50,99,100";
    QTest::newRow("clash raw") << true << "clash" << QList<int>{200, 3, 77, 255} << "colour:200,3,77,255";
    QTest::newRow("swing percent") << false << "swing" << QList<int>{0, 0, 40, 60} << "colour:0,0,40,60";
    QTest::newRow("swing raw") << true << "swing" << QList<int>{10, 20, 30, 40} << "colour:10,20,30,40";
}

void TestClipboard::colour_copy_takes_the_boxes_as_they_read()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QList<int>, bars);
    QFETCH(QString, copied);

    FormHarness h;
    TForm1 &form = StartOnPage(h, raw, page, bars);
    Clipboard().setText(QStringLiteral("before"));
    const qsizetype before = h.LogLines().size();

    form.miCopyColour->trigger();

    QCOMPARE(Clipboard().text(), copied);
    // Exactly one log line per copy, holding the clipboard text as written.
    QCOMPARE(h.LogSince(before), QStringList{QStringLiteral("Colour Copied to Clipboard: ") + copied});

    // a box the user typed past the bar's maximum is copied as typed
    ShowPage(form, QStringLiteral("main"));
    // Each bar's top: 255 in raw mode, 100 in percent mode.
    SetBars(form, "main", {raw ? 255 : 100, 0, 0, 0});
    form.ledCRed->setFocus();
    // end(false) moves the cursor to the end without selecting, so the key appends a digit: "255"
    // becomes "2555" and "100" becomes "1005".
    form.ledCRed->end(false);
    QTest::keyClick(form.ledCRed, Qt::Key_5);
    form.miCopyColour->trigger();
    const QString typed = raw ? QStringLiteral("colour:2555,0,0,0") : QStringLiteral("colour:1005,0,0,0");
    QCOMPARE(Clipboard().text(), typed);
    QCOMPARE(h.LogLines().last(), QStringLiteral("Colour Copied to Clipboard: ") + typed);
}

void TestClipboard::colour_copy_on_the_sounds_page_logs_the_old_clipboard_data()
{
    QTest::addColumn<QString>("held");

    QTest::newRow("plain text") << "some text";
    QTest::newRow("a colour") << "colour:1,2,3,4";
    QTest::newRow("no text") << "";
}

void TestClipboard::colour_copy_on_the_sounds_page_logs_the_old_clipboard()
{
    QFETCH(QString, held);

    FormHarness h;
    TForm1 &form = h.Start();
    SetBars(form, "main", {10, 20, 30, 40});
    // No colour page is active, so the copy writes nothing. It still logs, giving whatever the
    // clipboard already held.
    form.pageControl->SetActivePage(form.TabSounds);
    PutOnClipboard(held);
    const qsizetype before = h.LogLines().size();

    form.miCopyColour->trigger();

    QCOMPARE(Clipboard().text(), held);
    // In the "no text" row, the logged line ends right after the colon and space.
    QCOMPARE(h.LogSince(before), QStringList{QStringLiteral("Colour Copied to Clipboard: ") + held});
}

void TestClipboard::copied_colour_pastes_back_as_raw_values_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<QList<int>>("pasted");

    // 100 % is copied as 100 and pasted as raw 100, which shows as 39 %
    QTest::newRow("main percent") << false << "main" << QList<int>{100, 0, 0, 0} << QList<int>{39, 0, 0, 0};
    // The percent copy pastes as raw values, and the display rounds them to the nearest percent.
    // Raw 50 is 19.6 % and shows as 20; 20 is 7.8 → 8; 10 is 3.9 → 4; 100 is 39.2 → 39.
    QTest::newRow("clash percent") << false << "clash" << QList<int>{50, 20, 10, 100}
                                   << QList<int>{20, 8, 4, 39};
    QTest::newRow("main raw") << true << "main" << QList<int>{255, 128, 0, 7} << QList<int>{255, 128, 0, 7};
    QTest::newRow("swing raw") << true << "swing" << QList<int>{1, 2, 3, 4} << QList<int>{1, 2, 3, 4};
}

void TestClipboard::copied_colour_pastes_back_as_raw_values()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QList<int>, bars);
    QFETCH(QList<int>, pasted);

    FormHarness h;
    TForm1 &form = StartOnPage(h, raw, page, bars);
    form.miCopyColour->trigger();
    const QString copied = Clipboard().text();
    const QStringList before = Editor(form);
    const qsizetype logged = h.LogLines().size();

    form.miPasteColour->trigger();

    // Only the active page changes. The other two pages keep their bars and boxes from before the
    // paste.
    QCOMPARE(Editor(form), EditorWith(form, before, page, pasted));
    // mid(7) drops the seven characters of "colour:". The log gives the rest of the clipboard text
    // as it stood.
    QCOMPARE(h.LogSince(logged), QStringList{QStringLiteral("Paste Clipboard to Bank: ") + copied.mid(7)});
    // Pasting never changes the clipboard.
    QCOMPARE(Clipboard().text(), copied);
}

void TestClipboard::copy_of_emptied_boxes_does_not_paste_back()
{
    FormHarness h;
    TForm1 &form = h.Start();
    SetBars(form, "main", {10, 20, 30, 40});
    ShowPage(form, QStringLiteral("main"));
    // a bank selection empties the main and clash boxes and leaves the bars
    form.ComboBankSelect(nullptr);
    const QStringList before = Editor(form);

    form.miCopyColour->trigger();
    // Four empty box texts joined with commas.
    QCOMPARE(Clipboard().text(), QStringLiteral("colour:,,,"));
    const QStringList log = h.LogLines();
    QCOMPARE(log.last(), QStringLiteral("Colour Copied to Clipboard: colour:,,,"));

    form.miPasteColour->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    // The first empty field stops the paste: one error box, the editor unchanged and no log line.
    QCOMPARE(errors.first().text, QStringLiteral("\"\" is an invalid integer"));
    QCOMPARE(Editor(form), before);
    QCOMPARE(h.LogLines(), log);
    QCOMPARE(Clipboard().text(), QStringLiteral("colour:,,,"));
}

void TestClipboard::colour_paste_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("shown");  // empty: no page changes
    QTest::addColumn<QString>("rest");      // empty: nothing logged
    QTest::addColumn<QString>("error");     // empty: no error box

    // An empty `shown` tells colour_paste to expect the editor unchanged.
    const QList<int> same;
    QTest::newRow("csv raw") << true << "main" << "colour:10,20,30,40" << QList<int>{10, 20, 30, 40}
                             << "10,20,30,40" << "";
    QTest::newRow("csv percent shows raw scaled") << false << "main" << "colour:10,20,30,40"
                                                  << QList<int>{4, 8, 12, 16} << "10,20,30,40" << "";
    QTest::newRow("csv on clash") << true << "clash" << "colour:255,0,128,1" << QList<int>{255, 0, 128, 1}
                                  << "255,0,128,1" << "";
    QTest::newRow("csv on swing") << false << "swing" << "colour:255,0,128,1" << QList<int>{100, 0, 50, 0}
                                  << "255,0,128,1" << "";
    QTest::newRow("hex upper") << true << "main" << "colour:FF80000A" << QList<int>{255, 128, 0, 10}
                               << "FF80000A" << "";
    QTest::newRow("hex lower percent") << false << "clash" << "colour:ff80000a" << QList<int>{100, 50, 0, 4}
                                       << "ff80000a" << "";
    // Only the first four values are applied, but the log keeps the whole rest, fifth value
    // included.
    QTest::newRow("five values use four") << true << "main" << "colour:10,20,30,40,50"
                                          << QList<int>{10, 20, 30, 40} << "10,20,30,40,50" << "";
    // Values are held to the range of raw values: 300 and 999 become 255, and −5 becomes 0. The
    // percent row shows raw 255 as 100.
    QTest::newRow("out of range ends at the limits") << true << "main" << "colour:300,-5,0,999"
                                                     << QList<int>{255, 0, 0, 255} << "300,-5,0,999" << "";
    QTest::newRow("out of range percent") << false << "main" << "colour:300,-5,0,999"
                                          << QList<int>{100, 0, 0, 100} << "300,-5,0,999" << "";

    // the rest is cut at 999 characters, the whole text at 1,006
    const QString zeros = QString(993, QLatin1Char('0'));
    // "colour:" (7) + "1,2,3," (6) + 993 zeros makes 1,006 characters, so the x at 1,007 is
    // dropped. The fourth field, all zeros, reads as 0.
    QTest::newRow("character 1007 is dropped")
        << true << "main" << QStringLiteral("colour:1,2,3,") + zeros + QStringLiteral("x")
        << QList<int>{1, 2, 3, 0} << QStringLiteral("1,2,3,") + zeros << "";
    // the error box shows the long value cut, its last character, the x, kept
    QTest::newRow("character 1006 still counts")
        << true << "main" << QStringLiteral("colour:1,2,3,") + zeros.mid(1) + QStringLiteral("x") << same << ""
        << QStringLiteral("\"") + zeros.left(299) + QChar(0x2026) + zeros.left(76) +
               QStringLiteral("x\" is an invalid integer");

    // The prefix only counts in this exact case and at the very start. These rows are ignored
    // silently: no change, no log line and no box.
    QTest::newRow("capital C") << true << "main" << "Colour:10,20,30,40" << same << "" << "";
    QTest::newRow("upper case") << true << "main" << "COLOUR:10,20,30,40" << same << "" << "";
    QTest::newRow("blank before the prefix") << true << "main" << " colour:10,20,30,40" << same << "" << "";
    QTest::newRow("plain colour csv") << true << "main" << "10,20,30,40" << same << "" << "";
    QTest::newRow("no text") << true << "main" << "" << same << "" << "";

    // A missing or empty field is reported as "".
    QTest::newRow("prefix alone") << true << "main" << "colour:" << same << "" << "\"\" is an invalid integer";
    QTest::newRow("empty fields") << true << "main" << "colour:,,," << same << "" << "\"\" is an invalid integer";
    // Three fields leave the fourth empty, so this row gives the same error as an empty field.
    QTest::newRow("three fields") << false << "main" << "colour:1,2,3" << same << "" << "\"\" is an invalid integer";
    QTest::newRow("letter field") << true << "clash" << "colour:1,2,x,4" << same << "" << "\"x\" is an invalid integer";
    QTest::newRow("decimal point") << true << "main" << "colour:1.5,2,3,4" << same << ""
                                   << "\"1.5\" is an invalid integer";
    // The blank is kept in the field, so "4 " fails where "4" would pass.
    QTest::newRow("trailing blank") << true << "main" << "colour:1,2,3,4 " << same << ""
                                    << "\"4 \" is an invalid integer";
    // A value beyond 32 bits is refused, not held to the limit the way 300 and 999 are.
    QTest::newRow("beyond 32 bits") << true << "main" << "colour:99999999999,0,0,0" << same << ""
                                    << "\"99999999999\" is an invalid integer";
    // The first bad pair is the one reported.
    QTest::newRow("bad hex digits") << true << "swing" << "colour:GG000000" << same << ""
                                    << "\"GG\" is an invalid integer";
    // Six hex digits leave the fourth pair empty, reported as "".
    QTest::newRow("short hex") << true << "main" << "colour:FF8000" << same << "" << "\"\" is an invalid integer";

    // On the Sounds page a readable paste is logged but changes no bars or boxes. An unreadable
    // one still shows its error box.
    QTest::newRow("sounds page shows nothing") << true << "sounds" << "colour:10,20,30,40" << same
                                               << "10,20,30,40" << "";
    QTest::newRow("sounds page unreadable") << true << "sounds" << "colour:1,2,x,4" << same << ""
                                            << "\"x\" is an invalid integer";
    QTest::newRow("sounds page other case") << true << "sounds" << "COLOUR:1,2,3,4" << same << "" << "";
}

void TestClipboard::colour_paste()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(QList<int>, shown);
    QFETCH(QString, rest);
    QFETCH(QString, error);

    FormHarness h;
    // The starting bars differ from every pasted value, so any change shows up in the comparison.
    TForm1 &form = StartOnPage(h, raw, page, {11, 22, 33, 44});
    PutOnClipboard(text);
    const QStringList before = Editor(form);
    const qsizetype logged = h.LogLines().size();
    const qsizetype boxes = h.dialogs.Calls.size();

    form.miPasteColour->trigger();

    // An empty `shown` means the editor must match its state before the paste.
    QCOMPARE(Editor(form), shown.isEmpty() ? before : EditorWith(form, before, page, shown));
    QCOMPARE(h.LogSince(logged),
             rest.isEmpty() ? QStringList() : QStringList{QStringLiteral("Paste Clipboard to Bank: ") + rest});
    QCOMPARE(Clipboard().text(), text);
    const QList<ScriptedDialogs::Call> shownBoxes = h.dialogs.Calls.mid(boxes);
    if (error.isEmpty()) {
        QVERIFY(shownBoxes.isEmpty());
    } else {
        QCOMPARE(shownBoxes.size(), 1);
        QCOMPARE(shownBoxes.first().kind, QStringLiteral("error"));
        QCOMPARE(shownBoxes.first().text, error);
    }
    // The paste never switches the active page.
    QCOMPARE(form.pageControl->ActivePage(), Page(form, page));
}

void TestClipboard::paste_previews_the_active_page_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("preview");  // the last preview on the wire

    // The expected last preview line the board receives: "P=" followed by the four raw values.
    QTest::newRow("main page previews the pasted colour") << "main" << QByteArray("P=90,20,30,40");
    QTest::newRow("clash page previews the pasted colour") << "clash" << QByteArray("P=90,20,30,40");
    QTest::newRow("sounds page previews the main colour") << "sounds" << QByteArray("P=50,60,70,80");
}

void TestClipboard::paste_previews_the_active_page()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, preview);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // Raw display makes bar values equal the raw numbers sent in previews.
    SetRawDisplay(form, true);
    QVERIFY(h.Settle());
    SetBars(form, "main", {50, 60, 70, 80});
    SetBars(form, "clash", {1, 1, 1, 1});
    ShowPage(form, page);
    QVERIFY(h.Settle());
    // The record is cleared so only lines sent after the paste are checked.
    h.Board().ClearRecord();
    const QStringList mainBefore = Boxes(form, "main");
    Clipboard().setText(QStringLiteral("colour:90,20,30,40"));
    const qsizetype logged = h.LogLines().size();

    form.miPasteColour->trigger();

    // Waits for the expected preview, then settles so that any later line is also recorded before
    // the checks.
    QVERIFY(h.WaitFor([&] { return h.Board().Has(preview); }));
    QVERIFY(h.Settle());
    QList<QByteArray> previews;
    for (const QByteArray &line : h.Board().LineTexts()) {
        // Every line sent after the paste must be a preview.
        QVERIFY2(line.startsWith("P="), line.constData());
        previews << line;
    }
    QCOMPARE(previews.last(), preview);
    QCOMPARE(h.LogLines().last(), QStringLiteral("Paste Clipboard to Bank: 90,20,30,40"));
    if (page == QLatin1String("sounds")) {
        // the Sounds page shows nothing; only the closing automatic preview runs
        QCOMPARE(previews, QList<QByteArray>{preview});
        QCOMPARE(h.LogSince(logged),
                 (QStringList{"preview 50,60,70,80", "Paste Clipboard to Bank: 90,20,30,40"}));
        QCOMPARE(Boxes(form, "main"), mainBefore);
    } else {
        // On a colour page the active page's bars take the pasted values.
        QCOMPARE(Bars(form, page), (QList<int>{90, 20, 30, 40}));
    }
}

QTEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
