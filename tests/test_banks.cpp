// Bank selection, colour writes, previews and the colour reset, seen on the
// wire of the fake board and in the debug log.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "formharness.h"

namespace {

using Lines = QList<QByteArray>;

// The eight value boxes of the main (C) and clash (F) pages. A bank selection empties only these.
// The swing boxes are left as they were, as the first test checks.
const QStringList MainAndClashBoxes = {"ledCRed", "ledCGreen", "ledCBlue", "ledCWhite",
                                       "ledFRed", "ledFGreen", "ledFBlue", "ledFWhite"};


// Looks up a colour box by its object name, so every entry of MainAndClashBoxes must match a
// child's name exactly.
QLineEdit *Box(TForm1 &form, const QString &name) { return form.findChild<QLineEdit *>(name); }

// Starts against a simulated board and waits until the start-up traffic,
// with its selection of the live bank 0, has died down.
TForm1 &StartIdentified(FormHarness &h)
{
    // Simulate sets up a board that answers the whole protocol. The start-up's own selection of
    // bank 0 then fills the colour pages, and later tests rely on that.
    h.Simulate();
    if (!h.StartIdentified())
        QTest::qFail("the simulated board did not identify itself", __FILE__, __LINE__);
    return h.Form();
}

// Starts against a board that answers only the identification: no bank
// list entry is selected and no bank selection has run.
TForm1 &StartIdentifiedOnly(FormHarness &h)
{
    // Only "V?" gets an answer, so no colour reply ever arrives and no tab is shown by one.
    h.AttachBoard().Answer("V?", "V=1.9.16\n");
    if (!h.StartIdentified())
        QTest::qFail("the board did not identify itself", __FILE__, __LINE__);
    return h.Form();
}

// The user picks an entry of the bank list.
void UserSelectsBank(TForm1 &form, int bank)
{
    form.ComboBank->setCurrentIndex(bank);
    // QComboBox emits activated only on user interaction, never on setCurrentIndex. Emitting it
    // here runs the form's selection handler as a real pick would.
    emit form.ComboBank->activated(bank);
}

// Keeps only the preview lines, those starting "P=", in their order on the wire.
Lines PreviewsOn(const Lines &lines)
{
    Lines previews;
    for (const QByteArray &line : lines) {
        if (line.startsWith("P="))
            previews << line;
    }
    return previews;
}

// A preview leaves either its "preview r,g,b,w" trace or its ">> P=" send line in the log, so
// finding either one means a preview ran.
bool NoPreviewLogged(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("preview ")) || line.startsWith(QLatin1String(">> P=")))
            return false;
    }
    return true;
}

}  // namespace

class TestBanks : public QObject {
    Q_OBJECT

private slots:
    // no test here checks the poll tick's pacing
    void initTestCase() { FormHarness::SetPollInterval(FormHarness::FastPollMs); }
    void user_selection_queues_the_three_queries_and_the_bank();
    void selection_without_an_identified_board_only_empties_boxes();
    void selection_previews_once_per_emptied_box_before_queuing();
    void page_write_sends_the_saber_colour_and_reads_it_back_data();
    void page_write_sends_the_saber_colour_and_reads_it_back();
    void each_write_button_writes_its_own_page_data();
    void each_write_button_writes_its_own_page();
    void no_selected_entry_goes_out_as_minus_one();
    void bank_write_sends_all_three_pages_then_reads_them_back();
    void writes_without_an_identified_board_send_nothing();
    void preview_waits_for_a_bank_selection_and_an_empty_queue();
    void auto_preview_echoes_only_with_extra_debug_data();
    void auto_preview_echoes_only_with_extra_debug();
    void user_page_change_previews_the_page_colour();
    void auto_preview_off_leaves_only_the_preview_buttons();
    void preview_survives_a_disconnect();
    void reset_answered_no_sends_nothing();
    void reset_answered_yes_waits_then_reads_the_bank_back();
    void reset_without_an_identified_board_sends_only_reset();
    void colour_reply_for_the_active_page_previews_each_moved_channel();
    void colour_reply_for_another_page_previews_the_active_colour_per_box_change();
    void shown_page_always_has_a_visible_tab_data();
    void shown_page_always_has_a_visible_tab();
};

