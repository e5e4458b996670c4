// The colour bank editor: track bars, edit boxes and colour buttons kept in
// step, the reading and showing of a page's colour, and the display modes.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "formharness.h"

namespace {

// Collects the first argument of each emitted valueChanged, in order of emission, so a test can
// compare the whole sequence of bar positions.
QList<int> Moves(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toInt();
    return values;
}

// Picks the clash or swing set by page name and falls back to the main set for any other name,
// sounds included; channel runs 0 to 3 as red, green, blue and white and must stay in that range,
// since each array has four entries.
QLineEdit *Box(TForm1 &form, const QString &page, int channel)
{
    QLineEdit *const main[] = {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite};
    QLineEdit *const clash[] = {form.ledFRed, form.ledFGreen, form.ledFBlue, form.ledFWhite};
    QLineEdit *const swing[] = {form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite};
    return page == QLatin1String("clash") ? clash[channel] : page == QLatin1String("swing") ? swing[channel]
                                                                                           : main[channel];
}

// Same fallback as Box: any name other than clash or swing gives the main button.
TColorButton *Button(TForm1 &form, const QString &page)
{
    if (page == QLatin1String("clash"))
        return form.ColorButtonClash;
    if (page == QLatin1String("swing"))
        return form.ColorButtonSwing;
    return form.ColorButtonMain;
}

// Empties a box by the program and leaves the caret at its end, ready for typing.
void Empty(QLineEdit *box)
{
    box->setText(QString());
    // For an empty box position 0 is also its end, so the keys clicked next are appended.
    box->setCursorPosition(0);
}

void ZeroBoxes(TForm1 &form)
{
    // Each setText raises the box's change signal just as typing does, so the form handles every
    // one of these twelve writes.
    for (const QString page : {"main", "clash", "swing"}) {
        for (int channel = 0; channel < 4; ++channel)
            Box(form, page, channel)->setText(QStringLiteral("0"));
    }
}

}  // namespace

class TestEditor : public QObject {
    Q_OBJECT

private slots:
    void typing_past_the_maximum_moves_the_bar_key_by_key_and_shows_the_cut_value();
    void extra_digit_past_a_bar_at_the_maximum_stays_typed();
    void edit_text_is_cut_to_the_display_range_data();
    void edit_text_is_cut_to_the_display_range();
    void every_edit_change_reads_the_active_page_data();
    void every_edit_change_reads_the_active_page();
    void plain_typed_text_moves_the_bar_but_leaves_the_button();
    void set_bank_shows_values_cut_to_the_range_data();
    void set_bank_shows_values_cut_to_the_range();
    void set_bank_on_the_sounds_page_shows_nothing();
    void get_bank_reads_the_bars_of_the_page_data();
    void get_bank_reads_the_bars_of_the_page();
    void display_mode_sets_labels_buttons_and_maxima_data();
    void display_mode_sets_labels_buttons_and_maxima();
    void lowering_the_maximum_cuts_bars_without_change_events();
    void picked_colour_sets_the_bars_and_detaches_data();
    void picked_colour_sets_the_bars_and_detaches();
    void unchanged_pick_keeps_the_handler_attached_data();
    void unchanged_pick_keeps_the_handler_attached();
    void attached_handler_runs_at_the_next_painting_after_a_cancel();
};

void TestEditor::typing_past_the_maximum_moves_the_bar_key_by_key_and_shows_the_cut_value()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // Moving the bar writes its plain form, 40, into the box.
    form.trackCRed->setValue(40);
    QCOMPARE(form.ledCRed->text(), QStringLiteral("40"));
    const TGraphicsColor at40 = form.ColorButtonMain->ButtonColor();
    // Emptying the box leaves the bar at 40, so the spy below starts from 40.
    Empty(form.ledCRed);
    QCOMPARE(form.trackCRed->value(), 40);

    QSignalSpy moves(form.trackCRed, &QSlider::valueChanged);
    QTest::keyClick(form.ledCRed, Qt::Key_1);
    QTest::keyClick(form.ledCRed, Qt::Key_5);
    // the typed texts so far are the bar's own plain form: the button is not painted
    QCOMPARE(form.ColorButtonMain->ButtonColor(), at40);
    // The third key makes 150, above the percentage maximum of 100, so the bar goes to 100 and the
    // box is rewritten.
    QTest::keyClick(form.ledCRed, Qt::Key_0);

    // Trace: the typed 1 gives 1, then 15, then 150, which is cut to 100; one move per key.
    QCOMPARE(Moves(moves), (QList<int>{1, 15, 100}));
    QCOMPARE(form.trackCRed->value(), 100);
    QCOMPARE(form.ledCRed->text(), QStringLiteral("100"));
    // 100 % red paints full display red
    QCOMPARE(form.ColorButtonMain->ButtonColor(), TGraphicsColor(0x0000FF));
}

