/*
 * Keeps a debug log in two layers. TLogLines stores each kept line packed into blocks: one byte
 * per character when every character is below 256, two bytes per character otherwise. It drops
 * only whole oldest blocks. TMemo appends to that store and trims it against line, byte and
 * shown-size limits. It mirrors the store into a read-only QPlainTextEdit lazily: AppendLine and
 * SetLine change only the store and note what changed, and a Flush queued once per event-loop pass
 * brings the document up to date. Shown lines are cut with an ellipsis and their CR and LF
 * replaced, while Line, Text and copying return the full stored text.
 */
#include "mainwindow/debuglog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cstring>

#include "mainwindow/standins.h"
#include "platform/errorbox.h"

QString TLogLines::At(qsizetype index) const
{
    QString line;
    // Reserving the exact character count first means the single append below never reallocates.
    line.reserve(Size(index));
    AppendTo(line, index);
    return line;
}

qsizetype TLogLines::Size(qsizetype index) const
{
    // Find makes index local to its block. The line's bytes run from the previous line's end, or
    // from 0 for a block's first line. A wide line of 8 bytes holds 4 characters; a narrow one of
    // 8 bytes holds 8.
    const TBlock &block = Find(index);
    const qsizetype begin = index == 0 ? 0 : block.ends[index - 1];
    const qsizetype bytes = block.ends[index] - begin;
    return block.wide[index] ? bytes / 2 : bytes;
}

// Copies the line, or only its first limit characters when limit is zero or more, onto the end of
// out. Narrow bytes are widened as Latin-1, and wide bytes are copied as stored because they
// already are QChar units.
void TLogLines::AppendTo(QString &out, qsizetype index, qsizetype limit) const
{
    const TBlock &block = Find(index);
    const qsizetype begin = index == 0 ? 0 : block.ends[index - 1];
    const bool wide = block.wide[index];
    qsizetype chars = (block.ends[index] - begin) / (wide ? 2 : 1);
    if (limit >= 0)
        chars = std::min(chars, limit);
    const char *data = block.text.constData() + begin;
    if (!wide) {
        out.append(QLatin1StringView(data, chars));
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + chars);
    std::memcpy(out.data() + at, data, static_cast<size_t>(chars) * sizeof(QChar));
}

namespace {
bool Narrow(const QString &line)
{
    // A line is narrow only when every UTF-16 unit is below 256, so Latin-1 holds it without loss;
    // a single unit at 256 or above makes the whole line wide.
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
    // A new block opens when none exists or the last one holds BlockLines lines or BlockBytes
    // bytes. The test comes before appending, so a block can pass BlockBytes by one line.
    if (blocks.empty() || qsizetype(blocks.back().ends.size()) >= BlockLines || blocks.back().text.size() >= BlockBytes) {
        if (!blocks.empty()) {
            // a closed block keeps only what it holds
            blocks.back().text.squeeze();
            blocks.back().ends.shrink_to_fit();
            blocks.back().wide.shrink_to_fit();
        }
        blocks.emplace_back();
        // first is the absolute number of the line about to go in, and Find searches blocks by it.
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
    // An index outside the kept lines changes nothing.
    if (index < 0 || index >= count)
        return;
    const TBlock &found = Find(index);
    // Find serves const callers too, so it returns a const reference; the block it names belongs
    // to this store.
    TBlock &block = const_cast<TBlock &>(found);
    const bool narrow = Narrow(line);
    const QByteArray packed = Packed(line, narrow);
    const qsizetype begin = index == 0 ? 0 : block.ends[index - 1];
    const qsizetype oldSize = block.ends[index] - begin;
    block.text.replace(begin, oldSize, packed);
    // Find left index local to the block. Every end from this line on moves by the size change: a
    // 10-byte line replaced by 4 bytes moves them by -6.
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

qsizetype TLogLines::OldestLines() const
{
    // The last block still receives lines and is never dropped, so with a single block nothing can
    // go.
    return blocks.size() < 2 ? 0 : static_cast<qsizetype>(blocks.front().ends.size());
}

qsizetype TLogLines::DropOldest()
{
    const qsizetype lines = OldestLines();
    if (lines == 0)
        return 0;
    bytes -= blocks.front().text.size();
    count -= lines;
    // dropped grows by the block's lines, so the absolute numbers of the lines still kept never
    // change.
    dropped += lines;
    blocks.pop_front();
    return lines;
}

const TLogLines::TBlock &TLogLines::Find(qsizetype &index) const
{
    // Example: with dropped 300 and blocks starting at 300 and 520, index 250 is absolute 550.
    // upper_bound finds no block starting after it, prev gives the block at 520, and index becomes
    // 30. index must lie within the kept lines.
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
constexpr QChar Ellipsis(0x2026);

// The UTF-16 units a kept line of this length takes in the view at most:
// its shown characters, the ellipsis and the line break.
qint64 ShownUnits(qsizetype size) { return std::min<qsizetype>(size, TMemo::ShownChars + 1) + 1; }
}  // namespace

QString TMemo::Shown(const QString &line)
{
    // A cut line keeps WholeUnits(line, ShownChars) units and gets an ellipsis. Each kept
    // character is replaced one for one, so offsets into the shown text match the stored line up
    // to the ellipsis, which SelectedKept relies on.
    const bool cut = line.size() > ShownChars;
    QString shown = cut ? line.left(WholeUnits(line, ShownChars)) : line;
    for (QChar &c : shown) {
        switch (c.unicode()) {
        // a lone CR shows as its mark; an LF breaks the row inside the entry's one block
        case u'\r': c = QChar(0x240D); break;
        case u'\n': c = QChar::LineSeparator; break;
        default: c = StandIn(c); break;
        }
    }
    if (cut)
        shown += Ellipsis;
    return shown;
}

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // the read-only view's keys: arrows, Home, End, the pages, Shift with them, Ctrl+Insert
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    // long lines such as a port's failure reason wrap, also inside a long path
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // never reached: the log trims itself first, in step with its store
    setMaximumBlockCount(static_cast<int>(MaxLines));
    // following records whether the reader is at the bottom. The code's own scrolling runs with
    // adjusting set, so it never changes this.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!adjusting)
            following = value >= verticalScrollBar()->maximum();
    });
}