void TestBanks::user_selection_queues_the_three_queries_and_the_bank()
{
    FormHarness h;
    TForm1 &form = StartIdentifiedOnly(h);
    // With no colour reply and no user pick, the bank list still has no entry selected.
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QVERIFY(!FormProbe::BankSelected(form));
    // These values tell untouched boxes from emptied ones. The swing bar at 20 and a swing box
    // holding "abc" must survive, while every main and clash box holds "7" so that emptying it
    // shows. The Sounds page is put in front to check that the selection does not move it.
    form.trackSwRed->setValue(20);
    form.ledSwGreen->setText(QStringLiteral("abc"));
    for (const QString &name : MainAndClashBoxes)
        Box(form, name)->setText(QStringLiteral("7"));
    form.pageControl->SetActivePage(form.TabSounds);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // Picking bank 5 empties the boxes at once, but its lines only wait in the command queue until
    // the queue is polled.
    UserSelectsBank(form, 5);

    for (const QString &name : MainAndClashBoxes)
        QCOMPARE(Box(form, name)->text(), QString());
    QCOMPARE(form.ledSwRed->text(), QStringLiteral("20"));
    QCOMPARE(form.ledSwGreen->text(), QStringLiteral("abc"));
    // The swing blue box was never set and keeps its starting "0".
    QCOMPARE(form.ledSwBlue->text(), QStringLiteral("0"));
    // the boxes were emptied, the bars stay
    QCOMPARE(form.trackCRed->value(), 7);
    // Three colour queries (main, clash, swing) go first and the bank switch comes last.
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c5?", "f5?", "w5?", "B=5"}));
    // no colour reply has shown the main page's tab yet, so the Sounds page stays in front
    QCOMPARE(form.pageControl->ActivePage(), form.TabSounds);
    // The bank counts as selected only now. The boxes were emptied before that, so emptying them
    // previewed nothing, since a preview waits for a bank selection.
    QVERIFY(FormProbe::BankSelected(form));

    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), (Lines{"c5?", "f5?", "w5?", "B=5"}));
    // Only the queued lines reach the board and the log holds no preview. This is because the
    // boxes were emptied while no bank was yet selected.
    QVERIFY(NoPreviewLogged(h.LogSince(before)));
}

void TestBanks::selection_without_an_identified_board_only_empties_boxes()
{
    FormHarness h;
    h.AttachBoard();  // a port that never answers
    TForm1 &form = h.Start();
    QVERIFY(FormProbe::SerialPort(form));
    QVERIFY(h.Settle());
    // An empty saber port means the board never identified itself.
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    form.ledSwRed->setText(QStringLiteral("12"));
    h.Board().ClearRecord();

    // The handler is called directly, so no activated signal is involved.
    form.ComboBankSelect(form.ComboBank);

    for (const QString &name : MainAndClashBoxes)
        QCOMPARE(Box(form, name)->text(), QString());
    QCOMPARE(form.ledSwRed->text(), QStringLiteral("12"));
    // Without an identified board nothing is queued and no selection is marked. The swing red box
    // keeps its "12".
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QVERIFY(!FormProbe::BankSelected(form));
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
}

