/*
 * Shares setup among the reply dispatcher's tests. It provides a port path inside the harness's
 * device folder, a responder that tells the first version query from later ones, a start that
 * waits for identification and then clears the board's record, and a step that sends lines and
 * then settles.
 */
#include "dispatchrig.h"

#include <QAction>
#include <atomic>
#include <memory>

const char *const EarlyQuestion =
    "You have the initial release of\rUlvarind Saber Firmware %1\r\rUpgrade Required for Colour Control, "
    "\r\rDo you want to update the saber now?";

QString PortPath(const FormHarness &h) { return h.Devices() + QStringLiteral("/cu.usbmodemTEST"); }

void AnswerFirstQuery(FakeBoard &board, const QByteArray &first, const QByteArray &later, std::function<void()> onLater)
{
    // Shared and atomic because the responder runs on the board's thread and its copies may
    // outlive this call; the count is what separates the first query from the later ones.
    auto asked = std::make_shared<std::atomic<int>>(0);
    board.SetResponder([asked, first, later, onLater](const QByteArray &line) -> QByteArray {
        if (line != "V?")
            return {};
        if (asked->fetch_add(1) == 0)
            return first + "\n";
        if (onLater)
            onLater();
        // onLater runs before each later reply; an empty later sends nothing, so those queries go
        // unanswered.
        return later.isEmpty() ? QByteArray() : later + "\n";
    });
}

bool StartIdentified(FormHarness &h, const QByteArray &version)
{
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", version + "\n");
    TForm1 &form = h.Start();
    form.miAutoPreview->setChecked(false);
    if (!h.WaitIdentified() || !h.Settle())
        return false;
    // Cleared only after settling, so the record holds just the lines a test causes from here on.
    board.ClearRecord();
    return true;
}

bool SendAndSettle(FormHarness &h, const QByteArray &bytes)
{
    h.Board().Send(bytes);
    return h.Settle();
}

bool AnyStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}
