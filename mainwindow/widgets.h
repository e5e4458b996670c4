#pragma once
// Small controls the window needs beyond the stock Qt ones, each raising its
// change events the way the window's handlers expect.
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <functional>

#include "colour/rgbwcolour.h"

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

// A list entry and a label show at most this many characters of their text,
// then "…": a line of either shows far fewer, and laying out tens of
// thousands of characters (stand-ins most of all) holds the window for
// hundreds of ms. A reader still gets the whole text.
inline constexpr qsizetype MaxShownChars = 256;

// A check list whose ClickCheck is raised only by the user's own change of a
// check mark; the program's changes raise nothing. An entry shows its text
// with stand-ins (standins.h), cut past MaxShownChars; ItemText is the text
// as added.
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
    // the entry's text as added; Qt::UserRole holds its tag
    static constexpr int KeptTextRole = Qt::UserRole + 1;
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

// A label for a text from outside that also reports a plain click. It shows
// its Caption with stand-ins (standins.h), cut past MaxShownChars; the
// Caption is the text as set.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(const QString &caption, QWidget *parent = nullptr);
    QString Caption() const { return caption; }
    void SetCaption(const QString &text);
    // the shown text follows the Caption only
    void setText(const QString &) = delete;

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString caption;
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