void TestBanks::selection_previews_once_per_emptied_box_before_queuing()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // The start-up already selected bank 0, so previews are allowed from here on.
    QVERIFY(FormProbe::BankSelected(form));
    // the first clash box already empty: it raises no change
    form.ledFRed->setText(QString());
    QVERIFY(h.Settle());
    h.Board().ClearRecord();

    // Re-picking the live bank empties the boxes again. Each box that held text changes, and each
    // change previews the main colour before the queued lines go out.
    UserSelectsBank(form, 0);
    QVERIFY(h.Settle());

    // bank 0: main 255,0,0,0 as shown, previewed for each of the seven boxes that held text
    const Lines expected = {"P=255,0,0,0", "P=255,0,0,0", "P=255,0,0,0", "P=255,0,0,0", "P=255,0,0,0",
                            "P=255,0,0,0", "P=255,0,0,0", "c0?",         "f0?",         "w0?",
                            "B=0"};
    // Only the head of the record is compared. The replies to the queries can make later lines,
    // such as further previews, follow.
    QCOMPARE(h.Board().LineTexts().mid(0, expected.size()), expected);
}

void TestBanks::page_write_sends_the_saber_colour_and_reads_it_back_data()
{
    // Each row gives the display mode, the four main bars in percent, the expected write line, the
    // logged preview of the shown values and the line actually sent. Out of raw mode, 100 % is 255
    // and 50 % is 127.5, rounded half to even to 128. The rows also show red sent lower when
    // another channel is lit: 255 becomes 170 and 128 becomes 85. Red alone stays at 255.
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QByteArray>("preview");

    QTest::newRow("red corrected beside green") << false << QList<int>{100, 100, 0, 0} << QByteArray("c2=170,255,0,0")
                                                << "preview 255,255,0,0" << QByteArray("P=170,255,0,0");
    QTest::newRow("red alone not corrected") << false << QList<int>{100, 0, 0, 0} << QByteArray("c2=255,0,0,0")
                                             << "preview 255,0,0,0" << QByteArray("P=255,0,0,0");
    QTest::newRow("half to even") << false << QList<int>{50, 50, 0, 0} << QByteArray("c2=85,128,0,0")
                                  << "preview 128,128,0,0" << QByteArray("P=85,128,0,0");
    // White at 1 % is 2.55 of 255, which rounds to 3. Lit white also lowers red from 255 to 170.
    QTest::newRow("red beside white") << false << QList<int>{100, 0, 0, 1} << QByteArray("c2=170,0,0,3")
                                      << "preview 255,0,0,3" << QByteArray("P=170,0,0,3");
    // In raw mode the bars hold 0 to 255 values, and they go out unchanged even with red beside
    // green.
    QTest::newRow("raw not corrected") << true << QList<int>{255, 255, 0, 0} << QByteArray("c2=255,255,0,0")
                                       << "preview 255,255,0,0" << QByteArray("P=255,255,0,0");
}

void TestBanks::page_write_sends_the_saber_colour_and_reads_it_back()
{
    QFETCH(bool, raw);
    QFETCH(QList<int>, bars);
    QFETCH(QByteArray, write);
    QFETCH(QString, logged);
    QFETCH(QByteArray, preview);

    FormHarness h;
    TForm1 &form = StartIdentified(h);
    UserSelectsBank(form, 2);
    QVERIFY(h.Settle());
    // Settling after each step lets the selection's queued lines, and any previews the steps
    // cause, reach the board before the record is cleared.
    SetRawDisplay(form, raw);
    QVERIFY(h.Settle());
    SetBars(form, "main", bars);
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    qsizetype before = h.LogLines().size();

    // The write goes out at once, as its ">> " log line shows, while the read-back query for the
    // same page waits in the queue behind it.
    form.btnSend1->click();

    QCOMPARE(h.LogSince(before), (QStringList{QStringLiteral(">> ") + QString::fromLatin1(write)}));
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c2?"}));
    QVERIFY(h.WaitFor([&] { return h.Board().Count("c2?") == 1; }));
    // On the wire the write comes first and its read-back query second.
    QCOMPARE(h.Board().LineTexts().mid(0, 2), (Lines{write, "c2?"}));

    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    before = h.LogLines().size();

    form.btnPreview1->click();

    // The preview log shows the values as displayed, then the line sent with the red correction
    // applied.
    QCOMPARE(h.LogSince(before), (QStringList{logged, QStringLiteral(">> ") + QString::fromLatin1(preview)}));
    QVERIFY(h.WaitFor([&] { return h.Board().Has(preview); }));
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), (Lines{preview}));
}

