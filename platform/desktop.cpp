#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const QString &)> opener;
}

void OpenDocument(const QString &path)
{
    if (opener)
        opener(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetDocumentOpener(std::function<void(const QString &)> recorder) { opener = std::move(recorder); }
