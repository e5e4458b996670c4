// The window's first size, its minimum size and the placing of its controls
// whenever its size changes.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "mainwindow/form1.h"

namespace {

// A formula that comes out negative gives an empty control, not an invalid one.
int Size(int value) { return std::max(value, 0); }

void SetLeft(QWidget *w, int left) { w->move(left, w->y()); }
void SetTop(QWidget *w, int top) { w->move(w->x(), top); }
void SetWidth(QWidget *w, int width) { w->resize(Size(width), w->height()); }
void SetHeight(QWidget *w, int height) { w->resize(w->width(), Size(height)); }

}  // namespace

int TForm1::MenuHeight() const
{
    // the height Qt's own layout gives the bar above the client area
    const QWidget *bar = menuWidget();
    if (!bar || bar->isHidden() || bar->isWindow())
        return 0;
    int height = bar->heightForWidth(std::max(width(), bar->minimumWidth()));
    if (height < 0)
        height = bar->sizeHint().height();
    return std::clamp(height, bar->minimumHeight(), bar->maximumHeight());
}

void TForm1::FormShow(QObject *)
{
    if (MinFormWidth == 0) {
        resize(800, height());
        MinFormWidth = width();
    }
    if (MinFormHeight == 0) {
        resize(width(), 430);
        MinFormHeight = height();
    }
    SetWidth(ComboBox1, 260);
    SetLeft(labStatus, ComboBox1->x() + ComboBox1->width() + 10);
}

void TForm1::FormResize(QObject *)
{
    // each resize runs the layout again at the new size
    if (width() < MinFormWidth)
        resize(MinFormWidth, height());
    if (height() < MinFormHeight)
        resize(width(), MinFormHeight);

    const int W = width();
    const int H = height();
    const int Mh = MenuHeight();
    const int CW = W;
    const int CH = H - Mh;

    // port row and the two groups
    GroupPort->setGeometry(5, GroupPort->y(), Size(CW - 10), GroupPort->height());
    const int groupTop = GroupPort->height() + 16;
    GroupBanks->setGeometry(5, groupTop, Size((CW * 64) / 100 - 10), Size(CH - groupTop - 10));
    pageControl->resize(Size(GroupBanks->width() - 2 * pageControl->x()),
                        Size(GroupBanks->height() - btnSendBanks->height() - Mh - 140));

    // sounds page: four columns of lists with their captions above them
    int PW = pageControl->ClientWidth();
    int PH = pageControl->ClientHeight();
    const std::pair<QLabel *, QList<QWidget *>> columns[] = {
        {labOn, {chOn, labOff, chOff}},
        {labHum, {chHum, labSwing, chSwing}},
        {labSmoothA, {chSmoothA, labSmoothB, chSmoothB}},
        {labClash, {chClash}},
    };
    const int lefts[] = {16, PW / 4 + 16, (PW * 2) / 4 + 16, (PW * 3) / 4 + 16};
    for (int column = 0; column < 4; ++column) {
        QLabel *caption = columns[column].first;
        SetLeft(caption, lefts[column]);
        for (QWidget *control : columns[column].second)
            SetLeft(control, caption->x());
    }
    SetWidth(chOn, PW / 4 - 32);
    for (TCheckListBox *list : {chOff, chHum, chSwing, chSmoothA, chSmoothB, chClash})
        SetWidth(list, chOn->width());
    SetTop(labOff, (PH - 2 * labOn->y()) / 2);
    SetTop(chOff, chOn->y() + labOff->y() - labOn->y());
    SetHeight(chOff, PH - chOff->y() - 16 - labOn->y() - labOn->height());
    for (TCheckListBox *list : {chOn, chHum, chSwing, chSmoothA, chSmoothB, chClash})
        SetHeight(list, chOff->height());
    for (QLabel *caption : {labHum, labSmoothA, labClash})
        SetTop(caption, labOn->y());
    for (TCheckListBox *list : {chHum, chSmoothA, chClash})
        SetTop(list, chOn->y());
    for (QLabel *caption : {labSwing, labSmoothB})
        SetTop(caption, labOff->y());
    for (TCheckListBox *list : {chSwing, chSmoothB})
        SetTop(list, chOff->y());

    // sounds page buttons, stacked upwards from the bottom-right corner
    PW = pageControl->ClientWidth();
    PH = pageControl->ClientHeight();
    btnUpload->move(PW - btnUpload->width() - 16, PH - btnUpload->height() - 16);
    btnRefreshLists->move(PW - btnRefreshLists->width() - 16, btnUpload->y() - btnRefreshLists->height() - 16);
    btnDeleteFiles->move(PW - btnDeleteFiles->width() - 16, btnRefreshLists->y() - btnDeleteFiles->height() - 16);

    SetLeft(btnDisconnect, GroupPort->width() - btnDisconnect->width() - 16);

    // info group and debug log, from the window's outer size; the log's size
    // does not depend on whether it is shown
    InfoBank->setGeometry(GroupBanks->width() + 10, GroupPort->height() + 16, Size(W - GroupBanks->width() - 20),
                          Size(H - (GroupPort->height() + 16) - 10));
    Memo1->resize(Size(InfoBank->width() - 10), Size(InfoBank->height() - Memo1->y() - 50 - Mh));
    SetLeft(labSerial, Memo1->x());
    SetLeft(labBuild, Memo1->x());

    // banks group buttons
    const int w = GroupBanks->width() - 20;
    btnSendBanks->move(w - btnSendBanks->width(), GroupBanks->height() - btnSendBanks->height() - 40 - Mh);
    SetTop(btnResetColours, btnSendBanks->y());

    // track bars share the clash page's red bar width
    SetWidth(trackFRed, (w / 2 + 16) - ledFRed->width() - 32);
    for (QSlider *bar : {TrackFGreen, TrackFBlue, TrackFWhite, trackCRed, TrackCGreen, TrackCBlue, TrackCWhite,
                         trackSwRed, TrackSwGreen, TrackSwBlue, TrackSwWhite})
        SetWidth(bar, trackFRed->width());

    SetLeft(ColorButtonMain, trackCRed->x() + trackCRed->width() + 16);
    SetLeft(ColorButtonClash, trackFRed->x() + trackFRed->width() + 16);
    SetLeft(ColorButtonSwing, trackSwRed->x() + trackSwRed->width() + 16);

    for (QPushButton *button : {btnPreview1, btnPreview2, btnPreview3, btnSend1})
        SetLeft(button, pageControl->width() - 16 - button->width());
    SetLeft(btnSend2, btnSend1->x());
    SetLeft(btnSend3, btnSend1->x());
}