void TestBanks::each_write_button_writes_its_own_page_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QString>("query");

    // Main has red only, so it goes uncorrected. Clash has red and white at 100 %, so red becomes
    // 170 beside white 255. Swing has blue only and sends 255.
    QTest::newRow("main") << "btnSend1" << QByteArray("c3=255,0,0,0") << "c3?";
    QTest::newRow("clash") << "btnSend2" << QByteArray("f3=170,0,0,255") << "f3?";
    QTest::newRow("swing") << "btnSend3" << QByteArray("w3=0,0,255,0") << "w3?";
}

void TestBanks::each_write_button_writes_its_own_page()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, write);
    QFETCH(QString, query);

    FormHarness h;
    TForm1 &form = StartIdentified(h);
    UserSelectsBank(form, 3);
    QVERIFY(h.Settle());
    SetBars(form, "main", {100, 0, 0, 0});
    SetBars(form, "clash", {100, 0, 0, 100});
    SetBars(form, "swing", {0, 0, 100, 0});
    // The main page is put in front so that each button is seen to write its own page whatever
    // page is active.
    form.pageControl->SetActivePage(form.TabMain);
    QVERIFY(h.Settle());
    h.Board().ClearRecord();

    form.findChild<QPushButton *>(button)->click();

    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{query}));
    QVERIFY(h.WaitFor([&] { return h.Board().Has(query.toLatin1()); }));
    QCOMPARE(h.Board().LineTexts().mid(0, 2), (Lines{write, query.toLatin1()}));
}

void TestBanks::no_selected_entry_goes_out_as_minus_one()
{
    FormHarness h;
    TForm1 &form = StartIdentifiedOnly(h);
    // The list holds eight banks but none is selected, so the index is -1.
    QCOMPARE(form.ComboBank->count(), 8);
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    form.trackCRed->setValue(100);
    h.Board().ClearRecord();

    form.btnSend1->click();
    // The -1 index is put into the write and query as it stands: "c-1=..." and "c-1?".
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c-1?"}));
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), (Lines{"c-1=255,0,0,0", "c-1?"}));

    // a display-mode change runs the selection with no entry selected
    SetRawDisplay(form, true);
    // The display-mode change reruns the bank selection, which queues the same four lines with
    // bank -1.
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c-1?", "f-1?", "w-1?", "B=-1"}));
}

void TestBanks::bank_write_sends_all_three_pages_then_reads_them_back()
{
    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    // the board never answers a swing query, so the swing page stays hidden
    h.Board().SetResponder([&sim](const QByteArray &line) {
        // An empty reply stands for silence. Swing queries ("w...?") get none, and every other
        // line is answered by the simulated board.
        return line.startsWith('w') && line.endsWith('?') ? QByteArray() : sim.Respond(line);
    });
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());
    UserSelectsBank(form, 4);
    QVERIFY(h.Settle());
    // No swing reply ever came, so the swing tab was never shown.
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    SetBars(form, "main", {100, 100, 0, 0});
    SetBars(form, "clash", {50, 0, 0, 0});
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    form.btnSendBanks->click();

    // The bank write sends every page, the hidden swing page included. Clash red at 50 % is alone
    // on its page, so it gets no correction: 127.5 rounds to 128.
    QCOMPARE(h.LogSince(before),
             (QStringList{">> c4=170,255,0,0", ">> f4=128,0,0,0", ">> w4=0,0,0,0"}));
    // Only the three read-back queries are queued, with no bank switch after them.
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c4?", "f4?", "w4?"}));
    QVERIFY(h.WaitFor([&] { return h.Board().Has("w4?"); }));
    QCOMPARE(h.Board().LineTexts().mid(0, 6),
             (Lines{"c4=170,255,0,0", "f4=128,0,0,0", "w4=0,0,0,0", "c4?", "f4?", "w4?"}));
}

