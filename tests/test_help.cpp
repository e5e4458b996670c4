// The help window and the Help menu's page commands: captions, sizes, the
// version token, each link rule, closing, a missing page and the shipped pages.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "formharness.h"
#include "helpviewer/formhelp.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/version.h"

namespace {

// Creates any missing parent folders first and truncates an existing file, so a shorter page never
// keeps the tail of an earlier one. A failed open is recorded as a test failure and returns from
// this helper, not from the calling test.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The folder the tool looks for its pages in, as the harness lays it out.
QString HelpFolder(const FormHarness &h) { return h.Folder() + QStringLiteral("/Resources/help/"); }

// Only direct children of the main window are counted, so each help window the commands open has
// to be parented to it. The count is how the tests tell how many windows are open or have been
// freed.
QList<TFormHelp *> HelpWindows(TForm1 &form)
{
    return form.findChildren<TFormHelp *>(QString(), Qt::FindDirectChildrenOnly);
}

// canonicalFilePath resolves ".." and symbolic links, so a path built as
// "folder/../Resources/help/x" compares equal to the plain path to the same file; it is empty for
// a file that does not exist.
QString Canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

// Uses the view's plain text, so tests compare the words a reader sees without the markup the
// document adds when it renders.
QString Shown(TFormHelp &help) { return help.IpHtmlPanel1->toPlainText(); }

// Collects the target of every anchor fragment in document order, block by block. Named targets
// such as <a name="end"> are anchors with an empty href and are skipped, so only links are
// returned.
QStringList Anchors(const QTextDocument *document)
{
    QStringList hrefs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (it.fragment().charFormat().isAnchor() && !href.isEmpty())
                hrefs << href;
        }
    }
    return hrefs;
}

// Clicks the link with this target as a user would, in the middle of its text.
bool ClickLink(TFormHelp &help, const QString &href)
{
    // Clicks the first fragment in document order whose href matches exactly. It returns false
    // when no fragment has this target, so the caller's QVERIFY fails instead of the test clicking
    // nothing.
    TIpHtmlPanel *view = help.IpHtmlPanel1;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(view->document());
            // Half the fragment length puts the cursor inside the link text rather than on its
            // edge, where a click could land on the neighbouring character.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            // scrolled into view first
            view->setTextCursor(cursor);
            // cursorRect is in viewport coordinates, which is what a click sent to the viewport
            // needs; it only points at the link once setTextCursor has scrolled it on screen.
            const QPoint at = view->cursorRect(cursor).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

// Computed once for the whole run; every replaced {ver} token is expected to read as this text.
const QString Version = PlainVersionText(ProgramFileVersion());

}  // namespace

class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void help_window_design();
    void commands_open_their_page_data();
    void commands_open_their_page();
    void window_size_follows_the_main_window_data();
    void window_size_follows_the_main_window();
    void several_windows_at_once();
    void version_token_data();
    void version_token();
    void links_data();
    void links();
    void link_chosen_with_the_keyboard_data();
    void link_chosen_with_the_keyboard();
    void missing_page_shows_the_error_box_and_no_window();
    void closed_or_hidden_window_is_freed_data();
    void closed_or_hidden_window_is_freed();
    void windows_go_with_the_main_window();
    void shipped_pages_open_and_their_links_resolve();

private:
    QStringList opened;
};

// Keeps the application running when a test closes its last window, so later tests still have
// windows to show and an event loop to run.
void TestHelp::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

void TestHelp::init()
{
    opened.clear();
    // Swaps the desktop opener for a recorder, so web links never start a browser; cleanup sets an
    // empty function back after each test.
    SetDesktopOpener([this](const QString &url) { opened << url; });
}

void TestHelp::cleanup() { SetDesktopOpener({}); }

