#include "helpviewer/formhelp.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/errorbox.h"
#include "platform/openurl.h"
#include "platform/paths.h"
#include "platform/version.h"

TFormHelp *FormHelp = nullptr;

QString TIpFileDataProvider::HtmlText(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Unable to open file \"%1\": %2").arg(path, file.errorString()).toStdString());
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
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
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
    show();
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