void TestBanks::writes_without_an_identified_board_send_nothing()
{
    FormHarness h;
    h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.Settle());
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    form.trackCRed->setValue(100);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // The handlers are called directly, so the buttons' enabled state does not matter here.
    form.btnSend1Click(form.btnSend1);
    form.btnSend2Click(form.btnSend2);
    form.btnSend3Click(form.btnSend3);
    form.btnSendBanksClick(form.btnSendBanks);

    QCOMPARE(h.LogSince(before), QStringList());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
}

void TestBanks::preview_waits_for_a_bank_selection_and_an_empty_queue()
{
    FormHarness h;
    TForm1 &form = StartIdentifiedOnly(h);
    // Auto-preview is on from the start, so a bar move would preview if previews were allowed.
    QVERIFY(form.miAutoPreview->isChecked());
    h.Board().ClearRecord();
    qsizetype before = h.LogLines().size();

    // identified, but no bank selected yet
    form.trackCRed->setValue(100);
    form.btnPreview1->click();
    QCOMPARE(h.LogSince(before), QStringList());

    UserSelectsBank(form, 1);
    before = h.LogLines().size();
    // the selection's lines wait in the queue
    form.TrackCGreen->setValue(100);
    form.btnPreview1->click();
    // While the queue still holds the selection's lines, a preview is held back even though a bank
    // is now selected.
    QCOMPARE(h.LogSince(before), QStringList());

    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), (Lines{"c1?", "f1?", "w1?", "B=1"}));
    h.Board().ClearRecord();
    before = h.LogLines().size();
    form.btnPreview1->click();
    // With the queue drained, the button previews: shown 255,255,0,0, sent with red lowered to
    // 170.
    QCOMPARE(h.LogSince(before), (QStringList{"preview 255,255,0,0", ">> P=170,255,0,0"}));
    QVERIFY(h.WaitFor([&] { return h.Board().Has("P=170,255,0,0"); }));
}

void TestBanks::auto_preview_echoes_only_with_extra_debug_data()
{
    QTest::addColumn<bool>("extra");
    QTest::newRow("plain") << false;
    QTest::newRow("extra debug") << true;
}

void TestBanks::auto_preview_echoes_only_with_extra_debug()
{
    QFETCH(bool, extra);

    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // The extra debug mark decides only whether the send line of an auto-preview is logged. The
    // "preview" trace appears either way.
    form.miExtraDebugInfo->setChecked(extra);
    h.Board().ClearRecord();
    qsizetype before = h.LogLines().size();

    // 50 % red is 127.5 of 255, which rounds to 128. The bar move alone triggers an auto-preview.
    form.trackCRed->setValue(50);

    const QStringList logged = h.LogSince(before);
    QVERIFY(logged.contains(QStringLiteral("preview 128,0,0,0")));
    QCOMPARE(logged.contains(QStringLiteral(">> P=128,0,0,0")), extra);
    // the extra mark also traces the reads of the page
    QCOMPARE(logged.contains(QStringLiteral("setRed 1,50")), extra);
    QVERIFY(h.WaitFor([&] { return h.Board().Has("P=128,0,0,0"); }));

    before = h.LogLines().size();
    // The button's preview logs its send line whatever the extra debug mark says.
    form.btnPreview1->click();
    const QStringList button = h.LogSince(before);
    QVERIFY(button.contains(QStringLiteral("preview 128,0,0,0")));
    QVERIFY(button.contains(QStringLiteral(">> P=128,0,0,0")));
    // The board gets the same preview twice: once from the bar move, once from the button.
    QVERIFY(h.WaitFor([&] { return h.Board().Count("P=128,0,0,0") == 2; }));
}

