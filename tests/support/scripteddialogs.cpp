/*
 * Implements the dialog interface for tests. Each call is appended to Calls, then answered from
 * the front of its matching queue. The constructor installs the object through SetDialogs and the
 * destructor clears it. A question or input box whose queue is empty goes to Unscripted, which can
 * fail the test. File and colour boxes with empty queues just read as cancelled.
 */
#include "scripteddialogs.h"

#include <QTest>

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

QList<ScriptedDialogs::Call> ScriptedDialogs::CallsOf(const QString &kind) const
{
    QList<Call> found;
    for (const Call &call : Calls) {
        if (call.kind == kind)
            found.append(call);
    }
    return found;
}

// Example: with Answers {mrYes}, the first question returns mrYes; the second goes to Unscripted
// and returns DefaultAnswer.
int ScriptedDialogs::MessageDlg(const QString &caption, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    Calls.append({QStringLiteral("message"), caption, text, buttons, type});
    if (!Answers.isEmpty())
        return Answers.takeFirst();
    Unscripted(Calls.last());
    return DefaultAnswer;
}

// A box accepted by Expected is neither recorded in Unexpected nor failed; a message with only an
// OK button is recorded but does not fail.
void ScriptedDialogs::Unscripted(const Call &call)
{
    if (Expected && Expected(call))
        return;
    Unexpected.append(call);
    if (call.kind == QLatin1String("message") && call.buttons == mbOK)
        return;
    const QString what = QStringLiteral("unexpected %1 box \"%2\": %3").arg(call.kind, call.caption, call.text);
    QTest::qFail(qPrintable(what), __FILE__, __LINE__);
}

void ScriptedDialogs::ShowMessage(const QString &text) { Calls.append({QStringLiteral("show"), {}, text, mbOK}); }

void ScriptedDialogs::ErrorBox(const QString &text)
{
    Calls.append({QStringLiteral("error"), {}, text, mbOK, TMsgDlgType::mtError});
}

// An empty Inputs returns the offered default; a nullopt entry also returns the default and marks
// the call cancelled.
QString ScriptedDialogs::InputBox(const QString &caption, const QString &prompt, const QString &def)
{
    Calls.append({QStringLiteral("input"), caption, prompt, mbOK | mbCancel});
    Calls.last().offered = def;
    if (Inputs.isEmpty()) {
        Unscripted(Calls.last());
        return def;
    }
    const std::optional<QString> answer = Inputs.takeFirst();
    Calls.last().cancelled = !answer;
    return answer ? *answer : def;
}

// OpenFile and SaveFile draw from the one Files queue, so a script covering both lists its answers
// in call order. The filter and folder are joined with '|' in the recorded text.
QString ScriptedDialogs::OpenFile(const QString &title, const QString &filter, const QString &folder)
{
    Calls.append({QStringLiteral("open"), title, filter + QLatin1Char('|') + folder});
    if (Files.isEmpty())
        return {};
    return Files.takeFirst().value_or(QString());
}

QStringList ScriptedDialogs::OpenFiles(const QString &title, const QString &filter, const QString &folder,
                                       TOpenOptions options)
{
    Calls.append({QStringLiteral("open"), title, filter + QLatin1Char('|') + folder, options});
    if (FileLists.isEmpty())
        return {};
    return FileLists.takeFirst().value_or(QStringList());
}

QString ScriptedDialogs::SaveFile(const QString &title, const QString &filter, const QString &folder,
                                  const QString &fileName)
{
    Calls.append({QStringLiteral("save"), title, filter + QLatin1Char('|') + folder + QLatin1Char('|') + fileName});
    if (Files.isEmpty())
        return {};
    return Files.takeFirst().value_or(QString());
}

QString ScriptedDialogs::ExecuteOpen(const TFileDialogSetup &setup)
{
    FileSetups.append(setup);
    return OpenFile(setup.Title, setup.Filter, setup.InitialDir);
}

QString ScriptedDialogs::ExecuteSave(const TFileDialogSetup &setup)
{
    FileSetups.append(setup);
    return SaveFile(setup.Title, setup.Filter, setup.InitialDir, setup.FileName);
}

// A nullopt at the front is used up and reads as cancel; an empty queue cancels without using
// anything. The initial colour is recorded as decimal text.
bool ScriptedDialogs::PickColour(uint32_t initial, uint32_t &chosen)
{
    Calls.append({QStringLiteral("colour"), {}, QString::number(initial)});
    if (Colours.isEmpty() || !Colours.front()) {
        if (!Colours.isEmpty())
            Colours.removeFirst();
        return false;
    }
    chosen = *Colours.takeFirst();
    return true;
}

// Records the exit code instead of ending the process.
void ScriptedDialogs::EndApplication(int exitCode) { EndedWith = exitCode; }
