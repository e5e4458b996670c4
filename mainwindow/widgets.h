#pragma once
// Small controls the window needs beyond the stock Qt ones, each raising its
// change events the way the window's handlers expect.
#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <deque>
#include <functional>
#include <vector>

#include "colour/rgbwcolour.h"
#include "platform/tracesink.h"

// The debug log's lines, each held once in compact form (Latin-1 where the
// line allows it), in blocks that are dropped whole from the front.
class TLogLines {
public:
    qsizetype Count() const { return count; }
    qint64 Bytes() const { return bytes; }
    QString At(qsizetype index) const;
    void Append(const QString &line);
    // Replaces the line at index (0 .. Count() - 1) in place.
    void Set(qsizetype index, const QString &line);
    void Clear();
    // Drops the oldest block, never the one lines are appended to; how many lines went.
    qsizetype DropOldest();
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
    qsizetype dropped = 0;  // lines gone from the front since the last Clear
};

// The debug log: a read-only panel over its line store that lays out only
// the lines in view. It keeps every line exactly (a CR the board sent stays
// part of its line); the panel shows a CR as a visible mark and at most the
// first ShownChars characters of a line, followed by an ellipsis.
class TMemo : public QAbstractScrollArea, public ITraceSink {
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
    // The log as text, one line per entry, joined by LF.
    QString Text() const;
    QString toPlainText() const { return Text(); }
    bool isReadOnly() const { return true; }
    // Scrolls to the end, so that the log shows its last lines and follows new ones.
    void CaretToEnd();
    // True while the panel shows the log's last line at its bottom and follows new ones.
    bool AtEnd() const { return following; }
    // The line as the panel shows it, and the rows it takes at the panel's width.
    QString ShownText(qsizetype index) const;
    int ShownRows(qsizetype index) const;

    static constexpr qsizetype ShownChars = 4096;
    // A last guard against a board that never stops: past either bound the
    // oldest lines go, a block at a time, and the first line says so.
    static constexpr qsizetype MaxLines = 200000;
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    static const QString TrimmedNotice;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Trim();
    void ScheduleRefresh();
    void Refresh();
    int TextWidth() const;
    struct TShownLine {
        qsizetype index;
        int y;
        int height;
    };
    // the lines in view, top first, with where they stand
    std::vector<TShownLine> InView() const;
    qsizetype LineAt(int y) const;
    void CopySelection() const;

    TLogLines store;
    bool trimmed = false;
    bool following = true;
    bool refreshPending = false;
    bool adjusting = false;  // the panel moves its own scroll bar
    // selected lines, first and last (-1: none)
    qsizetype selectFrom = -1;
    qsizetype selectTo = -1;
};

// A button showing a display colour that opens the colour dialog when clicked.
// OnClick runs before the dialog opens; OnColorChanged (when attached) runs
// whenever the button colour really changes.
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit TColorButton(const QString &caption, QWidget *parent = nullptr);
    TGraphicsColor ButtonColor() const { return colour; }
    void SetButtonColor(TGraphicsColor value);
    std::function<void()> OnClick;
    std::function<void()> OnColorChanged;

private:
    void Paint();
    TGraphicsColor colour = 0;
};

// A check list whose ClickCheck is raised only by the user's own change of a
// check mark; the program's changes raise nothing.
class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget *parent = nullptr);
    int Count() const { return count(); }
    QString ItemText(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    // tag: the caller's mark for where the entry came from
    void AddItem(const QString &text, bool checked = false, int tag = 0);
    int Tag(int index) const;
    void ClearItems();

signals:
    void ClickCheck();

private:
    int silent = 0;
};

// Page control whose OnChange is raised only when the user brings a page to
// the front. A page whose tab is hidden is never the one shown: the first page
// with a visible tab takes its place.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);
    QWidget *ActivePage() const { return currentWidget(); }
    void SetActivePage(QWidget *page);
    void SetTabVisible(QWidget *page, bool visible);
    bool TabVisible(QWidget *page) const;
    // The size of the page area, computed from the control's own size: Qt
    // sizes only the current page, and only while the control is shown.
    int ClientWidth() const { return PageRect().width(); }
    int ClientHeight() const { return PageRect().height(); }

signals:
    void Change();

private:
    QRect PageRect() const;
    void ShowVisiblePage();
    int silent = 0;
};

// A label that also reports a plain click.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A group box whose controls sit in its client area, below the title and
// inside the frame, so their coordinates do not depend on the style.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(const QString &title, QWidget *parent = nullptr);
    QWidget *Client() const { return client; }

protected:
    bool event(QEvent *event) override;

private:
    QWidget *client;
};