void TestBanks::user_page_change_previews_the_page_colour()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // the start-up's bank selection came before the colour replies showed the tabs
    QCOMPARE(form.pageControl->ActivePage(), form.TabSounds);
    QVERIFY(form.pageControl->TabVisible(form.TabMain));
    h.Board().ClearRecord();

    // the user brings pages to the front: clash, Sounds (the main colour), main
    form.pageControl->setCurrentWidget(form.TabClash);
    form.pageControl->setCurrentWidget(form.TabSounds);
    form.pageControl->setCurrentWidget(form.TabMain);
    // a page change made by the program previews nothing
    form.pageControl->SetActivePage(form.TabClash);
    form.pageControl->SetActivePage(form.TabMain);

    QVERIFY(h.Settle());
    // There are three previews for the three user changes and none for the two SetActivePage
    // calls. Bank 0's clash colour is white only.
    QCOMPARE(h.Board().LineTexts(), (Lines{"P=0,0,0,255", "P=255,0,0,0", "P=255,0,0,0"}));
}

void TestBanks::auto_preview_off_leaves_only_the_preview_buttons()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // With auto-preview off, no bar move, box edit or page change previews anything.
    form.miAutoPreview->setChecked(false);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    form.TrackFGreen->setValue(100);
    // 5 % blue is 12.75 of 255, which rounds to 13.
    form.ledCBlue->setText(QStringLiteral("5"));
    form.pageControl->setCurrentWidget(form.TabClash);
    form.pageControl->setCurrentWidget(form.TabSounds);
    QVERIFY(NoPreviewLogged(h.LogSince(before)));

    form.btnPreview2->click();
    form.btnPreview1->click();

    // Each button previews its own page. The clash colour green with white goes out unchanged,
    // while the main colour's red is lowered from 255 to 170 beside blue.
    QCOMPARE(h.LogSince(before),
             (QStringList{"preview 0,255,0,255", ">> P=0,255,0,255", "preview 255,0,13,0", ">> P=170,0,13,0"}));
    QVERIFY(h.WaitFor([&] { return h.Board().Has("P=170,0,13,0"); }));
    QCOMPARE(h.Board().LineTexts(), (Lines{"P=0,255,0,255", "P=170,0,13,0"}));
}

void TestBanks::preview_survives_a_disconnect()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    form.btnDisconnect->click();
    // After a disconnect the button offers "Connect".
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    const qsizetype before = h.LogLines().size();

    // the disconnected group is disabled, so the handler is called as its button would
    form.btnPreview1Click(form.btnPreview1);

    // The preview still runs and logs its send line after the disconnect.
    QCOMPARE(h.LogSince(before), (QStringList{"preview 255,0,0,0", ">> P=255,0,0,0"}));
}

void TestBanks::reset_answered_no_sends_nothing()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    h.Board().ClearRecord();
    // The dialog script answers the confirmation with No. Earlier calls are cleared, so only this
    // button's question is counted.
    h.dialogs.Calls.clear();
    h.dialogs.Answers = {mrNo};
    const qsizetype before = h.LogLines().size();

    form.btnResetColours->click();

    const QList<ScriptedDialogs::Call> asked = h.dialogs.CallsOf(QStringLiteral("message"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).caption, QStringLiteral("Reset"));
    QCOMPARE(asked.at(0).text, QStringLiteral("Do you wish to Reset all Colours to Defaults?"));
    // A Yes/No confirmation captioned "Reset" is asked once. Answered No, the reset logs, queues
    // and sends nothing.
    QCOMPARE(asked.at(0).buttons, int(mbYes | mbNo));
    QCOMPARE(asked.at(0).type, TMsgDlgType::mtConfirmation);
    QCOMPARE(h.LogSince(before), QStringList());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
}

