#pragma once
// The simulated board's answers, with the whole-saber colour queries a
// settings capture sends ("c?", "f?", "w?", either case) answered with one
// reply line per bank, as a real board does.
#include <QByteArray>
#include <QChar>

#include "fakeboard.h"

inline QByteArray WholeSaberReply(SimulatedBoard &board, const QByteArray &line)
{
    if (line.size() == 2 && line[1] == '?' && QByteArray("cfwCFW").contains(line[0])) {
        const char letter = QChar::fromLatin1(line[0]).toLower().toLatin1();
        QByteArray all;
        for (char bank = '0'; bank <= '7'; ++bank)
            all += board.Respond(QByteArray(1, letter) + bank + '?');
        return all;
    }
    return board.Respond(line);
}
