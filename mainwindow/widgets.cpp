#include "mainwindow/widgets.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

#include "platform/dialogs.h"
#include "platform/errorbox.h"

QString TLogLines::At(qsizetype index) const
{
    const TBlock &block = Find(index);
    const qsizetype begin = index == 0 ? 0 : block.ends[index - 1];
    const qsizetype size = block.ends[index] - begin;
    const char *data = block.text.constData() + begin;
    if (!block.wide[index])
        return QString::fromLatin1(data, size);
    QString line(size / 2, Qt::Uninitialized);
    std::memcpy(line.data(), data, static_cast<size_t>(size));
    return line;
}

namespace {
bool Narrow(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 256; });
}

QByteArray Packed(const QString &line, bool narrow)
{
    return narrow ? line.toLatin1()
                  : QByteArray(reinterpret_cast<const char *>(line.constData()), line.size() * qsizetype(sizeof(QChar)));
}
}  // namespace

void TLogLines::Append(const QString &line)
{
    const bool narrow = Narrow(line);
    const QByteArray packed = Packed(line, narrow);
    if (blocks.empty() || qsizetype(blocks.back().ends.size()) >= BlockLines || blocks.back().text.size() >= BlockBytes) {
        if (!blocks.empty()) {
            // a closed block keeps only what it holds
            blocks.back().text.squeeze();
            blocks.back().ends.shrink_to_fit();
            blocks.back().wide.shrink_to_fit();
        }
        blocks.emplace_back();
        blocks.back().first = dropped + count;
    }
    TBlock &block = blocks.back();
    block.text.append(packed);
    block.ends.push_back(block.text.size());
    block.wide.push_back(!narrow);
    ++count;
    bytes += packed.size();
}

void TLogLines::Set(qsizetype index, const QString &line)
{
    if (index < 0 || index >= count)
        return;
    const TBlock &found = Find(index);
    TBlock &block = const_cast<TBlock &>(found);
    const bool narrow = Narrow(line);
    const QByteArray packed = Packed(line, narrow);
    const qsizetype begin = index == 0 ? 0 : block.ends[index - 1];
    const qsizetype oldSize = block.ends[index] - begin;
    block.text.replace(begin, oldSize, packed);
    for (size_t i = static_cast<size_t>(index); i < block.ends.size(); ++i)
        block.ends[i] += packed.size() - oldSize;
    block.wide[index] = !narrow;
    bytes += packed.size() - oldSize;
}

void TLogLines::Clear()
{
    blocks.clear();
    count = 0;
    bytes = 0;
    dropped = 0;
}

qsizetype TLogLines::DropOldest()
{
    if (blocks.size() < 2)
        return 0;
    const qsizetype lines = static_cast<qsizetype>(blocks.front().ends.size());
    bytes -= blocks.front().text.size();
    count -= lines;
    dropped += lines;
    blocks.pop_front();
    return lines;
}

const TLogLines::TBlock &TLogLines::Find(qsizetype &index) const
{
    const qsizetype absolute = dropped + index;
    auto after = std::upper_bound(blocks.begin(), blocks.end(), absolute,
                                  [](qsizetype at, const TBlock &block) { return at < block.first; });
    const TBlock &block = *std::prev(after);
    index = absolute - block.first;
    return block;
}

const QString TMemo::TrimmedNotice = QStringLiteral("Older lines were dropped to keep the log within %1 lines and %2 MiB.")
                                         .arg(TMemo::MaxLines)
                                         .arg(TMemo::MaxBytes / (1024 * 1024));

namespace {
// between the panel's frame and its text
constexpr int Margin = 4;

// Lays the text out at the width, wrapping at blanks where it can and
// anywhere else where it must; the rows it takes.
int LayOut(QTextLayout &layout, int width, int rowHeight)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int rows = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, rows * rowHeight));
        ++rows;
    }
    layout.endLayout();
    return std::max(rows, 1);
}
}  // namespace

TMemo::TMemo(QWidget *parent) : QAbstractScrollArea(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // long lines such as a port's failure reason wrap, also inside a long path
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!adjusting)
            following = value >= verticalScrollBar()->maximum();
        viewport()->update();
    });
}

void TMemo::AppendLine(const QString &line)
{
    store.Append(line);
    Trim();
    ScheduleRefresh();
}

void TMemo::Trim()
{
    const qsizetype top = verticalScrollBar()->value();
    const bool noticed = trimmed;
    qsizetype gone = 0;
    while (LineCount() > MaxLines || store.Bytes() > MaxBytes) {
        const qsizetype lines = store.DropOldest();
        if (lines == 0)
            break;
        gone += lines;
        trimmed = true;
    }
    if (gone == 0)
        return;
    // the same lines stay in view and selected, where they are still kept
    const qsizetype shift = (trimmed && !noticed ? 1 : 0) - gone;
    auto moved = [shift](qsizetype index) { return index < 0 || index + shift < 1 ? -1 : index + shift; };
    selectFrom = moved(selectFrom);
    selectTo = moved(selectTo);
    if (selectFrom < 0 || selectTo < 0)
        selectFrom = selectTo = -1;
    if (!following) {
        adjusting = true;
        verticalScrollBar()->setValue(static_cast<int>(std::max<qsizetype>(0, top + shift)));
        adjusting = false;
    }
}

void TMemo::SetLine(qsizetype index, const QString &line)
{
    if (index < 0 || index >= LineCount() || (trimmed && index == 0))
        return;
    store.Set(index - (trimmed ? 1 : 0), line);
    ScheduleRefresh();
}

void TMemo::Clear()
{
    store.Clear();
    trimmed = false;
    following = true;
    selectFrom = selectTo = -1;
    ScheduleRefresh();
}