void TMemo::AppendLine(const QString &line)
{
    // Only the store changes here; the view catches up in the queued Flush.
    store.Append(line);
    shownUnits += ShownUnits(line.size());
    Trim();
    ScheduleFlush();
}

void TMemo::Trim()
{
    // shownUnits counts UTF-16 units of two bytes each, hence the doubling. Trimming drops whole
    // blocks and stops when one is left, so a limit can stay exceeded within the block still
    // filling.
    while (LineCount() > MaxLines || store.Bytes() > MaxBytes || 2 * shownUnits > MaxShownBytes) {
        const qsizetype lines = store.OldestLines();
        if (lines == 0)
            break;
        // The oldest block's lines are still the store's first lines here, so Size(i) reads them
        // before DropOldest removes them.
        for (qsizetype i = 0; i < lines; ++i)
            shownUnits -= ShownUnits(store.Size(i));
        store.DropOldest();
        trimmed = true;
    }
}

void TMemo::SetLine(qsizetype index, const QString &line)
{
    if (index < 0 || index >= LineCount() || (trimmed && index == 0))
        return;
    const qsizetype at = index - (trimmed ? 1 : 0);
    shownUnits += ShownUnits(line.size()) - ShownUnits(store.Size(at));
    store.Set(at, line);
    // The line is kept by absolute number, so the entry stays right if blocks are dropped before
    // the next Flush; a repeated line is listed once.
    const qsizetype number = store.Dropped() + at;
    if (std::find(replaced.begin(), replaced.end(), number) == replaced.end())
        replaced.push_back(number);
    Trim();
    // a caller replacing many lines in one go gets them shown as it goes
    if (replaced.size() > 64)
        Flush();
    else
        ScheduleFlush();
}

void TMemo::Clear()
{
    store.Clear();
    trimmed = false;
    shownUnits = 0;
    viewNotice = false;
    viewFirst = viewEnd = 0;
    replaced.clear();
    following = true;
    // Because adjusting is set, the scroll-bar change made by clear() leaves following as it was.
    adjusting = true;
    clear();
    adjusting = false;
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

QString TMemo::Text() const
{
    qsizetype size = trimmed ? TrimmedNotice.size() + 1 : 0;
    for (qsizetype i = 0; i < store.Count(); ++i)
        size += store.Size(i) + 1;
    QString text;
    text.reserve(size);
    if (trimmed)
        text += TrimmedNotice;
    for (qsizetype i = 0; i < store.Count(); ++i) {
        if (i > 0 || trimmed)
            text += QLatin1Char('\n');
        store.AppendTo(text, i);
    }
    return text;
}

// Flush can also run directly and clears flushPending, so the queued call then does nothing, and a
// later append schedules a new one.
void TMemo::ScheduleFlush()
{
    if (flushPending)
        return;
    flushPending = true;
    // once the lines of a pass are in, not for each of them
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (flushPending)
                Flush();
        },
        Qt::QueuedConnection);
}

