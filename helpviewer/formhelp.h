#pragma once
// The help window: one HTML page below the resources folder, with the program
// version filled in; its links open other pages, pictures or the web browser.
#include <QDialog>
#include <QString>
#include <QTextBrowser>

// Reads page files and remembers the last one, against which the view
// resolves relative links.
class TIpFileDataProvider {
public:
    // The whole file as text; throws when it cannot be read.
    QString HtmlText(const QString &path);
    QString LastPath() const { return last; }

private:
    QString last;
};

// The HTML view. A link beside the last loaded page that names an existing
// page or picture is opened here; any other link raises HotClick with HotURL
// holding the target exactly as the page writes it (Qt's QUrl would
// lower-case a scheme, so "HTTPS:" would pass for a web link).
class TIpHtmlPanel : public QTextBrowser {
    Q_OBJECT
public:
    explicit TIpHtmlPanel(TIpFileDataProvider &provider, QWidget *parent = nullptr);
    void SetHtmlFromStr(const QString &html);
    QString HotURL() const { return hotURL; }

signals:
    void HotClick();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void LinkActivated(const QUrl &url);
    bool OpenHere(const QString &target);

    TIpFileDataProvider &provider;
    QString clickedAnchor;
    QString hotURL;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TFormHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget *owner = nullptr);

    TIpFileDataProvider IpFileDP;
    TIpHtmlPanel *IpHtmlPanel1;

    void FormCreate(QObject *Sender);
    void OpenShow(const QString &title, const QString &path);
    void IpHtmlPanel1HotClick(QObject *Sender);
    void FormHide(QObject *Sender);
    void FormClose(QObject *Sender, TCloseAction &action);

    // Escape and the like end the dialog by closing it, so it is freed as
    // any closed help window is (Qt would only hide it, raising no close event).
    void done(int result) override;

protected:
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Centres the client area over the owner's client area.
    void PlaceOverOwner();

    bool placed = false;         // placed on its first show; later shows keep the place
    bool awaitingFrame = false;  // until first exposed, when the frame is known
    QPoint target;               // the client area's top-left asked for
};

// Made at start-up and never shown: each help command makes a window of its own.
extern TFormHelp *FormHelp;
