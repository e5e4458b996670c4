#include "platform/paths.h"

#include <QCoreApplication>

namespace {
QString deviceFolder;
QString executableFolder;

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

QString ResourcesFolder() { return ExecutableFolder() + QStringLiteral("/../Resources/"); }
