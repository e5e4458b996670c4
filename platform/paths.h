#pragma once
// Folders the tool works with. Production keeps the fixed rules; tests point
// each one at a folder they made.
#include <QString>
#include <cstdint>

// Where the saber's serial devices are listed ("/dev").
QString DeviceFolder();
void SetDeviceFolder(const QString &folder);  // empty: back to "/dev"

// The executable's folder, ending in "/".
QString ExecutableFolder();
void SetExecutableFolder(const QString &folder);  // empty: back to the real one

// Base address of the maker's release server, without a trailing "/"
// (the build setting VELORANTHE_RELEASE_SERVER).
QString ReleaseServer();
void SetReleaseServer(const QString &address);  // empty: back to the build setting

// Standard-directory lookup: the first path of the directory in the given
// domains, "~" expanded, when the list holds more entries than index; else
// empty. Known: the user's Downloads folder.
inline constexpr uint64_t NSDownloadsDirectory = 15;
inline constexpr uint64_t NSUserDomainMask = 1;
QString GetSignificantDir(uint64_t directory, uint64_t domainMask, uint8_t index);
void SetDownloadsFolder(const QString &folder);  // empty: back to the system's

// The executable's folder followed by "/../Resources/": the help pages lie
// below it in "help/".
QString ResourcesFolder();

// The folder "Documents" in the user's home folder, ending in "/".
QString DocumentsFolder();
void SetHomeFolder(const QString &folder);  // empty: back to the user's own
