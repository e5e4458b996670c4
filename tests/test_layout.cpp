// The main window's layout: the first size and the minimum size held, the
// groups, buttons and track bars placed by their formulas at any size, and the
// Sounds page's columns and buttons.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>

#include "formharness.h"

namespace {

// Clamps a layout formula to zero, because a negative width or height comes out as an empty
// control; in the tiny row, for example, the track bars end up 0 wide.
int Size(int value) { return std::max(value, 0); }

// Shows the window and waits until it is on the screen.
bool ShowWindow(TForm1 &form)
{
    form.show();
    // Returns false if the window is not exposed within Qt Test's default wait, so every caller
    // wraps it in QVERIFY.
    return QTest::qWaitForWindowExposed(&form);
}

// The menu bar's height as Qt's own layout of the window measures it.
int MenuBarHeight(TForm1 &form)
{
    // Once shown, the central widget starts right below an inside menu bar, so its y is the bar's
    // height; before the first show only the size hint is available, and a hidden bar counts as 0.
    if (form.isVisible())
        return form.centralWidget()->y();
    return form.menuBar()->isHidden() ? 0 : form.menuBar()->sizeHint().height();
}

}  // namespace

// Qt Test runs each private slot below as a test, and a slot ending in _data feeds its rows to the
// slot of the same name, which reads them with QFETCH.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void first_show_gives_800_by_430();
    void smaller_size_is_undone_data();
    void smaller_size_is_undone();
    void no_minimum_before_the_first_show();
    void second_show_keeps_the_enlarged_size();
    void window_layout_data();
    void window_layout();
    void sounds_page_columns_and_buttons_data();
    void sounds_page_columns_and_buttons();
    void debug_log_shown_or_hidden_keeps_the_layout();
};

// The window is shown, hidden and shown again across the slots, so the application must not quit
// when it stops showing its last window.
void TestLayout::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

void TestLayout::first_show_gives_800_by_430()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // Start leaves the form at 1500 by 800, which shows that the first show itself sets 800 by 430
    // rather than keeping the size it was given.
    QCOMPARE(form.size(), QSize(1500, 800));
    QVERIFY(ShowWindow(form));

    QCOMPARE(form.size(), QSize(800, 430));
    // the port row as the first show places it
    QCOMPARE(form.ComboBox1->geometry(), QRect(84, 4, 260, form.ComboBox1->height()));
    QCOMPARE(form.labStatus->x(), 354);
    // laid out at the new size
    QCOMPARE(form.GroupPort->width(), 790);
    // The banks group is the window width times 64, divided by 100, minus 10: 800 * 64 / 100 =
    // 512, and 512 - 10 = 502.
    QCOMPARE(form.GroupBanks->width(), 502);
}

void TestLayout::smaller_size_is_undone_data()
{
    QTest::addColumn<QSize>("attempt");
    QTest::addColumn<QSize>("result");

    // Each dimension is raised on its own to at least 800 by 430, so 640 by 600 keeps its height
    // and ends as 800 by 600.
    QTest::newRow("narrower") << QSize(700, 430) << QSize(800, 430);
    QTest::newRow("lower") << QSize(800, 300) << QSize(800, 430);
    QTest::newRow("both") << QSize(799, 429) << QSize(800, 430);
    QTest::newRow("narrower but higher") << QSize(640, 600) << QSize(800, 600);
    QTest::newRow("larger is kept") << QSize(1024, 700) << QSize(1024, 700);
}

void TestLayout::smaller_size_is_undone()
{
    QFETCH(QSize, attempt);
    QFETCH(QSize, result);

    FormHarness h;
    TForm1 &form = h.Start();
    QVERIFY(ShowWindow(form));
    form.resize(attempt);
    QCOMPARE(form.size(), result);
    // the layout that ran last saw the size that stayed
    QCOMPARE(form.GroupPort->width(), result.width() - 10);
    // The info group is 71 down with 10 below it, so its height is H - 81; at 430 high that is
    // 349.
    QCOMPARE(form.InfoBank->height(), result.height() - 81);
}

