#include "helpviewer/formhelp.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/desktop.h"
#include "platform/errorbox.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/version.h"

TFormHelp *FormHelp = nullptr;

QString TIpFileDataProvider::HtmlText(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Unable to open file \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    last = path;
    return QString::fromUtf8(bytes);
}

TIpHtmlPanel::TIpHtmlPanel(TIpFileDataProvider &provider, QWidget *parent)
    : QTextBrowser(parent), provider(provider)
{
    // every link comes to LinkActivated; the browser follows none by itself
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QFont text = font();
    text.setPointSize(11);
    document()->setDefaultFont(text);
    document()->setDefaultStyleSheet(
        QStringLiteral("pre, code, tt, kbd, samp { font-family: 'Courier New', monospace; }"));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { Guarded([&] { LinkActivated(url); }); });
}

void TIpHtmlPanel::SetHtmlFromStr(const QString &html)
{
    // pictures of the page are found beside it
    const QString last = provider.LastPath();
    if (!last.isEmpty())
        setSearchPaths({QFileInfo(last).absolutePath()});
    setHtml(html);
}

void TIpHtmlPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // the anchor's text as written, for the link the base class reports as a QUrl
    clickedAnchor = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);
    clickedAnchor.clear();
}

void TIpHtmlPanel::LinkActivated(const QUrl &url)
{
    QString target = clickedAnchor;
    if (target.isEmpty())  // chosen with the keyboard: the selected anchor
        target = textCursor().charFormat().anchorHref();
    if (target.isEmpty())
        target = url.toString();
    if (OpenHere(target))
        return;
    hotURL = target;
    emit HotClick();
}

// The view's own handling: a target that, resolved against the last loaded
// page, names an existing page or picture is shown here as stored.
bool TIpHtmlPanel::OpenHere(const QString &target)
{
    const QString last = provider.LastPath();
    if (last.isEmpty())
        return false;
    if (target.startsWith(QLatin1Char('#'))) {
        scrollToAnchor(target.mid(1));
        return true;
    }
    // canonical first: a "//../" in the path means one thing to the file system and another to URL rules
    const QUrl resolved = QUrl::fromLocalFile(QFileInfo(last).canonicalFilePath()).resolved(QUrl(target));
    if (!resolved.isLocalFile())
        return false;
    const QFileInfo file(resolved.toLocalFile());
    const QString extension = file.suffix().toLower();
    const bool page = extension == QLatin1String("htm") || extension == QLatin1String("html");
    const bool picture = extension == QLatin1String("jpg") || extension == QLatin1String("png");
    if (!(page || picture) || !file.isFile())
        return false;
    if (page) {
        SetHtmlFromStr(provider.HtmlText(file.filePath()));
        if (resolved.hasFragment())
            scrollToAnchor(resolved.fragment());
    } else {
        setSearchPaths({});
        setHtml(QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(file.absoluteFilePath()).toString()));
    }
    return true;
}

TFormHelp::TFormHelp(QWidget *owner)
    // no stays-on-top hint: that would put it above every application (the
    // browser its own web links open among them); a dialog of its owner stays
    // above the tool's own windows only
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FormHelp"));
    IpHtmlPanel1 = new TIpHtmlPanel(IpFileDP, this);
    IpHtmlPanel1->setObjectName(QStringLiteral("IpHtmlPanel1"));
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(IpHtmlPanel1);
    // replaced before every showing
    setFixedSize(320, 240);
    IpHtmlPanel1->setFocus();
    connect(IpHtmlPanel1, &TIpHtmlPanel::HotClick, this,
            [this] { Guarded([this] { IpHtmlPanel1HotClick(IpHtmlPanel1); }); });
    Guarded([this] { FormCreate(this); });
}

void TFormHelp::FormCreate(QObject *) {}

void TFormHelp::OpenShow(const QString &title, const QString &path)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("Veloranthe Help") : title);
    QString text = IpFileDP.HtmlText(path);
    if (text.contains(QLatin1String("{ver}")))
        text.replace(QLatin1String("{ver}"), PlainVersionText(ProgramFileVersion()));
    IpHtmlPanel1->SetHtmlFromStr(text);
    if (!isVisible() && !placed) {
        placed = true;
        PlaceOverOwner();
        // its window, to see it first exposed
        create();
        windowHandle()->installEventFilter(this);
        awaitingFrame = true;
    }
    show();
}

// QDialog's own centring guesses the frame of a window it cannot see yet
// (10 x 40 px without a window manager), so the client area is placed itself.
void TFormHelp::PlaceOverOwner()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    const QPoint centre = owner->mapToGlobal(QPoint(owner->width() / 2, owner->height() / 2));
    QRect client(centre - QPoint(width() / 2, height() / 2), size());
    // kept on the owner's screen where it fits, so its title bar can be reached
    if (const QScreen *screen = owner->screen()) {
        const QRect free = screen->availableGeometry();
        if (client.width() <= free.width() && client.height() <= free.height())
            client.moveTo(std::clamp(client.left(), free.left(), free.right() + 1 - client.width()),
                          std::clamp(client.top(), free.top(), free.bottom() + 1 - client.height()));
    }
    target = client.topLeft();
    setGeometry(client);
}

bool TFormHelp::eventFilter(QObject *watched, QEvent *event)
{
    // Once, when first exposed, the frame now known: a window manager that
    // placed the window by other rules has it put back. Later moves are the
    // user's and stay.
    if (awaitingFrame && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        awaitingFrame = false;
        windowHandle()->removeEventFilter(this);
        if (geometry().topLeft() != target)
            setGeometry(QRect(target, size()));
    }
    return QDialog::eventFilter(watched, event);
}

void TFormHelp::IpHtmlPanel1HotClick(QObject *)
{
    const QString target = IpHtmlPanel1->HotURL();
    if (target.startsWith(QLatin1String("http"))) {
        OpenURL(target);
        return;
    }
    if (QFileInfo(target).isFile()) {
        OpenShow(QString(), target);
        return;
    }
    const QString page = target.startsWith(QLatin1String("help/")) ? target : QStringLiteral("help/") + target;
    const QString path = ResourcesFolder() + page;
    if (QFileInfo(path).isFile()) {
        OpenShow(QString(), path);
        return;
    }
    close();
}

void TFormHelp::FormHide(QObject *) { close(); }

void TFormHelp::FormClose(QObject *, TCloseAction &action) { action = caFree; }

void TFormHelp::done(int result)
{
    setResult(result);
    close();
}

void TFormHelp::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // a window manager's own hiding (minimising the owner) is no hiding by the tool
    if (!event->spontaneous())
        Guarded([this] { FormHide(this); });
}

void TFormHelp::closeEvent(QCloseEvent *event)
{
    TCloseAction action = caHide;
    Guarded([&] { FormClose(this, action); });
    if (action == caNone) {
        event->ignore();
        return;
    }
    if (action == caFree)
        setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}