void TMemo::RemoveBlocks(int from, int n)
{
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    // When a block follows the range, the removal runs from the first removed block's start to
    // that block's start, taking the breaks after the removed lines.
    const QTextBlock after = doc->findBlockByNumber(from + n);
    if (after.isValid()) {
        cursor.setPosition(doc->findBlockByNumber(from).position());
        cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
    } else if (from > 0) {
        // the last blocks go with the line break before them
        const QTextBlock last = doc->findBlockByNumber(from - 1);
        cursor.setPosition(last.position() + last.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        // Removing every block clears the whole document.
        cursor.select(QTextCursor::Document);
    }
    cursor.removeSelectedText();
}

void TMemo::ReplaceBlock(int index, const QString &text)
{
    QTextCursor cursor(document()->findBlockByNumber(index));
    // The selection stops at the block's end, before its break, so only this entry's text changes.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

void TMemo::AddBlocks(qsizetype from, qsizetype end)
{
    const qsizetype first = store.Dropped();
    QString text;
    // Every line is preceded by a break, except the first when the view holds neither the notice
    // nor any line.
    const bool empty = !viewNotice && viewEnd == viewFirst;
    for (qsizetype number = from; number < end; ++number) {
        if (number > from || !empty)
            text += QLatin1Char('\n');
        // a long line is read only as far as it is shown
        QString line;
        // Reading one character past ShownChars lets Shown see that the line is longer and add the
        // ellipsis.
        store.AppendTo(line, number - first, ShownChars + 1);
        text += Shown(line);
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void TMemo::Flush()
{
    // The view holds the notice, if shown, then absolute lines from viewFirst up to viewEnd. Flush
    // matches this to the store by removing dropped lines, inserting the notice, redrawing
    // replaced lines and appending new ones, in that order, and then sets the scroll position.
    flushPending = false;
    QScrollBar *bar = verticalScrollBar();
    QTextDocument *doc = document();
    const bool follow = following;
    // where a reader scrolled up stands: an entry, and the rows into it
    int topEntry = firstVisibleBlock().blockNumber();
    const int rowsIn = bar->value() - firstVisibleBlock().firstLineNumber();
    bool topGone = false;
    adjusting = true;
    const qsizetype first = store.Dropped();
    const qsizetype end = first + store.Count();

    // the lines the store dropped go from the view
    const qsizetype gone = std::min(first, viewEnd) - viewFirst;
    if (gone > 0) {
        const int head = viewNotice ? 1 : 0;
        RemoveBlocks(head, static_cast<int>(gone));
        // A top entry below the removed lines moves up by gone; one among them becomes the first
        // remaining entry, shown from its first row.
        if (topEntry >= head + gone) {
            topEntry -= static_cast<int>(gone);
        } else if (topEntry >= head) {
            topEntry = head;
            topGone = true;
        }
    }
    viewFirst = first;
    viewEnd = std::max(viewEnd, first);
    const bool noticed = trimmed && !viewNotice;
    if (noticed) {
        QTextCursor cursor(doc);
        // The break is added only when lines follow, so an empty view gets no blank row. The
        // reader's entry moves down by the new block.
        cursor.insertText(viewEnd > viewFirst ? TrimmedNotice + QLatin1Char('\n') : TrimmedNotice);
        viewNotice = true;
        ++topEntry;
    }

    const int head = viewNotice ? 1 : 0;
    for (const qsizetype number : replaced) {
        // Replaced lines that were dropped, or not yet shown, are skipped; the append below shows
        // the latter anyway.
        if (number >= viewFirst && number < viewEnd) {
            QString line;
            store.AppendTo(line, number - first, ShownChars + 1);
            ReplaceBlock(head + static_cast<int>(number - viewFirst), Shown(line));
        }
    }
    replaced.clear();

    if (end > viewEnd) {
        AddBlocks(viewEnd, end);
        viewEnd = end;
    }

    if (follow) {
        ScrollToEnd();
    } else if (gone > 0 || noticed) {
        // the same lines stay in sight, where they are still kept
        const QTextBlock top = doc->findBlockByNumber(topEntry);
        // The block's layout is made sure of first, because firstLineNumber is only right for a
        // block that has been laid out.
        if (auto *layout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout()))
            layout->ensureBlockLayout(top);
        bar->setValue(top.firstLineNumber() + (topGone ? 0 : rowsIn));
    }
    adjusting = false;
    // Following also turns on when the kept position happens to be at the bottom.
    following = follow || bar->value() >= bar->maximum();
}

void TMemo::ScrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TMemo::CaretToEnd()
{
    // Flushing first makes End the end of the whole log.
    Flush();
    adjusting = true;
    moveCursor(QTextCursor::End);
    ScrollToEnd();
    adjusting = false;
    following = true;
}

QString TMemo::ShownText(qsizetype index)
{
    Flush();
    // index counts the view's blocks, the notice included; flushing first makes them match the
    // store.
    return document()->findBlockByNumber(static_cast<int>(index)).text();
}

int TMemo::ShownRows(qsizetype index)
{
    Flush();
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(index));
    if (auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout()))
        layout->ensureBlockLayout(block);
    // A block without a layout counts as one row.
    return std::max(1, block.layout() ? block.layout()->lineCount() : 1);
}

void TMemo::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    // A followed log is shown at its end, which appends made while it was hidden may have moved.
    if (following) {
        adjusting = true;
        ScrollToEnd();
        adjusting = false;
    }
}

