#include "mainwindow/widgets.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

#include "mainwindow/standins.h"
#include "platform/dialogs.h"
#include "platform/errorbox.h"

namespace {

// The text as a list entry or a label shows it: with stand-ins, and past
// MaxShownChars its start and "…".
QString ShownInControl(const QString &text)
{
    if (text.size() <= MaxShownChars)
        return WithStandIns(text);
    return WithStandIns(text.left(WholeUnits(text, MaxShownChars))) + QChar(0x2026);
}

}  // namespace

TColorButton::TColorButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    Paint();
    connect(this, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            if (OnClick)
                OnClick();
            TGraphicsColor chosen = colour;
            if (Dialogs().PickColour(colour, chosen))
                SetButtonColor(chosen);
        });
    });
}

void TColorButton::SetButtonColor(TGraphicsColor value)
{
    value &= 0x00FFFFFFu;
    if (value == colour)
        return;
    colour = value;
    Paint();
    if (OnColorChanged) {
        // the handler may detach itself while it runs
        auto handler = OnColorChanged;
        handler();
    }
}

void TColorButton::Paint()
{
    QPixmap square(16, 16);
    square.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    setIcon(QIcon(square));
}

TCheckListBox::TCheckListBox(QWidget *parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, [this] {
        if (silent == 0)
            emit ClickCheck();
    });
}

QString TCheckListBox::ItemText(int index) const { return item(index)->data(KeptTextRole).toString(); }

bool TCheckListBox::Checked(int index) const { return item(index)->checkState() == Qt::Checked; }

void TCheckListBox::SetChecked(int index, bool checked)
{
    ++silent;
    item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    --silent;
}

void TCheckListBox::AddItem(const QString &text, bool checked, int tag)
{
    ++silent;
    // a reader takes the shown text as the entry's name, or the whole text where that was cut
    auto *entry = new QListWidgetItem(ShownInControl(text));
    if (text.size() > MaxShownChars)
        entry->setData(Qt::AccessibleTextRole, WithStandIns(text));
    entry->setData(KeptTextRole, text);
    entry->setData(Qt::UserRole, tag);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    addItem(entry);
    --silent;
}

int TCheckListBox::Tag(int index) const { return item(index)->data(Qt::UserRole).toInt(); }

void TCheckListBox::ClearItems()
{
    ++silent;
    clear();
    --silent;
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (silent == 0)
            emit Change();
    });
}

void TPageControl::SetActivePage(QWidget *page)
{
    ++silent;
    setCurrentWidget(page);
    ShowVisiblePage();
    --silent;
}

void TPageControl::SetTabVisible(QWidget *page, bool visible)
{
    ++silent;
    setTabVisible(indexOf(page), visible);
    ShowVisiblePage();
    --silent;
}

void TPageControl::ShowVisiblePage()
{
    // Qt keeps a page current after its tab is hidden, which leaves the page area blank
    if (currentIndex() < 0 || isTabVisible(currentIndex()))
        return;
    for (int i = 0; i < count(); ++i) {
        if (isTabVisible(i)) {
            setCurrentIndex(i);
            return;
        }
    }
}

bool TPageControl::TabVisible(QWidget *page) const { return isTabVisible(indexOf(page)); }

// the rectangle QTabWidget gives its page stack
QRect TPageControl::PageRect() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

TGroupBox::TGroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent), client(new QWidget(this))
{
    client->setGeometry(contentsRect());
}

bool TGroupBox::event(QEvent *event)
{
    const bool handled = QGroupBox::event(event);
    // the client area follows the box's size and its title and frame margins
    if (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange ||
        event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        client->setGeometry(contentsRect());
    return handled;
}

TClickLabel::TClickLabel(const QString &caption, QWidget *parent) : QLabel(parent) { SetCaption(caption); }

void TClickLabel::SetCaption(const QString &text)
{
    caption = text;
    QLabel::setText(ShownInControl(text));
    // a reader takes the shown text as the label's name, or the whole text where that was cut
    setAccessibleName(text.size() > MaxShownChars ? WithStandIns(text) : QString());
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}