void TestLayout::no_minimum_before_the_first_show()
{
    FormHarness h;
    TForm1 &form = h.Start();
    form.resize(600, 300);
    // An unshown window gets its layout by calling FormResize directly; no minimum is in force
    // yet, so 600 by 300 stays and the port group is 600 - 10 = 590 wide.
    form.FormResize(&form);
    QCOMPARE(form.size(), QSize(600, 300));
    QCOMPARE(form.GroupPort->width(), 590);
}

void TestLayout::second_show_keeps_the_enlarged_size()
{
    FormHarness h;
    TForm1 &form = h.Start();
    QVERIFY(ShowWindow(form));
    form.resize(1000, 600);
    // The port row is moved out of place on purpose, so the second show can be seen placing it
    // again.
    form.ComboBox1->resize(100, form.ComboBox1->height());
    form.labStatus->move(0, form.labStatus->y());
    form.hide();

    QVERIFY(ShowWindow(form));
    QCOMPARE(form.size(), QSize(1000, 600));
    // only the port row is placed again
    QCOMPARE(form.ComboBox1->width(), 260);
    QCOMPARE(form.labStatus->x(), 354);
    // and the minimum stays what the first show fixed
    form.resize(500, 300);
    QCOMPARE(form.size(), QSize(800, 430));
}

void TestLayout::window_layout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("menuInside");
    // the numbers that follow from the width alone
    QTest::addColumn<int>("portWidth");
    QTest::addColumn<int>("disconnectLeft");
    QTest::addColumn<int>("banksWidth");
    QTest::addColumn<int>("infoLeft");
    QTest::addColumn<int>("infoWidth");
    QTest::addColumn<int>("barWidth");

    // The width columns follow from W alone. At 800, infoLeft is 800 * 64 / 100 = 512, banksWidth
    // is 512 - 10, infoWidth is 800 - 512 - 10 = 278, and in every row disconnectLeft is portWidth
    // - 136.
    QTest::newRow("first size") << QSize(800, 430) << true << true << 790 << 654 << 502 << 512 << 278 << 145;
    // 799 * 64 = 51136, div 100 = 511; only before the first show can it be that narrow
    QTest::newRow("799 wide") << QSize(799, 430) << false << true << 789 << 653 << 501 << 511 << 278 << 144;
    QTest::newRow("enlarged") << QSize(1280, 720) << true << true << 1270 << 1134 << 809 << 819 << 451 << 298;
    QTest::newRow("menu bar outside the window") << QSize(800, 430) << true << false << 790 << 654 << 502 << 512
                                                 << 278 << 145;
    QTest::newRow("odd sizes") << QSize(1001, 613) << true << true << 991 << 855 << 630 << 640 << 351 << 209;
    // formulas that come out negative give empty controls
    QTest::newRow("tiny, before the first show") << QSize(300, 120) << false << true << 290 << 154 << 182 << 192
                                                 << 98 << 0;
}