void TestEditor::extra_digit_past_a_bar_at_the_maximum_stays_typed()
{
    FormHarness h;
    TForm1 &form = h.Start();
    form.trackCRed->setValue(100);
    QCOMPARE(form.ledCRed->text(), QStringLiteral("100"));
    // Caret at the end, so the typed digit lands after 100.
    form.ledCRed->setFocus();
    form.ledCRed->end(false);

    QSignalSpy moves(form.trackCRed, &QSlider::valueChanged);
    QTest::keyClick(form.ledCRed, Qt::Key_5);

    // 1005 is above the maximum, but the bar is already at 100, so nothing moves and the typed
    // text is kept.
    QCOMPARE(form.ledCRed->text(), QStringLiteral("1005"));
    QVERIFY(moves.isEmpty());
    // GetBank reads the bar, not the box: the bar at 100 % gives red 255 in the colour and 100
    // back from GetRedValue(true).
    const auto colour = form.GetBank(form.TabMain);
    QCOMPARE(colour->GetRed(), 255);
    QCOMPARE(colour->GetRedValue(true), 100);

    // taking the digit back leaves the plain form, still without a move
    QTest::keyClick(form.ledCRed, Qt::Key_Backspace);
    QCOMPARE(form.ledCRed->text(), QStringLiteral("100"));
    QVERIFY(moves.isEmpty());
}

void TestEditor::edit_text_is_cut_to_the_display_range_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("shown");

    // Each row sets the bar to start and then the text; the box is rewritten to the bar's plain
    // number only when the bar moves. Minus 5 with the bar at 30 moves it to 0 and shows 0, but
    // with the bar already at 0 the typed text stays. Text that does not read as a whole number,
    // such as letters, a trailing blank, nothing at all or a value beyond 32 bits, moves nothing
    // and stays as typed.
    QTest::newRow("negative moves to zero") << false << 30 << "-5" << 0 << "0";
    QTest::newRow("negative with bar at zero stays typed") << false << 0 << "-5" << 0 << "-5";
    QTest::newRow("above 100 percent") << false << 40 << "250" << 100 << "100";
    QTest::newRow("raw keeps 250") << true << 40 << "250" << 250 << "250";
    QTest::newRow("above 255 raw") << true << 40 << "300" << 255 << "255";
    QTest::newRow("above 255 with bar at 255 stays typed") << true << 255 << "300" << 255 << "300";
    QTest::newRow("leading zero is rewritten") << false << 40 << "050" << 50 << "50";
    QTest::newRow("sign is rewritten") << false << 40 << "+5" << 5 << "5";
    QTest::newRow("plain text stays") << false << 40 << "50" << 50 << "50";
    QTest::newRow("letters move nothing") << false << 40 << "abc" << 40 << "abc";
    QTest::newRow("trailing blank moves nothing") << false << 40 << "7 " << 40 << "7 ";
    QTest::newRow("empty moves nothing") << false << 40 << "" << 40 << "";
    QTest::newRow("beyond 32 bits moves nothing") << false << 40 << "99999999999" << 40 << "99999999999";
}

void TestEditor::edit_text_is_cut_to_the_display_range()
{
    QFETCH(bool, raw);
    QFETCH(int, start);
    QFETCH(QString, text);
    QFETCH(int, bar);
    QFETCH(QString, shown);

    FormHarness h;
    TForm1 &form = h.Start();
    // Mode first, since it sets the bar maximum that cuts the values below.
    SetRawDisplay(form, raw);
    form.trackCRed->setValue(start);
    // The box gets the start text too, so the text set next is a change from it.
    form.ledCRed->setText(QString::number(start));

    form.ledCRed->setText(text);

    QCOMPARE(form.trackCRed->value(), bar);
    QCOMPARE(form.ledCRed->text(), shown);
    // the other channels of the group stay where they were
    QCOMPARE(form.TrackCGreen->value(), 0);
    QCOMPARE(form.trackFRed->value(), 0);
}