void TestHelp::help_window_design()
{
    // Checks the window as constructed, before any command sizes it. Equal minimum and maximum
    // sizes mean the user cannot resize it.
    TFormHelp help;
    QVERIFY(!help.isVisible());
    QCOMPARE(help.size(), QSize(320, 240));
    QCOMPARE(help.minimumSize(), help.maximumSize());
    const Qt::WindowFlags flags = help.windowFlags();
    // Only the window type bits are compared, so other hints may be set without failing this
    // check.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    // above the tool's own windows as their dialog, not above every application
    QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!help.isModal());
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The view shows pages in 11-point text and cannot be typed into.
    QCOMPARE(help.IpHtmlPanel1->document()->defaultFont().pointSize(), 11);
    QVERIFY(help.IpHtmlPanel1->isReadOnly());
}

void TestHelp::commands_open_their_page_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Help") << "miHelp" << "index.html" << "Veloranthe Help";
    QTest::newRow("About") << "miAbout" << "about.html" << "Veloranthe Help";
    QTest::newRow("Licence") << "miLicence" << "licence.html" << "Veloranthe Licence";
}

void TestHelp::commands_open_their_page()
{
    QFETCH(QString, item);
    QFETCH(QString, page);
    QFETCH(QString, caption);

    FormHarness h;
    // Each page holds its own file name, so the shown text proves which file was opened.
    for (const char *name : {"index.html", "about.html", "licence.html"})
        WriteFile(HelpFolder(h) + QLatin1String(name), QByteArray("<p>page ") + name + "</p>");
    TForm1 &form = h.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // findChild returns null for an unknown object name, so each "item" value must be the object
    // name of a QAction on the main window.
    form.findChild<QAction *>(item)->trigger();
    const QList<TFormHelp *> windows = HelpWindows(form);
    QCOMPARE(windows.size(), 1);
    TFormHelp &help = *windows.front();
    QVERIFY(help.isVisible());
    QVERIFY(!help.isModal());
    QCOMPARE(help.windowTitle(), caption);
    QCOMPARE(Shown(help), QStringLiteral("page ") + page);
    // the executable's folder, then "/../Resources/" and the page
    QCOMPARE(help.IpFileDP.LastPath(), ExecutableFolder() + QStringLiteral("/../Resources/help/") + page);
    // This is the size the "first size" row below gets from an 800x430 main window: 800 * 9 / 10 =
    // 720 and 430 * 8 / 10 = 344.
    QCOMPARE(help.size(), QSize(720, 344));
    QCOMPARE(help.minimumSize(), help.maximumSize());
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    // centred over the main window
    QVERIFY((help.geometry().center() - form.geometry().center()).manhattanLength() <= 2);
    // The harness records dialogs by kind; no "error" entry means the page opened.
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());
}

void TestHelp::window_size_follows_the_main_window_data()
{
    QTest::addColumn<QSize>("main");
    QTest::addColumn<QSize>("help");

    // The width is multiplied by 9 and the height by 8, and each product is divided by 10 with
    // integer truncation.
    QTest::newRow("first size") << QSize(800, 430) << QSize(720, 344);
    // 1001 * 9 div 10 = 900, 613 * 8 div 10 = 490
    QTest::newRow("quotients truncated") << QSize(1001, 613) << QSize(900, 490);
    // 1280 * 9 / 10 = 1152 and 720 * 8 / 10 = 576, both exact.
    QTest::newRow("large") << QSize(1280, 720) << QSize(1152, 576);
    // multiplied before the division: 805 * 9 div 10 = 724 and 437 * 8 div 10 = 349, not 720 and 344
    QTest::newRow("product truncated, not the tenth") << QSize(805, 437) << QSize(724, 349);
}

void TestHelp::window_size_follows_the_main_window()
{
    QFETCH(QSize, main);
    QFETCH(QSize, help);

    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("index.html"), "<p>help</p>");
    TForm1 &form = h.Start();
    form.show();
    // The main window is resized after it is shown and then checked, so a size the window system
    // refuses fails here rather than in the help size check.
    form.resize(main);
    QCOMPARE(form.size(), main);
    form.miHelp->trigger();
    QCOMPARE(HelpWindows(form).size(), 1);
    QCOMPARE(HelpWindows(form).front()->size(), help);
}