void TestBanks::reset_answered_yes_waits_then_reads_the_bank_back()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    UserSelectsBank(form, 6);
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    h.dialogs.Answers = {mrYes};
    const qsizetype before = h.LogLines().size();

    // The click only returns after the handler has blocked for at least 490 ms between the reset
    // and the reread of the bank.
    QElapsedTimer blocked;
    blocked.start();
    form.btnResetColours->click();
    QVERIFY(blocked.elapsed() >= 490);

    // The reset goes out first. The queue then holds bank 6's full selection, so the reset reruns
    // the bank selection.
    QCOMPARE(h.LogSince(before).value(0), QStringLiteral(">> RESET"));
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c6?", "f6?", "w6?", "B=6"}));
    QVERIFY(h.Settle());
    // bank 6 shows 100, 50, 0, 0 %: the selection previews it once per emptied box, then queues
    Lines expected = {"RESET"};
    for (int box = 0; box < 8; ++box)
        expected << "P=170,128,0,0";
    expected << "c6?" << "f6?" << "w6?" << "B=6";
    const auto lines = h.Board().Lines();
    QVERIFY(lines.size() >= size_t(expected.size()));
    QCOMPARE(h.Board().LineTexts().mid(0, expected.size()), expected);
    // Board timestamps show the pause on the wire between RESET and the first preview. It is held
    // to 450 ms, a lower bound than the 490 ms timed on the test's side.
    QVERIFY(lines.at(1).at - lines.at(0).at >= std::chrono::milliseconds(450));
}

void TestBanks::reset_without_an_identified_board_sends_only_reset()
{
    FormHarness h;
    h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.Settle());
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    h.Board().ClearRecord();
    h.dialogs.Answers = {mrYes};
    const qsizetype before = h.LogLines().size();

    // the group is disabled without a board, so the handler is called as its button would
    form.btnResetColoursClick(form.btnResetColours);

    // Without an identified board only RESET goes out. The boxes are still emptied, but nothing is
    // queued to read them back.
    QCOMPARE(h.LogSince(before), (QStringList{">> RESET"}));
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    for (const QString &name : MainAndClashBoxes)
        QCOMPARE(Box(form, name)->text(), QString());
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), (Lines{"RESET"}));
}

void TestBanks::colour_reply_for_the_active_page_previews_each_moved_channel()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // the start-up's bank selection came before the colour replies showed the tabs
    QCOMPARE(form.pageControl->ActivePage(), form.TabSounds);
    QVERIFY(form.pageControl->TabVisible(form.TabMain));
    // with its tab shown, the main page comes to the front
    form.pageControl->SetActivePage(form.TabMain);
    QCOMPARE(form.pageControl->ActivePage(), form.TabMain);
    h.Board().ClearRecord();

    // red 170 from the saber is 255 here: (255, 255, 51, 255), that is 100, 100, 20, 100 %
    h.Board().Send("c0=170,255,51,255\n");
    // The wait ends once white, the last channel of the reply, reaches its bar.
    QVERIFY(h.WaitFor([&] { return form.TrackCWhite->value() == 100; }));
    QVERIFY(h.Settle());

    // red stays at 100; each later channel's move previews the bars as they stand,
    // and the filled active page previews once more
    QCOMPARE(h.Board().LineTexts(),
             (Lines{"P=170,255,0,0", "P=170,255,51,0", "P=170,255,51,255", "P=170,255,51,255"}));
    QCOMPARE(form.ledCBlue->text(), QStringLiteral("20"));
}

void TestBanks::colour_reply_for_another_page_previews_the_active_colour_per_box_change()
{
    FormHarness h;
    TForm1 &form = StartIdentified(h);
    // the start-up's bank selection came before the colour replies showed the tabs
    QCOMPARE(form.pageControl->ActivePage(), form.TabSounds);
    QVERIFY(form.pageControl->TabVisible(form.TabMain));
    // clash shows 0, 0, 0, 100; its green box emptied, so showing an unchanged 0 changes the box
    form.ledFGreen->setText(QString());
    QVERIFY(h.Settle());
    h.Board().ClearRecord();

    h.Board().Send("f0=170,0,51,0\n");
    // The wait ends once clash white has been set from the reply.
    QVERIFY(h.WaitFor([&] { return form.TrackFWhite->value() == 0; }));
    QVERIFY(h.Settle());

    // red 100 %, green box refilled, blue 20 %, white 0: four box changes
    QCOMPARE(h.Board().LineTexts(), (Lines{"P=255,0,0,0", "P=255,0,0,0", "P=255,0,0,0", "P=255,0,0,0"}));
    // Red 170 from the saber shows as 100 %, and blue 51 shows as 20 % of 255.
    QCOMPARE((QList<int>{form.trackFRed->value(), form.TrackFGreen->value(), form.TrackFBlue->value(),
                         form.TrackFWhite->value()}),
             (QList<int>{100, 0, 20, 0}));
}

