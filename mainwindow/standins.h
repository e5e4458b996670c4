#pragma once
// Texts from outside (a board's lines, a release's notes) are shown as they
// came, except for the few characters that Qt's text views or the
// accessibility bus take as an end or a bound of their own: those are shown
// as visible stand-ins. Each stand-in takes the one UTF-16 unit its character
// took, so that a position in the shown text is the same in the kept text.
// Line ends are each view's own concern.
#include <QString>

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

inline QString WithStandIns(QString text)
{
    ShowStandIns(text);
    return text;
}
