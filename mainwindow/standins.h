#pragma once
// How a text from outside (a board's line, a name in its listing, a
// release's notes, an error that names either) looks on screen: as it came,
// except for the few characters that Qt's text views or the accessibility bus
// take as an end or a bound of their own. StandIn shows a NUL as U+2400 and
// U+2029, U+FDD0, U+FDD1 and U+FFFC as U+FFFD; every other character is
// itself. Each stand-in takes the one UTF-16 unit its character took, so that
// a position in the shown text is the same in the kept text.
//
// Only the screen gets the stand-ins; what is copied, sent back to the board
// or compared with its replies is the text as kept. The places that show one:
// - the debug log (debuglog.cpp, TMemo::Shown), which also shows a CR as
//   U+240D and an LF as a row break inside the entry (U+2028), and cuts a
//   long line; Copy Debug Log and a selection copy the kept lines;
// - the message and error boxes (qtdialogs.cpp, Shown), which first turn a
//   CR LF or a CR into a line end, and the long-text box (longtextbox.cpp,
//   LongTextShown) after its cut. The dialog seam takes the kept text: the
//   scripted boxes of the tests record it as it came. An error's message
//   reaches its box whole (platform/exception.h), cut only by errorbox.cpp;
// - the build and serial labels (widgets.h, TClickLabel), which keep the text
//   as their Caption: Copy Firmware Build No., Copy Serial No. and the
//   firmware check read it. A label shows at most MaxShownChars characters
//   and "…", so it shows a text as long as a line in well under 250 ms, and
//   its reader's name is then the whole text;
// - the sound lists (widgets.h, TCheckListBox), which keep each entry's text
//   as its ItemText: the sound selection sends it back and matches the
//   board's replies and the " **" mark of a missing name against it. An
//   entry shows at most MaxShownChars characters and "…", and its reader's
//   name is then the whole text (Qt::AccessibleTextRole).
// A label or a list never holds an LF (the link ends a line there); a CR it
// holds is shown as it came.
#include <QString>
#include <algorithm>

inline QChar StandIn(QChar c)
{
    switch (c.unicode()) {
    // the accessibility bus passes texts as C strings: a NUL would end them
    case 0x0000: return QChar(0x2400);
    // a text document takes these for a paragraph's or a frame's bounds
    case QChar::ParagraphSeparator:
    case 0xFDD0:
    case 0xFDD1:
    // a screen reader reads this as an embedded object, not as text
    case QChar::ObjectReplacementCharacter: return QChar::ReplacementCharacter;
    default: return c;
    }
}

inline void ShowStandIns(QString &text)
{
    for (QChar &c : text)
        c = StandIn(c);
}

// How many of the text's first `count` units a cut keeps, so that a
// character outside the basic plane is never split in two.
inline qsizetype WholeUnits(const QString &text, qsizetype count)
{
    return count > 0 && text.at(count - 1).isHighSurrogate() ? count - 1 : count;
}

inline QString WithStandIns(QString text)
{
    // a text that needs none keeps sharing its characters with the caller's
    const QString &unchanged = text;
    if (std::any_of(unchanged.begin(), unchanged.end(), [](QChar c) { return StandIn(c) != c; }))
        ShowStandIns(text);
    return text;
}