void TestHelp::several_windows_at_once()
{
    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("index.html"), "<p>help</p>");
    WriteFile(HelpFolder(h) + QStringLiteral("licence.html"), "<p>licence</p>");
    TForm1 &form = h.Start();
    form.show();

    form.miHelp->trigger();
    // A second Help trigger opens a separate window rather than reusing the first.
    form.miHelp->trigger();
    form.miLicence->trigger();
    const QList<TFormHelp *> windows = HelpWindows(form);
    QCOMPARE(windows.size(), 3);
    QStringList captions;
    for (TFormHelp *help : windows) {
        QVERIFY(help->isVisible());
        captions << help->windowTitle();
    }
    // Compared as an ordered list, so the windows are expected in the order the commands opened
    // them.
    QCOMPARE(captions, (QStringList{"Veloranthe Help", "Veloranthe Help", "Veloranthe Licence"}));
    QVERIFY(windows.at(0) != windows.at(1));

    // closing one leaves the others
    QPointer<TFormHelp> first = windows.at(0);
    // The window may be deleted later in the event loop, so QTRY_VERIFY keeps processing events
    // until the QPointer reads null.
    first->close();
    QTRY_VERIFY(first.isNull());
    QCOMPARE(HelpWindows(form).size(), 2);
}

void TestHelp::version_token_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shown");

    // Every occurrence is replaced, not only the first.
    QTest::newRow("three times") << "v{ver} and {ver}, {ver}." << QString("v%1 and %1, %1.").arg(Version);
    // Only the lower-case token is replaced.
    QTest::newRow("other letter case stays") << "{VER} {Ver} {ver}" << QString("{VER} {Ver} %1").arg(Version);
    // In "{ver {ver} ver}" only the exact inner token is replaced, so the outer braces and words
    // stay.
    QTest::newRow("broken tokens stay") << "{ver {ver} ver} { ver}" << QString("{ver %1 ver} { ver}").arg(Version);
    QTest::newRow("no token") << "plain page" << "plain page";
}

void TestHelp::version_token()
{
    QFETCH(QString, page);
    QFETCH(QString, shown);

    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("about.html"), "<p>" + page.toUtf8() + "</p>");
    TForm1 &form = h.Start();
    // Calls the click handler directly with its sender and never shows the main window, so About
    // opens its page without the window being visible.
    form.miAboutClick(form.miAbout);
    QCOMPARE(HelpWindows(form).size(), 1);
    QCOMPARE(Shown(*HelpWindows(form).front()), shown);
    // the four numbers in plain decimal
    QVERIFY(QRegularExpression(QStringLiteral("^[1-9]\\d*\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)$"))
                .match(Version)
                .hasMatch());
}

