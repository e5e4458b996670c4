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

// Options of a file dialog, set again before every showing.
enum TOpenOption : int {
    ofOverwritePrompt = 1,   // save: ask before replacing an existing file
    ofFileMustExist = 2,     // open: only an existing file can be chosen
    ofAllowMultiSelect = 4,  // open: more than one file can be chosen
    ofEnableSizing = 8,      // the dialog is resizable
    ofDontAddToRecent = 16,  // the file is not added to the system's recent documents
};
using TOpenOptions = int;

// Everything a file dialog is given before it is shown.
struct TFileDialogSetup {
    QString Title;
    QString Filter;      // "Description|*.ext", pairs joined by "|"
    QString InitialDir;  // the folder it starts in
    QString FileName;    // preset name, empty for none
    QString DefaultExt;  // without the dot; added by the dialog to a typed name that has no dot
    TOpenOptions Options = 0;
};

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
    // The dialogs with their full setup; the chosen path, empty when cancelled.
    // By default they fall back on the short calls above.
    virtual QString ExecuteOpen(const TFileDialogSetup &setup)
    {
        return OpenFile(setup.Title, setup.Filter, setup.InitialDir);
    }
    virtual QString ExecuteSave(const TFileDialogSetup &setup)
    {
        return SaveFile(setup.Title, setup.Filter, setup.InitialDir, setup.FileName);
    }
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
