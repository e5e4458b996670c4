#include "platform/openurl.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const QString &)> urlOpener;
}  // namespace

void OpenURL(const QString &url)
{
    if (urlOpener) {
        urlOpener(url);
        return;
    }
    // the result is not checked: a browser that fails to start says so itself
    QDesktopServices::openUrl(QUrl(url));
}

void SetURLOpener(std::function<void(const QString &)> opener) { urlOpener = std::move(opener); }