void TestLayout::window_layout()
{
    QFETCH(QSize, size);
    QFETCH(bool, shown);
    QFETCH(bool, menuInside);
    QFETCH(int, portWidth);
    QFETCH(int, disconnectLeft);
    QFETCH(int, banksWidth);
    QFETCH(int, infoLeft);
    QFETCH(int, infoWidth);
    QFETCH(int, barWidth);

    FormHarness h;
    TForm1 &form = h.Start();
    // where the platform has its own menu bar it is not part of the window
    form.menuBar()->setVisible(menuInside);
    if (shown)
        QVERIFY(ShowWindow(form));
    form.resize(size);
    if (!shown)
        form.FormResize(&form);
    QCOMPARE(form.size(), size);

    const int W = size.width();
    const int H = size.height();
    const int Mh = MenuBarHeight(form);
    if (menuInside)
        QVERIFY(Mh > 0);
    else
        QCOMPARE(Mh, 0);
    const int CW = W;
    const int CH = H - Mh;
    if (shown)
        QCOMPARE(form.centralWidget()->size(), QSize(CW, CH));

    QCOMPARE(form.GroupPort->geometry(), QRect(5, 4, portWidth, 55));
    QCOMPARE(form.btnDisconnect->geometry(), QRect(disconnectLeft, 0, 120, 30));
    const QRect banks(5, 71, banksWidth, Size(CH - 71 - 10));
    QCOMPARE(form.GroupBanks->geometry(), banks);
    QCOMPARE(form.pageControl->geometry(),
             QRect(8, 32, Size(banks.width() - 16), Size(banks.height() - 35 - Mh - 140)));

    const QRect info(infoLeft, 71, infoWidth, Size(H - 71 - 10));
    QCOMPARE(form.InfoBank->geometry(), info);
    QCOMPARE(form.Memo1->geometry(), QRect(3, 52, Size(info.width() - 10), Size(info.height() - 52 - 50 - Mh)));
    QCOMPARE(form.labBuild->pos(), QPoint(3, 4));
    QCOMPARE(form.labSerial->pos(), QPoint(3, 28));

    const int w = banks.width() - 20;
    // The two bank buttons share one top 75 + Mh above the group's bottom; Send lines up its right
    // edge with w. At 800 wide, w is 482, so it starts at 337.
    const int buttonsTop = banks.height() - 35 - 40 - Mh;
    QCOMPARE(form.btnSendBanks->geometry(), QRect(w - 145, buttonsTop, 145, 35));
    QCOMPARE(form.btnResetColours->geometry(), QRect(8, buttonsTop, 130, 35));

    const QSlider *bars[] = {form.trackCRed,  form.TrackCGreen,  form.TrackCBlue,  form.TrackCWhite,
                             form.trackFRed,  form.TrackFGreen,  form.TrackFBlue,  form.TrackFWhite,
                             form.trackSwRed, form.TrackSwGreen, form.TrackSwBlue, form.TrackSwWhite};
    for (const QSlider *bar : bars) {
        QCOMPARE(bar->width(), barWidth);
        QCOMPARE(bar->height(), 25);
    }
    QCOMPARE(form.trackCRed->x(), 92);
    // Only the Clash row starts its bars at 96; in each row the colour button sits 16 past the
    // bar's end, for example 92 + 145 + 16 = 253 at the first size.
    QCOMPARE(form.trackFRed->x(), 96);
    QCOMPARE(form.trackSwRed->x(), 92);
    QCOMPARE(form.ColorButtonMain->geometry(), QRect(92 + barWidth + 16, 12, 95, 40));
    QCOMPARE(form.ColorButtonClash->geometry(), QRect(96 + barWidth + 16, 12, 95, 40));
    QCOMPARE(form.ColorButtonSwing->geometry(), QRect(92 + barWidth + 16, 12, 95, 40));

    const int pageWidth = form.pageControl->width();
    for (const QPushButton *preview : {form.btnPreview1, form.btnPreview2, form.btnPreview3})
        QCOMPARE(preview->geometry(), QRect(pageWidth - 16 - 90, 12, 90, 40));
    for (const QPushButton *write : {form.btnSend1, form.btnSend2, form.btnSend3})
        QCOMPARE(write->geometry(), QRect(pageWidth - 16 - 155, 120, 155, 35));
}

void TestLayout::sounds_page_columns_and_buttons_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("first size") << QSize(800, 430);
    QTest::newRow("enlarged") << QSize(1280, 720);
    QTest::newRow("odd sizes") << QSize(1001, 613);
}

