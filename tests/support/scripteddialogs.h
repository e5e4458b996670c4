#pragma once
// A dialog answerer for tests: answers from a script and records every box
// with its caption, text and buttons. Installed while it lives.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "platform/dialogs.h"

class ScriptedDialogs final : public IDialogs {
public:
    struct Call {
        QString kind;  // "message", "show", "error", "input", "open", "save", "colour"
        QString caption;
        QString text;
        int buttons = 0;
        TMsgDlgType type = TMsgDlgType::mtConfirmation;
        QString offered;         // input: the default text the box offered
        bool cancelled = false;  // input: closed with Cancel
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // answers given in order; once used up, DefaultAnswer
    QList<int> Answers;
    int DefaultAnswer = mrNo;
    // A box beyond its script (Answers, Inputs) that Expected does not accept
    // is kept in Unexpected. A question (a message box with more than an OK
    // button) or an input box so met also fails the running test: answering
    // it by default would pick the product's path silently. A notice with an
    // OK button alone only tells; it is kept in Calls for the test to check.
    std::function<bool(const Call &)> Expected;
    QList<Call> Unexpected;
    QList<std::optional<QString>> Inputs;  // nullopt: Cancel, which returns the offered default
    QList<std::optional<QString>> Files;   // nullopt: cancelled
    // answers to OpenFiles; nullopt: cancelled. Its call records the options as buttons.
    QList<std::optional<QStringList>> FileLists;
    QList<std::optional<uint32_t>> Colours;  // nullopt: cancelled
    QList<Call> Calls;
    QList<TFileDialogSetup> FileSetups;  // every file dialog's full setup, in order
    std::optional<int> EndedWith;

    QList<Call> CallsOf(const QString &kind) const;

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
    bool PickColour(uint32_t initial, uint32_t &chosen) override;
    void EndApplication(int exitCode) override;

private:
    void Unscripted(const Call &call);
};
