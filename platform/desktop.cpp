#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const QString &)> opener;

// The result is not checked: an application that fails to start says so itself.
void Open(const QString &what, const QUrl &url)
{
    if (opener)
        opener(what);
    else
        QDesktopServices::openUrl(url);
}
}  // namespace

void OpenDocument(const QString &path) { Open(path, QUrl::fromLocalFile(path)); }

void OpenURL(const QString &url) { Open(url, QUrl(url)); }

void SetDesktopOpener(std::function<void(const QString &)> recorder) { opener = std::move(recorder); }
