#include "platform/errorbox.h"

#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QString>

namespace {

// A message names the value it failed on, and outside input can make that a
// whole file's line: the box shows the message's start and its end, where the
// reason stands, and marks the cut, so it stays readable and quick to lay out.
constexpr qsizetype MaxShownText = 500;
constexpr qsizetype ShownHead = 300;
constexpr qsizetype ShownTail = 100;

QString Shortened(const QString &text)
{
    if (text.size() <= MaxShownText)
        return text;
    qsizetype head = ShownHead;
    qsizetype tail = ShownTail;
    // a character outside the basic plane is never split in two
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

// what the box says of a failure that is no exception
QString UnknownError() { return QStringLiteral("Unknown error"); }

void ShowMessage(const QString &message) noexcept
{
    try {
        Dialogs().ErrorBox(Shortened(message));
    } catch (...) {
        // the error box itself failed; nothing is left to tell the user with
    }
}

}  // namespace

void ShowDefaultError(const std::exception &e)
{
    QString message;
    try {
        message = ExceptionMessage(e);
    } catch (...) {
        return;
    }
    ShowMessage(message);
}

void ShowDefaultError() { ShowMessage(UnknownError()); }

void TOneErrorBox::Failed(const std::exception *e, const std::function<void(const QString &)> &log) noexcept
{
    QString message;
    try {
        message = e ? ExceptionMessage(*e) : UnknownError();
        log(message);
    } catch (...) {
        // the box below still tells the user
    }
    if (*open)
        return;
    const std::shared_ptr<bool> flag = open;
    *flag = true;
    ShowMessage(message);
    *flag = false;
}