void TMemo::resizeEvent(QResizeEvent *event)
{
    // the rows change with the width; the end stays in sight while followed
    const bool follow = following;
    adjusting = true;
    QPlainTextEdit::resizeEvent(event);
    if (follow)
        ScrollToEnd();
    adjusting = false;
}

QString TMemo::SelectedKept(int start, int end) const
{
    const QTextDocument *doc = document();
    const qsizetype first = store.Dropped();
    const int head = viewNotice ? 1 : 0;
    QString text;
    // Offsets are taken per block: from is where the selection starts in it, and to is where it
    // ends, at most just before the block's break.
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() <= end; block = block.next()) {
        if (block.position() > start)
            text += QLatin1Char('\n');
        const int from = std::max(0, start - block.position());
        const int to = std::min(end - block.position(), block.length() - 1);
        const qsizetype number = viewFirst + block.blockNumber() - head;
        const bool notice = viewNotice && block.blockNumber() == 0;
        // The notice, and any block whose line the store no longer keeps, are taken from their own
        // text.
        if (notice || number < first || number >= first + store.Count()) {
            text += notice ? TrimmedNotice.mid(from, to - from) : block.text().mid(from, to - from);
            continue;
        }
        // the view shows the kept line character for character up to its ellipsis
        const qsizetype at = number - first;
        const qsizetype size = store.Size(at);
        const bool cut = size > ShownChars;
        // A cut block ends in its ellipsis, one before its break. A selection past the ellipsis
        // takes the rest of the whole kept line, and one starting after it takes nothing. Example:
        // a block showing 3 characters then the ellipsis has length 5 and ellipsis 3, so selecting
        // 1 to 4 gives line.mid(1).
        const int ellipsis = block.length() - 2;
        QString line;
        store.AppendTo(line, at);
        if (cut && to > ellipsis)
            text += from > ellipsis ? QString() : line.mid(from);
        else
            text += line.mid(from, to - from);
    }
    return text;
}

QMimeData *TMemo::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    const QTextCursor cursor = textCursor();
    // Copying therefore yields the full stored lines, with their real CR and LF and no ellipsis,
    // rather than the shown text.
    data->setText(SelectedKept(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    Guarded([this, event] {
        // Flushing first makes the selection test and the emptiness test see every pending line.
        Flush();
        // the menu's own items; the window's shortcuts keep Ctrl+C and Ctrl+A
        QMenu menu(this);
        QAction *copyItem = menu.addAction(tr("Copy"), this, [this] { Guarded([this] { copy(); }); });
        copyItem->setEnabled(textCursor().hasSelection());
        QAction *all = menu.addAction(tr("Select All"), this, [this] { selectAll(); });
        all->setEnabled(!document()->isEmpty());
        menu.exec(event->globalPos());
    });
}