QString TMemo::Line(qsizetype index) const
{
    if (index < 0 || index >= LineCount())
        return {};
    if (trimmed)
        return index == 0 ? TrimmedNotice : store.At(index - 1);
    return store.At(index);
}

QStringList TMemo::Lines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (qsizetype i = 0; i < LineCount(); ++i)
        lines.append(Line(i));
    return lines;
}

QString TMemo::Text() const { return Lines().join(QLatin1Char('\n')); }

QString TMemo::ShownText(qsizetype index) const
{
    QString line = Line(index);
    const bool cut = line.size() > ShownChars;
    if (cut)
        line.truncate(ShownChars);
    line.replace(QLatin1Char('\r'), QChar(0x240D));
    line.replace(QLatin1Char('\n'), QChar(0x240A));
    if (cut)
        line += QChar(0x2026);
    return line;
}

int TMemo::TextWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

int TMemo::ShownRows(qsizetype index) const
{
    QTextLayout layout(ShownText(index), font(), viewport());
    return LayOut(layout, TextWidth(), fontMetrics().lineSpacing());
}

void TMemo::CaretToEnd()
{
    following = true;
    Refresh();
}

void TMemo::ScheduleRefresh()
{
    if (refreshPending)
        return;
    refreshPending = true;
    // once the lines of a pass are in, not for each of them
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending = false;
            // a hidden panel is laid out when it is shown
            if (isVisible())
                Refresh();
        },
        Qt::QueuedConnection);
}

void TMemo::Refresh()
{
    // the last lines that fit the panel set how far it scrolls
    const int height = viewport()->height() - 2 * Margin;
    const int rowHeight = fontMetrics().lineSpacing();
    const qsizetype total = LineCount();
    qsizetype fitting = 0;
    int used = 0;
    while (fitting < total) {
        const int rows = ShownRows(total - 1 - fitting) * rowHeight;
        if (fitting > 0 && used + rows > height)
            break;
        used += rows;
        ++fitting;
    }
    const bool follow = following;
    adjusting = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(total - fitting));
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(1, fitting)));
    if (follow)
        bar->setValue(bar->maximum());
    adjusting = false;
    following = follow || bar->value() >= bar->maximum();
    viewport()->update();
}

std::vector<TMemo::TShownLine> TMemo::InView() const
{
    std::vector<TShownLine> shown;
    const int rowHeight = fontMetrics().lineSpacing();
    const int bottom = viewport()->height();
    if (following) {
        // the last line sits at the bottom, and a tall line above it shows its end
        int y = bottom - Margin;
        for (qsizetype i = LineCount() - 1; i >= 0 && y > 0; --i) {
            const int height = ShownRows(i) * rowHeight;
            y -= height;
            shown.insert(shown.begin(), {i, y, height});
        }
        // a log shorter than the panel starts at its top
        if (!shown.empty() && shown.front().index == 0 && shown.front().y > Margin) {
            const int shift = shown.front().y - Margin;
            for (TShownLine &line : shown)
                line.y -= shift;
        }
        return shown;
    }
    int y = Margin;
    for (qsizetype i = verticalScrollBar()->value(); i < LineCount() && y < bottom; ++i) {
        const int height = ShownRows(i) * rowHeight;
        shown.push_back({i, y, height});
        y += height;
    }
    return shown;
}

void TMemo::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int rowHeight = fontMetrics().lineSpacing();
    for (const TShownLine &line : InView()) {
        QTextLayout layout(ShownText(line.index), font(), viewport());
        LayOut(layout, TextWidth(), rowHeight);
        const bool selected = selectFrom >= 0 && line.index >= std::min(selectFrom, selectTo) &&
                              line.index <= std::max(selectFrom, selectTo);
        if (selected)
            painter.fillRect(QRect(0, line.y, viewport()->width(), line.height), palette().highlight());
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        layout.draw(&painter, QPointF(Margin, line.y));
    }
}

qsizetype TMemo::LineAt(int y) const
{
    const std::vector<TShownLine> shown = InView();
    for (const TShownLine &line : shown) {
        if (y < line.y + line.height)
            return line.index;
    }
    return shown.empty() ? -1 : shown.back().index;
}

void TMemo::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    ScheduleRefresh();
}

void TMemo::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    Refresh();
}

void TMemo::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ScheduleRefresh();
}

// Whole lines are selected with the mouse and copied as they are kept.
void TMemo::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    selectFrom = selectTo = LineAt(event->position().toPoint().y());
    viewport()->update();
}

void TMemo::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || selectFrom < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    selectTo = LineAt(event->position().toPoint().y());
    viewport()->update();
}

void TMemo::CopySelection() const
{
    if (selectFrom < 0)
        return;
    QStringList lines;
    for (qsizetype i = std::min(selectFrom, selectTo); i <= std::max(selectFrom, selectTo); ++i)
        lines.append(Line(i));
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

bool TMemo::event(QEvent *event)
{
    // with lines selected, the log's own copy key wins over the window's shortcut
    if (event->type() == QEvent::ShortcutOverride && selectFrom >= 0 &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && selectFrom >= 0) {
        CopySelection();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    Guarded([this, event] {
        QMenu menu(this);
        QAction *copy = menu.addAction(tr("Copy"));
        copy->setEnabled(selectFrom >= 0);
        QAction *all = menu.addAction(tr("Select All"));
        QAction *chosen = menu.exec(event->globalPos());
        if (chosen == copy) {
            CopySelection();
        } else if (chosen == all && LineCount() > 0) {
            selectFrom = 0;
            selectTo = LineCount() - 1;
            viewport()->update();
        }
    });
}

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

QString TCheckListBox::ItemText(int index) const { return item(index)->text(); }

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
    auto *entry = new QListWidgetItem(text);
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

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}