void TestEditor::every_edit_change_reads_the_active_page_data()
{
    QTest::addColumn<bool>("extra");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    // Expected log for a read of the main or clash colour, red and green only: each channel gives
    // its bar value, then the 0-255 value. Worked: 40 % gives 102, 10 % gives 25.5 shown as 26, 70
    // % gives 178.5 shown as 178, 30 % gives 76.5 shown as 76.
    const QStringList mainAt40 = {"setRed 1,40", "setRed 2,102", "setGreen 1,10", "setGreen 2,26"};
    const QStringList mainAt100 = {"setRed 1,100", "setRed 2,255", "setGreen 1,10", "setGreen 2,26"};
    const QStringList clash = {"setRed 1,70", "setRed 2,178", "setGreen 1,30", "setGreen 2,76"};

    QTest::newRow("emptied box") << true << "main" << "ledCRed" << "" << mainAt40;
    QTest::newRow("letters") << true << "main" << "ledCRed" << "x" << mainAt40;
    // A change in a box of another page still reads the active page, here main.
    QTest::newRow("box of another page") << true << "main" << "ledFBlue" << "" << mainAt40;
    // With the sounds page active, the read uses the main bars.
    QTest::newRow("sounds page reads main") << true << "sounds" << "ledSwWhite" << "abc" << mainAt40;
    QTest::newRow("clash page reads clash") << true << "clash" << "ledCRed" << "" << clash;
    // the cut text is written back, which is a second change of the box
    QTest::newRow("cut value reads twice") << true << "main" << "ledCRed" << "150" << mainAt100 + mainAt100;
    // With the debug mark off, the same change logs nothing.
    QTest::newRow("no trace without the mark") << false << "main" << "ledCRed" << "" << QStringList();
}

void TestEditor::every_edit_change_reads_the_active_page()
{
    QFETCH(bool, extra);
    QFETCH(QString, active);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    FormHarness h;
    TForm1 &form = h.Start();
    SetBars(form, "main", {40, 10, 0, 0});
    SetBars(form, "clash", {70, 30, 0, 0});
    ShowPage(form, active);
    form.miExtraDebugInfo->setChecked(extra);
    // Counts the lines up to here, so only lines from the change below are compared.
    const qsizetype before = h.LogLines().size();

    // Finds the box by object name, so the names in the table must match the form's objects; the
    // check fails on a wrong name.
    auto *edit = form.findChild<QLineEdit *>(box);
    QVERIFY(edit);
    edit->setText(text);

    QCOMPARE(h.LogSince(before), lines);
}

void TestEditor::plain_typed_text_moves_the_bar_but_leaves_the_button()
{
    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, true);
    form.trackCRed->setValue(30);
    // raw (30, 0, 0, 0): display red round(30 * 256 / 170) = 45
    QCOMPARE(form.ColorButtonMain->ButtonColor(), TGraphicsColor(0x00002D));
    Empty(form.ledCRed);

    // Each key moves the bar, to 1, 12 and 120, and each typed text equals the bar's plain form,
    // so the button is not repainted.
    QTest::keyClicks(form.ledCRed, QStringLiteral("120"));

    QCOMPARE(form.trackCRed->value(), 120);
    QCOMPARE(form.ledCRed->text(), QStringLiteral("120"));
    // Still the colour painted at raw red 30.
    QCOMPARE(form.ColorButtonMain->ButtonColor(), TGraphicsColor(0x00002D));

    // the next bar change whose box shows another text paints (120, 10, 0, 0)
    form.TrackCGreen->setValue(10);
    QCOMPARE(form.ColorButtonMain->ButtonColor(), TGraphicsColor(0x000AB5));
}

void TestEditor::set_bank_shows_values_cut_to_the_range_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("shown");

    // Red is given on the 0-255 scale and shown cut to the bar range: 255 and 382 fill a
    // percentage bar at 100, 382 fills a raw bar at 255, 128 is 50 % or raw 128, and minus 7 is
    // cut to 0.
    QTest::newRow("255 in percent") << false << "main" << 255 << 100;
    QTest::newRow("382 in percent") << false << "main" << 382 << 100;
    QTest::newRow("382 in raw") << true << "main" << 382 << 255;
    QTest::newRow("128 in percent") << false << "main" << 128 << 50;
    QTest::newRow("128 in raw") << true << "main" << 128 << 128;
    QTest::newRow("negative") << false << "main" << -7 << 0;
    QTest::newRow("clash page") << false << "clash" << 382 << 100;
    QTest::newRow("swing page") << true << "swing" << 382 << 255;
}

