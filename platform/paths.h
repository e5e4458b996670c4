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

// The folder "Documents" in the user's home folder, ending in "/".
QString DocumentsFolder();
void SetHomeFolder(const QString &folder);  // empty: back to the user's own
