#include "platform/errorbox.h"

#include "platform/dialogs.h"

#include <QString>

void ShowDefaultError(const std::exception &e)
{
    try {
        Dialogs().ErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        // the error box itself failed; nothing is left to tell the user with
    }
}

void ShowDefaultError()
{
    try {
        Dialogs().ErrorBox(QStringLiteral("Unknown error"));
    } catch (...) {
    }
}
