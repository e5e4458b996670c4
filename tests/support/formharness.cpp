#include "formharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>

#include "platform/paths.h"
#include "settings/registry.h"

FormHarness::FormHarness()
{
    QDir().mkpath(Devices());
    QDir().mkpath(ExeFolder());
    SetDeviceFolder(Devices());
    SetExecutableFolder(ExeFolder());
    TRegistry::SetStoreFile(StoreFile());
    // every window starts with the default answer Yes to "start without a saber"
    dialogs.DefaultAnswer = mrYes;
}

FormHarness::~FormHarness()
{
    Stop();
    board.reset();
    SetDeviceFolder({});
    SetExecutableFolder({});
    TRegistry::SetStoreFile({});
}

FakeBoard &FormHarness::AttachBoard(const QString &name)
{
    if (!board)
        board = std::make_unique<FakeBoard>();
    board->LinkInto(Devices(), name);
    return *board;
}

SimulatedBoard &FormHarness::Simulate()
{
    if (!board)
        AttachBoard();
    simulated = std::make_unique<SimulatedBoard>();
    SimulatedBoard *sim = simulated.get();
    board->SetResponder([sim](const QByteArray &line) { return sim->Respond(line); });
    return *sim;
}

TForm1 &FormHarness::Start()
{
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    return *form;
}

void FormHarness::Stop()
{
    if (form) {
        form.reset();
        Form1 = nullptr;
    }
}

bool FormHarness::WaitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

bool FormHarness::WaitIdentified(int timeoutMs)
{
    return WaitFor([this] { return !FormProbe::SaberPort(*form).isEmpty(); }, timeoutMs);
}

bool FormHarness::Settle(int quietMs, int timeoutMs)
{
    QElapsedTimer total;
    total.start();
    qsizetype lastLog = -1;
    qsizetype lastBoard = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < timeoutMs) {
        QTest::qWait(20);
        const qsizetype logSize = form->Memo1->Lines().size();
        const qsizetype boardSize = board ? static_cast<qsizetype>(board->Lines().size()) : 0;
        if (logSize != lastLog || boardSize != lastBoard || !FormProbe::CommandQueue(*form).isEmpty()) {
            lastLog = logSize;
            lastBoard = boardSize;
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return true;
        }
    }
    return false;
}

QStringList FormHarness::LogLines() const { return form->Memo1->Lines(); }
