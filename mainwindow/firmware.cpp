// The external firmware updater beside the executable.
#include "mainwindow/form1.h"
#include "platform/paths.h"
#include "platform/process.h"

void TForm1::RunExternalUpdater(const QStringList &arguments)
{
    // The updater's name carries a backslash, as it ships.
    ExecuteProcess(ExecutableFolder() + QStringLiteral("firmware\\upload.cmd"), arguments);
}

// The online check is not part of this build; only the serial-number reply
// would start it, and its menu item stays hidden.
void TForm1::CheckFirmwareNow(bool) {}
