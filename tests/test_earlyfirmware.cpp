// The earliest firmware builds: the question, the external updater run
// with the link closed, and the reopening after it, or the link left closed.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>

#include "dispatchrig.h"
#include "firmwarerig.h"
#include "platform/paths.h"

namespace {

// A stand-in for the external updater: records how many arguments it got and
// each of them, one a line, then ends with the given exit code.
void WriteStubUpdater(const QString &record, const QString &ending = QStringLiteral("exit 0"),
                      bool executable = true)
{
    // The script writes the argument count as the first line of the record, then each argument on
    // a line of its own, and only then runs the ending, so the record exists even when the ending
    // is a failing exit or a signal. The record path sits inside single quotes, which keeps a
    // folder with blanks one word for the shell. The executable flag is passed on to
    // InstallUpdater unchanged.
    InstallUpdater(QStringLiteral("#!/bin/sh\n"
                                  "echo \"$#\" > '%1'\n"
                                  "for a in \"$@\"; do echo \"$a\" >> '%1'; done\n"
                                  "%2\n")
                       .arg(record, ending)
                       .toUtf8(),
                   executable);
}

// Gives an empty list when the file cannot be opened, which is how a test sees that the updater
// never wrote its record. The final newline leaves an empty last element, so it is dropped: a
// record of a single 0 and a newline reads as the one line "0".
QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Passes every box on to the scripted answerer, and lets a test look at the
// window at the moment a message box is asked.
class ObservingDialogs final : public IDialogs {
public:
    // Installs itself as the active dialogs on construction and puts the scripted answerer back on
    // destruction, so every box asked while this object lives goes through it; it must be
    // destroyed before the scripted answerer it refers to.
    ObservingDialogs(ScriptedDialogs &scripted, std::function<void()> observer)
        : inner(scripted), onMessage(std::move(observer))
    {
        SetDialogs(this);
    }
    ~ObservingDialogs() override { SetDialogs(&inner); }

    // The observer runs before the scripted answer is taken, so what it reads is the state of the
    // window while the question is on screen.
    int MessageDlg(const QString &caption, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        if (onMessage)
            onMessage();
        return inner.MessageDlg(caption, text, type, buttons);
    }
    void ShowMessage(const QString &text) override { inner.ShowMessage(text); }
    void ErrorBox(const QString &text) override { inner.ErrorBox(text); }
    QString InputBox(const QString &caption, const QString &prompt, const QString &def) override
    {
        return inner.InputBox(caption, prompt, def);
    }
    QString OpenFile(const QString &title, const QString &filter, const QString &folder) override
    {
        return inner.OpenFile(title, filter, folder);
    }
    QString SaveFile(const QString &title, const QString &filter, const QString &folder,
                     const QString &fileName) override
    {
        return inner.SaveFile(title, filter, folder, fileName);
    }
    bool PickColour(uint32_t initial, uint32_t &chosen) override { return inner.PickColour(initial, chosen); }
    void EndApplication(int exitCode) override { inner.EndApplication(exitCode); }

private:
    // Held by reference and not owned, so it has to outlive this object.
    ScriptedDialogs &inner;
    std::function<void()> onMessage;
};

}  // namespace

class TestEarlyFirmware : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void early_firmware_yes_runs_updater_then_reopens_data();
    void early_firmware_yes_runs_updater_then_reopens();
    void early_firmware_no_leaves_link_closed();
    void early_firmware_updater_failure_leaves_link_closed_data();
    void early_firmware_updater_failure_leaves_link_closed();
};

void TestEarlyFirmware::initTestCase()
{
    // Keeps the application running when a form's window closes, so one test's window closing does
    // not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestEarlyFirmware::early_firmware_yes_runs_updater_then_reopens_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("exit 0") << QStringLiteral("exit 0");
    // the updater's exit code is not looked at
    QTest::newRow("exit 1") << QStringLiteral("exit 1");
    // The shell kills itself, so the updater ends by a signal and has no exit code of its own.
    QTest::newRow("ended by a signal") << QStringLiteral("kill -9 $$");
}

