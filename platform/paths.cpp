/*
 * Each folder getter returns a test override once one is set, and the system default otherwise.
 * The overrides live in file-scope strings that only their own setter and getter share, and
 * setting one back to empty restores the default.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
QString deviceFolder;
QString executableFolder;
QString releaseServer;
QString downloadsFolder;
QString homeFolder;

// Adds a slash only when it is missing: "/x" becomes "/x/", and "/x/" is unchanged.
QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
}  // namespace

QString DeviceFolder() { return deviceFolder.isEmpty() ? QStringLiteral("/dev") : deviceFolder; }

void SetDeviceFolder(const QString &folder) { deviceFolder = folder; }

QString ExecutableFolder()
{
    if (!executableFolder.isEmpty())
        return WithSlash(executableFolder);
    return WithSlash(QCoreApplication::applicationDirPath());
}

void SetExecutableFolder(const QString &folder) { executableFolder = folder; }

QString ReleaseServer()
{
    // Every trailing slash is removed: "srv/a//" becomes "srv/a".
    QString address = releaseServer.isEmpty() ? QStringLiteral(VELORANTHE_RELEASE_SERVER) : releaseServer;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void SetReleaseServer(const QString &address) { releaseServer = address; }

QString GetSignificantDir(uint64_t directory, uint64_t domainMask, uint8_t index)
{
    QStringList paths;
    // Any other directory or domain combination gives an empty list, and so an empty result.
    if (directory == NSDownloadsDirectory && (domainMask & NSUserDomainMask)) {
        if (!downloadsFolder.isEmpty())
            paths << downloadsFolder;
        else
            paths = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    }
    // The index is only compared with the count: with a single path, index 0 gives that path and
    // index 1 gives empty.
    return paths.size() > index ? paths.first() : QString();
}

void SetDownloadsFolder(const QString &folder) { downloadsFolder = folder; }

// ExecutableFolder already ends in "/", so "/app/bin/" gives "/app/bin//../Resources/".
QString ResourcesFolder() { return ExecutableFolder() + QStringLiteral("/../Resources/"); }

QString DocumentsFolder()
{
    // A home override is given a slash before "Documents/" is appended.
    return WithSlash(homeFolder.isEmpty() ? QDir::homePath() : homeFolder) + QStringLiteral("Documents/");
}

void SetHomeFolder(const QString &folder) { homeFolder = folder; }
