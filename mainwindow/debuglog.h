#pragma once
// The debug log: its line store and the read-only text view that shows it.
#include <QPlainTextEdit>
#include <QStringList>
#include <deque>
#include <vector>

#include "platform/tracesink.h"

// The debug log's lines, each held once in compact form (Latin-1 where the
// line allows it), in blocks that are dropped whole from the front.
class TLogLines {
public:
    qsizetype Count() const { return count; }
    qint64 Bytes() const { return bytes; }
    QString At(qsizetype index) const;
    // The line's length in UTF-16 units, and the line (at most its first
    // limit units) added to out, both without a copy of their own.
    qsizetype Size(qsizetype index) const;
    void AppendTo(QString &out, qsizetype index, qsizetype limit = -1) const;
    void Append(const QString &line);
    // Replaces the line at index (0 .. Count() - 1) in place.
    void Set(qsizetype index, const QString &line);
    void Clear();
    // Drops the oldest block, never the one lines are appended to; how many lines went.
    qsizetype DropOldest();
    // How many lines DropOldest would drop now.
    qsizetype OldestLines() const;
    // Lines dropped from the front since the last Clear: the number the
    // first kept line had when it was appended.
    qsizetype Dropped() const { return dropped; }
    // a block closes at this many lines or bytes, whichever comes first
    static constexpr qsizetype BlockLines = 1024;
    static constexpr qsizetype BlockBytes = 1024 * 1024;

private:
    struct TBlock {
        qsizetype first = 0;  // counted from the first line ever appended
        QByteArray text;
        std::vector<qsizetype> ends;  // where each line's bytes end in text
        std::vector<bool> wide;     // a line held as UTF-16
    };
    // the block holding index, and index made relative to it
    const TBlock &Find(qsizetype &index) const;
    std::deque<TBlock> blocks;
    qsizetype count = 0;
    qint64 bytes = 0;
    qsizetype dropped = 0;
};

// The debug log as the user reads it: Qt's own read-only text view, so that
// it selects, copies, scrolls and reads out as any text does. The store keeps
// every line exactly (a CR the board sent stays part of its line); the view
// shows each line once, as ShownText gives it: a CR as a visible mark, an LF
// as a row break inside the entry's one block, the characters a reader would
// stop at as their stand-ins (standins.h), one unit for one, and at most the
// first ShownChars characters, followed by an ellipsis. The view is brought
// up to date once the lines of a poll pass are in, not per line.
class TMemo : public QPlainTextEdit, public ITraceSink {
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);
    void AppendLine(const QString &line) override;
    void Clear();
    // Replaces the entry at index (0 .. line count - 1) in place.
    void SetLine(qsizetype index, const QString &line);
    qsizetype LineCount() const { return store.Count() + (trimmed ? 1 : 0); }
    QString Line(qsizetype index) const;
    QStringList Lines() const;
    // The log as kept, one line per entry, joined by LF, built in one pass.
    QString Text() const;
    // Scrolls to the end and puts the caret there, so that the log shows its
    // last lines and follows new ones.
    void CaretToEnd();
    // True while the view shows the log's last line at its bottom and follows new ones.
    bool AtEnd() const { return following; }
    // Brings the view up to date with the lines kept; it happens by itself
    // after each pass.
    void Flush();
    // The entry as the view holds it, and the rows it takes at the view's width.
    QString ShownText(qsizetype index);
    int ShownRows(qsizetype index);
    // A kept line as the view shows it.
    static QString Shown(const QString &line);

    static constexpr qsizetype ShownChars = 4096;
    // A last guard against a board that never stops: past any bound the
    // oldest lines go, a block at a time, and the first line says so. The
    // view costs about three times its UTF-16 text, and Qt copies that text
    // whole each time its buffer grows or sheds removed lines, so its text
    // is held to a quarter of the bytes the lines kept may take: room for
    // the line cap's short lines, and a copy well within a blink.
    static constexpr qsizetype MaxLines = 200000;
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    static constexpr qint64 MaxShownBytes = MaxBytes / 4;
    static const QString TrimmedNotice;

protected:
    // a selection copies the characters as kept: a CR as a CR, the ellipsis as the rest of its line
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Trim();
    void ScheduleFlush();
    // The view's blocks [from, from + n) removed, the text of its block at
    // index replaced, lines added at its end.
    void RemoveBlocks(int from, int n);
    void ReplaceBlock(int index, const QString &text);
    void AddBlocks(qsizetype from, qsizetype end);
    void ScrollToEnd();
    QString SelectedKept(int start, int end) const;

    TLogLines store;
    bool trimmed = false;
    // the UTF-16 units the view takes for the kept lines, at most ShownWeight each
    qint64 shownUnits = 0;
    // What the view holds: the notice if viewNotice, then the store's lines
    // numbered viewFirst .. viewEnd - 1 (numbered as Dropped() counts).
    bool viewNotice = false;
    qsizetype viewFirst = 0;
    qsizetype viewEnd = 0;
    // kept lines replaced since the last flush, by number
    std::vector<qsizetype> replaced;
    bool flushPending = false;
    bool following = true;
    bool adjusting = false;  // the log moves its own scroll bar
};
