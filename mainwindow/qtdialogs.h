/*
 * Declares the IDialogs implementation that shows real Qt boxes; callers work through the IDialogs
 * interface, and final keeps this class from being derived further.
 */
#pragma once
#include "platform/dialogs.h"

// The real boxes and dialogs, shown over the active window.
class TQtDialogs final : public IDialogs {
public:
    // Returns the pressed button's result, which callers compare with mrYes to confirm an action.
    int MessageDlg(const QString &caption, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    void ShowMessage(const QString &text) override;
    void ErrorBox(const QString &text) override;
    QString InputBox(const QString &caption, const QString &prompt, const QString &def) override;
    QString OpenFile(const QString &title, const QString &filter, const QString &folder) override;
    QStringList OpenFiles(const QString &title, const QString &filter, const QString &folder,
                          TOpenOptions options) override;
    QString SaveFile(const QString &title, const QString &filter, const QString &folder,
                     const QString &fileName) override;
    QString ExecuteOpen(const TFileDialogSetup &setup) override;
    QString ExecuteSave(const TFileDialogSetup &setup) override;
    // True when a colour was picked; the colour button reads chosen only then, and masks it to 24
    // bits.
    bool PickColour(uint32_t initial, uint32_t &chosen) override;
    void EndApplication(int exitCode) override;
};