void TestEditor::set_bank_shows_values_cut_to_the_range()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(int, red);
    QFETCH(int, shown);

    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, raw);
    // Bars start at 20, so every value SetBank writes is a real change.
    SetBars(form, page, {20, 20, 20, 20});
    TRGBWColour colour;
    // Green full, blue zero and white half, which the checks expect as the full range, 0 and half
    // the range.
    colour.SetColour(red, 255, 0, 128);

    form.SetBank(Page(form, page), colour);

    // 100 and 50 in percentage mode, 255 and 128 in raw mode.
    const int full = raw ? 255 : 100;
    const int half = raw ? 128 : 50;
    QCOMPARE(Bars(form, page), (QList<int>{shown, full, 0, half}));
    QCOMPARE(Box(form, page, 0)->text(), QString::number(shown));
    QCOMPARE(Box(form, page, 1)->text(), QString::number(full));
    QCOMPARE(Box(form, page, 2)->text(), QStringLiteral("0"));
    QCOMPARE(Box(form, page, 3)->text(), QString::number(half));
}

void TestEditor::set_bank_on_the_sounds_page_shows_nothing()
{
    FormHarness h;
    TForm1 &form = h.Start();
    form.miExtraDebugInfo->setChecked(true);
    TRGBWColour colour;
    colour.SetColour(255, 255, 255, 255);
    // Twelve bars: four channels on each of the three colour pages.
    QList<QSlider *> bars = form.findChildren<QSlider *>();
    QCOMPARE(bars.size(), 12);

    // the main page is active: nothing shown, nothing read
    form.pageControl->SetTabVisible(form.TabMain, true);
    form.pageControl->SetActivePage(form.TabMain);
    QCOMPARE(form.pageControl->ActivePage(), form.TabMain);
    qsizetype before = h.LogLines().size();
    // With another page active, SetBank on the sounds page moves no bar and reads nothing.
    form.SetBank(form.TabSounds, colour);
    for (QSlider *bar : bars)
        QCOMPARE(bar->value(), 0);
    QCOMPARE(h.LogSince(before), QStringList());

    // the Sounds page active: the automatic preview reads the main colour
    form.pageControl->SetActivePage(form.TabSounds);
    before = h.LogLines().size();
    // Still no bar moves, but with the sounds page active the main colour is read, and its bars
    // are all zero.
    form.SetBank(form.TabSounds, colour);
    for (QSlider *bar : bars)
        QCOMPARE(bar->value(), 0);
    QCOMPARE(h.LogSince(before),
             (QStringList{"setRed 1,0", "setRed 2,0", "setGreen 1,0", "setGreen 2,0"}));
}

void TestEditor::get_bank_reads_the_bars_of_the_page_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("csv");

    // 10 and 30 % are the halfway cases: 25.5 to 26, 76.5 to 76
    QTest::newRow("main") << false << "main" << "26,51,76,102";
    QTest::newRow("sounds gives main") << false << "sounds" << "26,51,76,102";
    // A null page reads main as well.
    QTest::newRow("no page gives main") << false << "none" << "26,51,76,102";
    // Worked: 50 % is 127.5 shown as 128, 70 % is 178.5 shown as 178, 90 % is 229.5 shown as 230,
    // 100 % is 255.
    QTest::newRow("clash") << false << "clash" << "128,178,230,255";
    // 1 % gives 2.55, shown as 3, and 99 % gives 252.45, shown as 252.
    QTest::newRow("swing") << false << "swing" << "3,0,252,0";
    // In raw mode the bar values come back unchanged.
    QTest::newRow("raw main") << true << "main" << "10,20,30,40";
    QTest::newRow("raw no page") << true << "none" << "10,20,30,40";
    QTest::newRow("raw clash") << true << "clash" << "50,70,90,100";
}

void TestEditor::get_bank_reads_the_bars_of_the_page()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QString, csv);

    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, raw);
    SetBars(form, "main", {10, 20, 30, 40});
    SetBars(form, "clash", {50, 70, 90, 100});
    SetBars(form, "swing", {1, 0, 99, 0});
    // the boxes are not read: only the bars
    form.ledCRed->blockSignals(true);
    form.ledCRed->setText(QStringLiteral("77"));
    form.ledCRed->blockSignals(false);

    // The none row passes a null page.
    QWidget *target = page == QLatin1String("none") ? nullptr : Page(form, page);
    QCOMPARE(form.GetBank(target)->ToCSV(), csv);
}

