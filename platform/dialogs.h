#pragma once
// The one seam between the window's logic and the modal boxes and dialogs it
// shows. Production shows real boxes; tests install a scripted answerer.
#include <QString>
#include <QStringList>
#include <cstdint>

enum class TMsgDlgType { mtConfirmation, mtError, mtInformation, mtWarning };

enum TMsgDlgBtn : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = int;

enum TModalResult : int { mrNone = 0, mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Options of the shared open dialog.
enum TOpenOption : int { ofAllowMultiSelect = 1, ofFileMustExist = 2, ofEnableSizing = 4, ofDontAddToRecent = 8 };
using TOpenOptions = int;

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A modal message box; texts keep their CR line breaks.
    virtual int MessageDlg(const QString &caption, const QString &text, TMsgDlgType type,
                           TMsgDlgButtons buttons) = 0;
    virtual void ShowMessage(const QString &text) = 0;
    // The application's default error box, for a failure no handler caught.
    virtual void ErrorBox(const QString &text) = 0;
    // Returns the typed text on OK and the default text on Cancel.
    virtual QString InputBox(const QString &caption, const QString &prompt, const QString &def) = 0;
    // Empty when cancelled.
    virtual QString OpenFile(const QString &title, const QString &filter, const QString &folder) = 0;
    // The chosen files in the dialog's order (several only with ofAllowMultiSelect);
    // the filter is "description|pattern" pairs joined by "|". Empty when cancelled.
    // An answerer without it gives OpenFile's single file.
    virtual QStringList OpenFiles(const QString &title, const QString &filter, const QString &folder,
                                  TOpenOptions options)
    {
        (void)options;
        const QString file = OpenFile(title, filter, folder);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    virtual QString SaveFile(const QString &title, const QString &filter, const QString &folder,
                             const QString &fileName) = 0;
    // Display colour (red in bits 0-7); false when cancelled.
    virtual bool PickColour(uint32_t initial, uint32_t &chosen) = 0;
    // Ends the program at once with the exit code. Only a test answerer returns.
    virtual void EndApplication(int exitCode) = 0;
};

IDialogs &Dialogs();
// Installs the answerer (not owned); nullptr puts the production one back.
void SetDialogs(IDialogs *dialogs);
// The production answerer, registered by the window layer at start-up.
void SetProductionDialogs(IDialogs *dialogs);