void TestHelp::links_data()
{
    QTest::addColumn<QString>("href");
    // "view": the view opens it itself; "handler": the link handler reloads the
    // window; "browser": the web browser opens it; "closed": the window closes;
    // "same": the page stays
    QTest::addColumn<QString>("outcome");
    // the file shown afterwards, below the test's folder
    QTest::addColumn<QString>("file");

    QTest::newRow("page beside the page") << "licence.html" << "view" << "Resources/help/licence.html";
    QTest::newRow("extension in other case") << "upper.HTML" << "view" << "Resources/help/upper.HTML";
    // a picture is no page: later links still resolve against the page
    QTest::newRow("picture beside the page") << "pic.png" << "view" << "Resources/help/start.html";
    QTest::newRow("page in a folder beside the page") << "more/deep.htm" << "view" << "Resources/help/more/deep.htm";
    QTest::newRow("anchor in the page") << "#end" << "same" << "Resources/help/start.html";
    // The "help/" prefix sends the link to the handler, which reloads the window with the help
    // caption and replaces {ver}.
    QTest::newRow("help folder prefix") << "help/licence.html" << "handler" << "Resources/help/licence.html";
    QTest::newRow("text file below the resources folder") << "notes.txt" << "handler" << "Resources/help/notes.txt";
    QTest::newRow("file as written, from the working folder") << "elsewhere/page.html" << "handler"
                                                               << "elsewhere/page.html";
    // links() replaces "ABS:" with the test's folder, turning this into an absolute path that is
    // only known at run time.
    QTest::newRow("absolute text file as written") << "ABS:elsewhere/notes.txt" << "handler" << "elsewhere/notes.txt";
    QTest::newRow("https link") << "https://example.org/Help?A=B" << "browser" << "";
    QTest::newRow("http link") << "http://example.org/x" << "browser" << "";
    // The web link check is case-sensitive on the scheme, so an upper-case one closes the window
    // like any other unknown target.
    QTest::newRow("upper-case scheme is no web link") << "HTTPS://example.org/x" << "closed" << "";
    QTest::newRow("other scheme") << "mailto:someone@example.org" << "closed" << "";
    // A target that resolves to no file closes the window, and links() also checks that no error
    // box appears.
    QTest::newRow("dead link") << "missing.html" << "closed" << "";
    QTest::newRow("dead link in the help folder") << "help/missing.html" << "closed" << "";
}

void TestHelp::links()
{
    QFETCH(QString, href);
    QFETCH(QString, outcome);
    QFETCH(QString, file);

    FormHarness h;
    // The trailing slash lets a relative file name from the data be appended directly.
    const QString folder = h.Folder() + QLatin1Char('/');
    if (href.startsWith(QLatin1String("ABS:")))
        href = folder + href.mid(4);
    // Each target page carries the token, which shows who loaded it: the view keeps "{ver}" as
    // written, while the handler replaces it.
    const QByteArray withToken = "<p>shown {ver}</p>";
    // The link comes first and the named anchor sits 2000 pixels below it, so following "#end" has
    // to scroll the view.
    WriteFile(HelpFolder(h) + QStringLiteral("start.html"),
              "<p>start {ver}</p><p><a href=\"" + href.toHtmlEscaped().toUtf8() +
                  "\">the link</a></p><p style=\"margin-top: 2000px\"><a name=\"end\">end</a></p>");
    for (const char *name : {"licence.html", "upper.HTML", "more/deep.htm", "notes.txt"})
        WriteFile(HelpFolder(h) + QLatin1String(name), withToken);
    // A real PNG file is written so the view can load it as an image.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(HelpFolder(h) + QStringLiteral("pic.png")));
    WriteFile(folder + QStringLiteral("elsewhere/page.html"), withToken);
    WriteFile(folder + QStringLiteral("elsewhere/notes.txt"), withToken);

    // the working folder, for a target as written
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    struct Back {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{working};

    TForm1 &form = h.Start();
    // The caption passed here differs from the one the handler sets, so a caption of "Veloranthe
    // Help" later shows the handler reloaded the window.
    form.ShowHTML(QStringLiteral("Veloranthe Licence"), QStringLiteral("help/start.html"));
    QCOMPARE(HelpWindows(form).size(), 1);
    QPointer<TFormHelp> help = HelpWindows(form).front();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    const QRect place = help->geometry();
    const QString startText = Shown(*help);
    // The start page was loaded with {ver} replaced, so it begins with "start " and the version.
    QCOMPARE(startText.left(6 + Version.size()), QStringLiteral("start ") + Version);

    QVERIFY(ClickLink(*help, href));
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());

    if (outcome == QLatin1String("closed")) {
        QTRY_VERIFY(help.isNull());
        QVERIFY(opened.isEmpty());
        QVERIFY(h.dialogs.Calls.size() <= 1);  // only the start-up question
        return;
    }
    QVERIFY(!help.isNull());
    QVERIFY(help->isVisible());
    // Following a link neither moves nor resizes the window.
    QCOMPARE(help->geometry(), place);
    if (outcome == QLatin1String("browser")) {
        // Only the link is handed to the browser; the page and caption stay as they were.
        QCOMPARE(opened, QStringList{href});
        QCOMPARE(help->windowTitle(), QStringLiteral("Veloranthe Licence"));
        QCOMPARE(Shown(*help), startText);
        return;
    }
    QVERIFY(opened.isEmpty());
    // Canonical is used because LastPath may carry "/../" while the expected path does not.
    QCOMPARE(Canonical(help->IpFileDP.LastPath()), Canonical(folder + file));
    if (outcome == QLatin1String("same")) {
        QCOMPARE(Shown(*help), startText);
        QCOMPARE(help->windowTitle(), QStringLiteral("Veloranthe Licence"));
        // A scroll bar moved off the top shows the "#end" link scrolled to the named anchor.
        QVERIFY(help->IpHtmlPanel1->verticalScrollBar()->value() > 0);
    } else if (outcome == QLatin1String("view")) {
        // shown as stored, the caption unchanged
        QCOMPARE(help->windowTitle(), QStringLiteral("Veloranthe Licence"));
        // The picture has no text to compare, so its file name is looked for in the HTML instead.
        if (href.endsWith(QLatin1String(".png")))
            QVERIFY(help->IpHtmlPanel1->toHtml().contains(QStringLiteral("pic.png")));
        else
            QCOMPARE(Shown(*help), QStringLiteral("shown {ver}"));
    } else {
        // Reloaded by the handler: the help caption is set and the token is replaced.
        QCOMPARE(help->windowTitle(), QStringLiteral("Veloranthe Help"));
        QCOMPARE(Shown(*help), QStringLiteral("shown ") + Version);
    }
}