void TestEditor::display_mode_sets_labels_buttons_and_maxima_data()
{
    QTest::addColumn<bool>("raw");
    QTest::newRow("percentage") << false;
    QTest::newRow("raw") << true;
}

void TestEditor::display_mode_sets_labels_buttons_and_maxima()
{
    QFETCH(bool, raw);

    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, raw);

    // Each label is its channel name followed by a suffix for the mode.
    const QString suffix = raw ? QStringLiteral(" Raw 0-255") : QStringLiteral(" %age 0-100");
    const std::pair<QLabel *, const char *> labels[] = {
        {form.labColourRed, "Color Red "},    {form.labColourGreen, "Color Green "},
        {form.labColourBlue, "Color Blue "},  {form.labColourWhite, "Color White "},
        {form.labSwingRed, "Swing Red "},     {form.labSwingGreen, "Swing Green "},
        {form.labSwingBlue, "Swing Blue "},   {form.labSwingWhite, "Swing White "},
        {form.labClashRed, "Clash Red "},     {form.labClashGreen, "Clash Green "},
        {form.labClashBlue, "Clash Blue "},   {form.labClashWhite, "Clash White "},
    };
    for (const auto &[label, prefix] : labels)
        QCOMPARE(label->text(), QLatin1String(prefix) + suffix);
    // The three colour buttons are shown only in raw mode.
    for (TColorButton *button : {form.ColorButtonMain, form.ColorButtonSwing, form.ColorButtonClash})
        QCOMPARE(button->isHidden(), !raw);
    const QList<QSlider *> bars = form.findChildren<QSlider *>();
    QCOMPARE(bars.size(), 12);
    for (QSlider *bar : bars) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), raw ? 255 : 100);
    }
}

void TestEditor::lowering_the_maximum_cuts_bars_without_change_events()
{
    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, false);
    form.trackCRed->setValue(40);
    // Raising the maximum from 100 to 255 keeps the bar at 40, so the colour now holds red 40
    // rather than the 102 it held at 40 %.
    SetRawDisplay(form, true);
    // no position is converted: 40 % now reads as raw 40
    QCOMPARE(form.trackCRed->value(), 40);
    QCOMPARE(form.GetBank(form.TabMain)->GetRed(), 40);

    // Both bars go to 200, which only the raw maximum of 255 allows; the swing box shows 200.
    form.trackSwRed->setValue(200);
    form.trackCRed->setValue(200);
    QCOMPARE(form.ledSwRed->text(), QStringLiteral("200"));
    const TGraphicsColor swingShown = form.ColorButtonSwing->ButtonColor();
    const TGraphicsColor mainShown = form.ColorButtonMain->ButtonColor();
    QSignalSpy swingMoves(form.trackSwRed, &QSlider::valueChanged);
    QSignalSpy mainMoves(form.trackCRed, &QSlider::valueChanged);

    // Lowering the maximum to 100 cuts both bars to 100 without valueChanged, so neither box nor
    // button is updated and both keep their state from 200.
    SetRawDisplay(form, false);

    QCOMPARE(form.trackSwRed->value(), 100);
    QCOMPARE(form.trackCRed->value(), 100);
    QVERIFY(swingMoves.isEmpty());
    QVERIFY(mainMoves.isEmpty());
    QCOMPARE(form.ledSwRed->text(), QStringLiteral("200"));
    QCOMPARE(form.ColorButtonSwing->ButtonColor(), swingShown);
    QCOMPARE(form.ColorButtonMain->ButtonColor(), mainShown);
    // the selection at the end empties the main and clash boxes
    for (QLineEdit *box : {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite, form.ledFRed, form.ledFGreen,
                           form.ledFBlue, form.ledFWhite})
        QCOMPARE(box->text(), QString());
    // The other swing boxes keep the 0 they had.
    for (QLineEdit *box : {form.ledSwGreen, form.ledSwBlue, form.ledSwWhite})
        QCOMPARE(box->text(), QStringLiteral("0"));
}

