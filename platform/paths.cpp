#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString deviceFolder;
QString executableFolder;
QString homeFolder;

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

QString DocumentsFolder()
{
    return WithSlash(homeFolder.isEmpty() ? QDir::homePath() : homeFolder) + QStringLiteral("Documents/");
}

void SetHomeFolder(const QString &folder) { homeFolder = folder; }