void TestEarlyFirmware::early_firmware_yes_runs_updater_then_reopens()
{
    QFETCH(QString, ending);

    FormHarness h;
    // a blank and a dollar in the folder would break a shell's command line
    SetExecutableFolder(h.Folder() + QStringLiteral("/exe dir $HOME"));
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    WriteStubUpdater(record, ending);
    // If writing the updater already recorded a failure, the test stops here instead of running
    // against an updater that may not be in place.
    if (QTest::currentTestFailed())
        return;

    FakeBoard &board = h.AttachBoard();
    // Shared and atomic so the callback, which holds its own copy of the pointer, and the test
    // read the same flag whenever the callback runs.
    auto ranBeforeReopen = std::make_shared<std::atomic<bool>>(false);
    // The callback stores whether the record exists at the moment it is called; the later check
    // requires true, so the updater must already have written its record by then.
    AnswerFirstQuery(board, "Build: 1.9.12", "V=1.9.16", [ranBeforeReopen, record] {
        ranBeforeReopen->store(QFile::exists(record));
    });

    // Snapshot taken by the observer at the question. updaterRan starts true, so the later check
    // that it is false also fails if the observer never ran.
    struct Seen {
        bool linkClosed = false;
        QString status, button;
        bool updaterRan = true;
        FakeBoard::Clock::time_point asked{};
    } seen;
    TForm1 *window = nullptr;
    ObservingDialogs observing(h.dialogs, [&] {
        seen.linkClosed = FormProbe::SerialPort(*window) == nullptr;
        seen.status = window->labStatus->text();
        seen.button = window->btnDisconnect->text();
        seen.updaterRan = QFile::exists(record);
        seen.asked = FakeBoard::Clock::now();
    });
    // One scripted answer: Yes to the question.
    h.dialogs.Answers = {mrYes};
    TForm1 &form = h.Start();
    window = &form;
    form.miAutoPreview->setChecked(false);

    QVERIFY(h.WaitIdentified(8000));
    QVERIFY(h.Settle());

    // Exactly one question for the whole run, so the reopened link does not ask again.
    const QList<ScriptedDialogs::Call> calls = h.dialogs.CallsOf("message");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].caption, QStringLiteral("Early Ulvarind Saber Detected"));
    QCOMPARE(calls[0].text, QString::fromLatin1(EarlyQuestion).arg(QStringLiteral("Build: 1.9.12")));
    // These four checks read the snapshot: at the question the port was already closed, status and
    // button already showed the closed state, and the updater had not been started yet.
    QVERIFY(seen.linkClosed);
    QCOMPARE(seen.status, QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(seen.button, QStringLiteral("Connect"));
    QVERIFY(!seen.updaterRan);

    // started without arguments, and ended before the port was opened again
    QCOMPARE(ReadLines(record), QStringList{"0"});
    QVERIFY(ranBeforeReopen->load());
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    // The trace begins with two queries, the first before the question and the second after
    // reopening; mid keeps later lines out of the comparison.
    QCOMPARE(board.LineTexts().mid(0, 2), (QList<QByteArray>{"V?", "V?"}));
    // the port opens again no sooner than 250 ms after the answer
    QVERIFY(board.Lines().at(1).at - seen.asked >= std::chrono::milliseconds(250));
    // Each opening writes a dashed line, the port path, Port Open and the query; the first block
    // ends with the board's reply, which led to the question.
    QCOMPARE(form.Memo1->Lines().mid(0, 9),
             (QStringList{"-----------------", "Opening " + PortPath(h), "Port Open", ">> V?", "Build: 1.9.12",
                          "-----------------", "Opening " + PortPath(h), "Port Open", ">> V?"}));
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
}

void TestEarlyFirmware::early_firmware_no_leaves_link_closed()
{
    FormHarness h;
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    WriteStubUpdater(record);
    if (QTest::currentTestFailed())
        return;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, "Build: 1.9.10", "V=1.9.16");
    h.dialogs.Answers = {mrNo};
    TForm1 &form = h.Start();

    // Waits for the first box of any kind, then lets the form settle so any late step would show
    // up.
    QVERIFY(h.WaitFor([&] { return !h.dialogs.Calls.isEmpty(); }));
    QVERIFY(h.Settle());

    QCOMPARE(h.dialogs.Calls.size(), 1);
    // The record never appears: with No the updater is not started.
    QVERIFY(!QFile::exists(record));
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: 1.9.10"));
    // The receive timer keeps running although the link stays closed.
    QVERIFY(form.TimerRX->isActive());
    // Only the first query reaches the board, so the port was not opened again.
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"V?"});
}

void TestEarlyFirmware::early_firmware_updater_failure_leaves_link_closed_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("not executable") << QStringLiteral("not executable");
    QTest::newRow("exit 127") << QStringLiteral("exit 127");
}

void TestEarlyFirmware::early_firmware_updater_failure_leaves_link_closed()
{
    QFETCH(QString, kind);

    FormHarness h;
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    // For the missing row neither branch writes an updater, so nothing is at the updater path at
    // all.
    if (kind == QLatin1String("not executable"))
        WriteStubUpdater(record, QStringLiteral("exit 0"), false);
    else if (kind == QLatin1String("exit 127"))
        WriteStubUpdater(record, QStringLiteral("exit 127"));
    if (QTest::currentTestFailed())
        return;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, "Build: 1.9.1", "V=1.9.16");
    h.dialogs.Answers = {mrYes};
    TForm1 &form = h.Start();

    QVERIFY(h.WaitFor([&] { return !h.dialogs.CallsOf("error").isEmpty(); }, 5000));
    QVERIFY(h.Settle());

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // On failure the error's full text is printed, showing which path it named.
    QVERIFY2(errors[0].text.contains(UpdaterPath()), qPrintable(errors[0].text));
    // The question itself is still asked once, before the failed start.
    QCOMPARE(h.dialogs.CallsOf("message").size(), 1);
    // no pause and no reopening after a failed start
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"V?"});
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(form.TimerRX->isActive());
}

QTEST_MAIN(TestEarlyFirmware)
#include "test_earlyfirmware.moc"