void TestEditor::picked_colour_sets_the_bars_and_detaches_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<uint>("picked");
    QTest::addColumn<QList<int>>("bars");

    // Columns: raw mode, page of the button clicked, the colour the dialog returns, and the bars
    // expected on that page.
    QTest::newRow("pure red") << true << "main" << 0x0000FFu << QList<int>{170, 0, 0, 0};
    QTest::newRow("white") << true << "main" << 0xFFFFFFu << QList<int>{0, 0, 0, 255};
    QTest::newRow("grey part goes to white") << true << "main" << 0x3264C8u << QList<int>{100, 50, 0, 50};
    QTest::newRow("swing button") << true << "swing" << 0x0000FFu << QList<int>{170, 0, 0, 0};
    QTest::newRow("clash button") << true << "clash" << 0xFFFFFFu << QList<int>{0, 0, 0, 255};
    // In percentage mode the same pick gives 67: raw 170 out of 255 is 66.7 %.
    QTest::newRow("percentage flag passed") << false << "main" << 0x0000FFu << QList<int>{67, 0, 0, 0};
}

void TestEditor::picked_colour_sets_the_bars_and_detaches()
{
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(uint, picked);
    QFETCH(QList<int>, bars);

    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, raw);
    // Every box starts at 0, so after the pick each box must show the bar's new value.
    ZeroBoxes(form);
    TColorButton *button = Button(form, page);
    h.dialogs.Colours = {picked};

    // The click asks the scripted dialogs for a colour once, and gets the one queued above.
    button->click();

    const QList<ScriptedDialogs::Call> picks = h.dialogs.CallsOf(QStringLiteral("colour"));
    QCOMPARE(picks.size(), 1);
    QCOMPARE(picks.at(0).text, QStringLiteral("0"));  // preset to the black it showed
    // The pick writes the bars and boxes of the button's page only.
    QCOMPARE(Bars(form, page), bars);
    for (int channel = 0; channel < 4; ++channel)
        QCOMPARE(Box(form, page, channel)->text(), QString::number(bars.at(channel)));
    // A pick that changes the colour leaves the button without its change handler.
    QVERIFY(!button->OnColorChanged);
    // the other pages stay as they were
    for (const QString other : {"main", "clash", "swing"}) {
        if (other != page)
            QCOMPARE(Bars(form, other), (QList<int>{0, 0, 0, 0}));
    }
}

void TestEditor::unchanged_pick_keeps_the_handler_attached_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("same colour confirmed") << false;
    QTest::newRow("cancelled") << true;
}

void TestEditor::unchanged_pick_keeps_the_handler_attached()
{
    QFETCH(bool, cancelled);

    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, true);
    // Raw red 170 alone shows full display red, the colour checked next.
    SetBars(form, "main", {170, 0, 0, 0});
    const TGraphicsColor shown = form.ColorButtonMain->ButtonColor();
    QCOMPARE(shown, TGraphicsColor(0x0000FF));
    // An empty optional is the scripted answer for the cancelled row.
    if (cancelled)
        h.dialogs.Colours = {std::nullopt};
    else
        h.dialogs.Colours = {shown};

    form.ColorButtonMain->click();

    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("colour")).size(), 1);
    QCOMPARE(Bars(form, "main"), (QList<int>{170, 0, 0, 0}));
    QCOMPARE(form.ColorButtonMain->ButtonColor(), shown);
    // With no change the main button keeps its handler; the swing and clash buttons have none.
    QVERIFY(bool(form.ColorButtonMain->OnColorChanged));
    QVERIFY(!form.ColorButtonSwing->OnColorChanged);
    QVERIFY(!form.ColorButtonClash->OnColorChanged);
}

void TestEditor::attached_handler_runs_at_the_next_painting_after_a_cancel()
{
    FormHarness h;
    TForm1 &form = h.Start();
    SetRawDisplay(form, true);
    SetBars(form, "main", {50, 50, 49, 0});
    // Cancelling keeps the bars as they were and the main button's handler attached.
    h.dialogs.Colours = {std::nullopt};
    form.ColorButtonMain->click();
    QCOMPARE(Bars(form, "main"), (QList<int>{50, 50, 49, 0}));

    // paints (75, 50, 50); the handler reads it back as (17, 0, 0, 50)
    form.TrackCBlue->setValue(50);

    // The handler ran once, wrote the read-back values into the bars and boxes, and then detached
    // itself.
    QCOMPARE(Bars(form, "main"), (QList<int>{17, 0, 0, 50}));
    QCOMPARE(form.ledCRed->text(), QStringLiteral("17"));
    QCOMPARE(form.ledCWhite->text(), QStringLiteral("50"));
    QVERIFY(!form.ColorButtonMain->OnColorChanged);

    // detached: a later painting only paints
    form.TrackCGreen->setValue(20);
    // Only green moves; the other bars keep the read-back values.
    QCOMPARE(Bars(form, "main"), (QList<int>{17, 20, 0, 50}));
}

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