void TestLayout::sounds_page_columns_and_buttons()
{
    QFETCH(QSize, size);

    FormHarness h;
    TForm1 &form = h.Start();
    // Sounds is made the active page before the show, so its page gets a real size to lay its
    // columns out on.
    form.pageControl->SetActivePage(form.TabSounds);
    QVERIFY(ShowWindow(form));
    form.resize(size);
    QCOMPARE(form.size(), size);
    // the page's size as Qt lays out the page control
    QTRY_COMPARE(form.TabSounds->size(), QSize(form.pageControl->ClientWidth(), form.pageControl->ClientHeight()));
    const int PW = form.TabSounds->width();
    const int PH = form.TabSounds->height();

    // The page splits into four equal columns, and each list is its quarter minus 32.
    const int listWidth = Size(PW / 4 - 32);
    const int lowerCaptionTop = (PH - 2 * 8) / 2;
    const int lowerListTop = 32 + lowerCaptionTop - 8;
    // With PH = 200, for example, the lower captions start at (200 - 16) / 2 = 92, the lower lists
    // at 32 + 92 - 8 = 116, and every list is 200 - 116 - 40 = 44 high.
    const int listHeight = Size(PH - lowerListTop - 16 - 8 - 16);
    struct Cell {
        QLabel *caption;
        TCheckListBox *list;
        int column;
        bool lower;
    };
    // Column 3 holds Clash in its upper cell only; the lower right of the page is where the three
    // buttons stack.
    const Cell cells[] = {
        {form.labOn, form.chOn, 0, false},           {form.labOff, form.chOff, 0, true},
        {form.labHum, form.chHum, 1, false},         {form.labSwing, form.chSwing, 1, true},
        {form.labSmoothA, form.chSmoothA, 2, false}, {form.labSmoothB, form.chSmoothB, 2, true},
        {form.labClash, form.chClash, 3, false},
    };
    for (const Cell &cell : cells) {
        // With PW = 400, column 3 starts at 400 * 3 / 4 + 16 = 316.
        const int left = (PW * cell.column) / 4 + 16;
        QCOMPARE(cell.caption->pos(), QPoint(left, cell.lower ? lowerCaptionTop : 8));
        QCOMPARE(cell.caption->height(), 16);
        QCOMPARE(cell.list->geometry(), QRect(left, cell.lower ? lowerListTop : 32, listWidth, listHeight));
    }

    const int buttonLeft = PW - 90 - 16;
    const int uploadTop = PH - 40 - 16;
    // Going up from Upload, the buttons step 56 apart: 40 of height plus a 16 gap.
    QCOMPARE(form.btnUpload->geometry(), QRect(buttonLeft, uploadTop, 90, 40));
    QCOMPARE(form.btnRefreshLists->geometry(), QRect(buttonLeft, uploadTop - 56, 90, 40));
    QCOMPARE(form.btnDeleteFiles->geometry(), QRect(buttonLeft, uploadTop - 112, 90, 40));
}

void TestLayout::debug_log_shown_or_hidden_keeps_the_layout()
{
    FormHarness h;
    TForm1 &form = h.Start();
    QVERIFY(ShowWindow(form));
    form.resize(1100, 650);
    // Memo1's geometry is taken while it is still hidden, which shows that it is laid out the same
    // whether or not it is visible.
    const QRect hidden = form.Memo1->geometry();
    QVERIFY(form.Memo1->isHidden());

    // Each call to miDebugClick flips Memo1's visibility, so the second call below hides it again.
    form.miDebugClick(form.miDebug);
    QVERIFY(form.Memo1->isVisible());
    QCOMPARE(form.Memo1->geometry(), hidden);
    // 102 is the 52 top plus the 50 bottom margin from Memo1's formula in window_layout.
    QCOMPARE(form.Memo1->size(), QSize(form.InfoBank->width() - 10, form.InfoBank->height() - 102 - MenuBarHeight(form)));

    form.miDebugClick(form.miDebug);
    QVERIFY(form.Memo1->isHidden());
    QCOMPARE(form.Memo1->geometry(), hidden);
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
