#pragma once
// Folders the tool works with. Production keeps the fixed rules; tests point
// each one at a folder they made.
#include <QString>

// Where the saber's serial devices are listed ("/dev").
QString DeviceFolder();
void SetDeviceFolder(const QString &folder);  // empty: back to "/dev"

// The executable's folder, ending in "/".
QString ExecutableFolder();
void SetExecutableFolder(const QString &folder);  // empty: back to the real one

// The executable's folder followed by "/../Resources/": the help pages lie
// below it in "help/".
QString ResourcesFolder();