void TestHelp::link_chosen_with_the_keyboard_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("browser");
    QTest::newRow("web link") << "https://example.org/Help" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.org/Help" << false;
}

void TestHelp::link_chosen_with_the_keyboard()
{
    QFETCH(QString, href);
    QFETCH(bool, browser);

    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("index.html"), "<p><a href=\"" + href.toUtf8() + "\">link</a></p>");
    TForm1 &form = h.Start();
    form.miHelp->trigger();
    QPointer<TFormHelp> help = HelpWindows(form).front();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    help->activateWindow();
    help->IpHtmlPanel1->setFocus();
    // Tab in the read-only view moves to the first link and selects its text; checking the
    // selection proves the key reached the link before Return activates it.
    QTest::keyClick(help->IpHtmlPanel1, Qt::Key_Tab);
    QCOMPARE(help->IpHtmlPanel1->textCursor().selectedText(), QStringLiteral("link"));
    QTest::keyClick(help->IpHtmlPanel1, Qt::Key_Return);
    if (browser) {
        QCOMPARE(opened, QStringList{href});
        QVERIFY(!help.isNull());
    } else {
        // An upper-case scheme closes the window, the same as when the link is clicked.
        QTRY_VERIFY(help.isNull());
        QVERIFY(opened.isEmpty());
    }
}

void TestHelp::missing_page_shows_the_error_box_and_no_window()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // Clears what start-up recorded, so the single error counted comes from the Help command.
    h.dialogs.Calls.clear();
    form.miHelp->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    // The path in the message is built the same way as the loaded page's path, with "/../"
    // unresolved.
    QVERIFY2(errors.front().text.startsWith(QStringLiteral("Unable to open file \"") + ExecutableFolder() +
                                            QStringLiteral("/../Resources/help/index.html\"")),
             qPrintable(errors.front().text));
    // A missing page opens no window at all.
    QCOMPARE(HelpWindows(form).size(), 0);
}

void TestHelp::closed_or_hidden_window_is_freed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    QTest::newRow("hidden by the program") << "hide";
    QTest::newRow("escape key of the dialog") << "escape";
}