void TestBanks::shown_page_always_has_a_visible_tab_data()
{
    // "after" names the steps run before the check, read with startsWith and endsWith. "shown"
    // names the page expected in front, and mainTab says whether the main tab should be visible.
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("mainTab");

    QTest::newRow("an opening, the board silent") << "opening" << "sounds" << false;
    QTest::newRow("a bank selection before any colour reply") << "selection" << "sounds" << false;
    QTest::newRow("early firmware declined") << "early" << "sounds" << false;
    QTest::newRow("the first colour reply") << "reply" << "sounds" << true;
    QTest::newRow("a bank selection after a colour reply") << "reply, selection" << "main" << true;
}

void TestBanks::shown_page_always_has_a_visible_tab()
{
    QFETCH(QString, after);
    QFETCH(QString, shown);
    QFETCH(bool, mainTab);

    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // The early firmware answers with a "Build:" line, and its follow-up question is declined with
    // No.
    if (after == QLatin1String("early")) {
        board.Answer("V?", "Build: 1.9.12\n");
        h.dialogs.Answers = {mrNo};
    } else if (after != QLatin1String("opening")) {
        board.Answer("V?", "V=1.9.16\n");
    }
    TForm1 &form = h.Start();
    // Auto-preview is turned off so that page changes send nothing. The form is shown so that tab
    // and widget visibility can be checked.
    form.miAutoPreview->setChecked(false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The spy counts runs of the page-change handler's signal. It is attached after start-up, so
    // only the changes made from here on count.
    QSignalSpy changes(form.pageControl, &TPageControl::Change);

    if (after == QLatin1String("opening")) {
        QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    } else if (after == QLatin1String("early")) {
        QVERIFY(h.WaitFor([&] { return h.dialogs.CallsOf("message").size() == 1; }));
        QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
    } else {
        QVERIFY(h.WaitIdentified());
    }
    QVERIFY(h.Settle());
    if (after.startsWith(QLatin1String("reply"))) {
        // The first colour reply shows the main tab, yet the Sounds page stays in front until a
        // bank selection.
        board.Send("c0=10,20,30,40\n");
        QVERIFY(h.WaitFor([&] { return form.pageControl->TabVisible(form.TabMain); }));
        QVERIFY(h.Settle());
    }
    if (after.endsWith(QLatin1String("selection"))) {
        UserSelectsBank(form, 2);
        QVERIFY(h.Settle());
    }

    QWidget *page = Page(form, shown);
    QCOMPARE(form.pageControl->ActivePage(), page);
    // The tab bar's current index must point at the page that is in front.
    QCOMPARE(form.pageControl->tabBar()->currentIndex(), form.pageControl->indexOf(page));
    QVERIFY(form.pageControl->TabVisible(page));
    QCOMPARE(form.pageControl->TabVisible(form.TabMain), mainTab);
    QVERIFY(page->isVisible());
    // On the Sounds page its controls must be visible, not just the page itself.
    if (page == form.TabSounds) {
        QVERIFY(form.chOn->isVisible());
        QVERIFY(form.btnRefreshLists->isVisible());
    }
    // program-made page changes run no page-change handler
    QCOMPARE(changes.count(), 0);
}

QTEST_MAIN(TestBanks)
#include "test_banks.moc"
