/*
 * Chooses the IDialogs answerer that Dialogs() returns: an answerer installed by SetDialogs comes
 * first, then the registered production one, and before registration a silent one. Passing nullptr
 * to SetProductionDialogs puts the silent answerer back.
 */
#include "platform/dialogs.h"

#include <cstdlib>

namespace {

// Used before the window layer registers its boxes: answers No and Cancel.
class TSilentDialogs final : public IDialogs {
public:
    // Answers mrNo whatever buttons were asked for, even when mbOK alone was offered.
    int MessageDlg(const QString &, const QString &, TMsgDlgType, TMsgDlgButtons) override { return mrNo; }
    void ShowMessage(const QString &) override {}
    void ErrorBox(const QString &) override {}
    QString InputBox(const QString &, const QString &, const QString &def) override { return def; }
    QString OpenFile(const QString &, const QString &, const QString &) override { return {}; }
    QString SaveFile(const QString &, const QString &, const QString &, const QString &) override { return {}; }
    bool PickColour(uint32_t, uint32_t &) override { return false; }
    // Unlike the other answers, this still ends the process.
    void EndApplication(int exitCode) override { std::exit(exitCode); }
};

TSilentDialogs silent;
IDialogs *production = &silent;
IDialogs *current = nullptr;

}  // namespace

IDialogs &Dialogs() { return current ? *current : *production; }

void SetDialogs(IDialogs *dialogs) { current = dialogs; }

void SetProductionDialogs(IDialogs *dialogs) { production = dialogs ? dialogs : &silent; }