void TestHelp::closed_or_hidden_window_is_freed()
{
    QFETCH(QString, how);

    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("index.html"), "<p>help</p>");
    TForm1 &form = h.Start();
    form.miHelp->trigger();
    QPointer<TFormHelp> help = HelpWindows(form).front();
    QVERIFY(QTest::qWaitForWindowExposed(help));

    // Hiding frees the window just as closing does, and Escape acts as the dialog's close.
    if (how == QLatin1String("close"))
        help->close();
    else if (how == QLatin1String("hide"))
        help->hide();
    else
        QTest::keyClick(help, Qt::Key_Escape);
    QTRY_VERIFY(help.isNull());
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());
}

void TestHelp::windows_go_with_the_main_window()
{
    FormHarness h;
    WriteFile(HelpFolder(h) + QStringLiteral("index.html"), "<p>help</p>");
    TForm1 &form = h.Start();
    form.miHelp->trigger();
    form.miHelp->trigger();
    QPointer<TFormHelp> first = HelpWindows(form).at(0);
    QPointer<TFormHelp> second = HelpWindows(form).at(1);
    // The windows are checked right after Stop, without processing events, so they have to be gone
    // by the time Stop returns.
    h.Stop();
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

void TestHelp::shipped_pages_open_and_their_links_resolve()
{
    FormHarness h;
    // the build tree holds the executable and the pages as the installed tool does
    SetExecutableFolder(QStringLiteral(VELORANTHE_BUILD_TREE "/MacOS"));
    TForm1 &form = h.Start();
    form.miHelp->trigger();
    form.miAbout->trigger();
    form.miLicence->trigger();
    const QList<TFormHelp *> windows = HelpWindows(form);
    QCOMPARE(windows.size(), 3);
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());

    QVERIFY(Shown(*windows.at(0)).contains(QStringLiteral("Connecting a saber")));
    QVERIFY(Shown(*windows.at(1)).contains(QStringLiteral("Version ") + Version));
    QVERIFY(!Shown(*windows.at(1)).contains(QStringLiteral("{ver}")));

    // the licence page carries the repository's licence text
    QFile licence(QStringLiteral(VELORANTHE_SOURCE_TREE "/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    // simplified collapses runs of whitespace, so line breaks in the licence file and in the
    // rendered page still compare equal.
    const QString words = QString::fromUtf8(licence.readAll()).simplified();
    QVERIFY(words.contains(QStringLiteral("Copyright (c) 2026 Morvelex")));
    QVERIFY(Shown(*windows.at(2)).simplified().contains(words));

    // no link of a shipped page closes the window
    for (TFormHelp *help : windows) {
        const QString page = help->IpFileDP.LastPath();
        const QTextDocument *document = help->IpHtmlPanel1->document();
        const QStringList hrefs = Anchors(document);
        // Each shipped page must contain at least one link.
        QVERIFY(!hrefs.isEmpty());
        for (const QString &href : hrefs) {
            // A "#name" link needs a matching name attribute in the same page. Any other link must
            // name a file beside the page or below the resources folder, the two places a target
            // may resolve.
            if (href.startsWith(QLatin1Char('#')))
                QVERIFY2(document->toHtml().contains(QStringLiteral("name=\"%1\"").arg(href.mid(1))),
                         qPrintable(href));
            else
                QVERIFY2(QFileInfo(QFileInfo(page).absolutePath() + QLatin1Char('/') + href).isFile() ||
                             QFileInfo(ResourcesFolder() + href).isFile(),
                         qPrintable(page + QStringLiteral(": ") + href));
        }
    }

    // the about page opened from the help page shows the version too
    TFormHelp &index = *windows.at(0);
    QVERIFY(QTest::qWaitForWindowExposed(&index));
    // This link carries the "help/" prefix, so the handler reloads the window and replaces {ver}
    // on the About page.
    QVERIFY(ClickLink(index, QStringLiteral("help/about.html")));
    QVERIFY(Shown(index).contains(QStringLiteral("Version ") + Version));
}

QTEST_MAIN(TestHelp)
#include "test_help.moc"
