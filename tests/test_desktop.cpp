// What the desktop makes of the help window, on a real X server of its own
// (Xvfb), bare and with a window manager (openbox): where each help command's
// window opens, how it stacks, and that the main window's menu bar stays
// reachable while it is open. Geometry and stacking are read from the X server
// (xwininfo, xprop), not from Qt's own idea of them.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "formharness.h"
#include "helpviewer/formhelp.h"
#include "platform/paths.h"

namespace {

// Why the desktop cannot be had on this machine; empty when it can.
QString noServer;
pid_t xvfb = 0;

// Empty, or why the program cannot be had.
QString Missing(const QString &program, const QString &package)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return {};
    return QStringLiteral("%1 is not installed (Debian package %2)").arg(program, package);
}

// Starts Xvfb on the first free display (it picks the number and reports it
// through -displayfd, so parallel runs never collide) before the application
// connects to it. Returns the display's name, or empty with noServer set.
QString StartServer()
{
    noServer = Missing(QStringLiteral("Xvfb"), QStringLiteral("xvfb"));
    if (!noServer.isEmpty())
        return {};
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    int ready[2];
    if (pipe(ready) != 0) {
        noServer = QStringLiteral("no pipe for Xvfb");
        return {};
    }
    const QByteArray path = program.toLocal8Bit();
    const QByteArray fd = QByteArray::number(ready[1]);
    xvfb = fork();
    if (xvfb == 0) {
        close(ready[0]);
        // ends with this test, also when the test crashes or times out (openbox
        // then ends with its server)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        freopen("/dev/null", "w", stderr);
        execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1600x1000x24", "-nolisten",
              "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    QByteArray number;
    pollfd wait{ready[0], POLLIN, 0};
    while (!number.endsWith('\n') && poll(&wait, 1, 20000) > 0) {
        char c;
        if (read(ready[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(ready[0]);
    if (!number.endsWith('\n')) {
        noServer = QStringLiteral("Xvfb did not start");
        return {};
    }
    return QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

void StopServer()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = 0;
    }
}

// The environment's demand: on the CI machine a missing desktop is a failure.
#define REQUIRE_DESKTOP(missing)                                           \
    do {                                                                   \
        if (!(missing).isEmpty()) {                                        \
            if (qEnvironmentVariableIsSet("CI"))                           \
                QFAIL(qPrintable(missing));                                \
            QSKIP(qPrintable(missing));                                    \
        }                                                                  \
    } while (false)

QString Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString Hex(WId window) { return QStringLiteral("0x") + QString::number(window, 16); }

// One property of a window ("-root" for the root window) as xprop prints it.
QString Property(const QString &window, const QString &name)
{
    QStringList arguments;
    if (window == QLatin1String("-root"))
        arguments << window;
    else
        arguments << QStringLiteral("-id") << window;
    return Run(QStringLiteral("xprop"), arguments << name).trimmed();
}

// The window manager's client windows, from the bottom of the stack up.
QStringList Stacking()
{
    const QString list = Property("-root", "_NET_CLIENT_LIST_STACKING").section(QLatin1Char('#'), 1);
    QStringList windows = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &window : windows)
        window = window.trimmed();
    return windows;
}

// The window's client area where the X server has it, in root coordinates.
QRect ClientArea(WId window)
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Hex(window)});
    auto value = [&](const char *label) {
        const QRegularExpression line(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return line.match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

// Centres as the tool places them: top-left plus half the size.
QPoint Centre(const QRect &area) { return area.topLeft() + QPoint(area.width() / 2, area.height() / 2); }

QString CentreText(const QRect &area)
{
    const QPoint c = Centre(area);
    return QStringLiteral("%1,%2 (%3x%4 at %5,%6)")
        .arg(c.x())
        .arg(c.y())
        .arg(area.width())
        .arg(area.height())
        .arg(area.x())
        .arg(area.y());
}

bool Centred(WId help, WId main)
{
    const QPoint off = Centre(ClientArea(help)) - Centre(ClientArea(main));
    return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
}

QList<TFormHelp *> HelpWindows(TForm1 &form)
{
    return form.findChildren<TFormHelp *>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void help_window_placed_and_stacked_data();
    void help_window_placed_and_stacked();

private:
    // Starts or ends openbox; empty, or why it cannot be had.
    QString WindowManager(bool wanted);
    // Lets the window manager (if any) take the window and the X server show it.
    bool Mapped(QWidget &window);
    // The X pointer clicks at a point of the screen.
    bool ClickAt(const QPoint &global);

    QProcess openbox;
    QTemporaryDir home;
};

void TestDesktop::initTestCase()
{
    REQUIRE_DESKTOP(noServer);
    const std::pair<const char *, const char *> tools[] = {
        {"xprop", "x11-utils"}, {"xwininfo", "x11-utils"}, {"xmessage", "x11-utils"}, {"xdotool", "xdotool"}};
    for (const auto &[tool, package] : tools)
        REQUIRE_DESKTOP(Missing(QLatin1String(tool), QLatin1String(package)));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestDesktop::cleanupTestCase() { WindowManager(false); }

QString TestDesktop::WindowManager(bool wanted)
{
    const bool running = openbox.state() != QProcess::NotRunning;
    if (running == wanted)
        return {};
    if (!wanted) {
        openbox.terminate();
        openbox.waitForFinished(5000);
        // what a window manager leaves on the root window would tell Qt one still runs
        Run(QStringLiteral("xprop"), {"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
        Run(QStringLiteral("xprop"), {"-root", "-remove", "_NET_SUPPORTED"});
        return {};
    }
    if (const QString missing = Missing(QStringLiteral("openbox"), QStringLiteral("openbox")); !missing.isEmpty())
        return missing;
    // its defaults, not a configuration of the user's
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    openbox.setProcessEnvironment(environment);
    openbox.setStandardOutputFile(QProcess::nullDevice());
    openbox.setStandardErrorFile(QProcess::nullDevice());
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!openbox.waitForStarted(5000))
        return QStringLiteral("openbox did not start");
    // running once it has announced itself on the root window
    if (!FormHarness::WaitFor(
            [] { return Property("-root", "_NET_SUPPORTING_WM_CHECK").contains(QLatin1String("window id")); },
            10000))
        return QStringLiteral("openbox did not take the screen");
    // openbox announces itself before it takes every map request: a window
    // mapped in its first moments can be left unmapped for good. A probe is
    // mapped, again if need be, until openbox has framed one.
    QWidget probe;
    probe.resize(64, 64);
    bool framed = false;
    for (int attempt = 0; attempt < 10 && !framed; ++attempt) {
        probe.show();
        framed = FormHarness::WaitFor(
            [&] { return Property(Hex(probe.winId()), "_NET_FRAME_EXTENTS").contains(QLatin1Char('=')); }, 2000);
        probe.hide();
    }
    if (!framed)
        return QStringLiteral("openbox frames no window");
    return {};
}

bool TestDesktop::Mapped(QWidget &window)
{
    // generous: the X server and openbox share a loaded machine with the other tests
    if (!QTest::qWaitForWindowExposed(&window, 20000))
        return false;
    if (openbox.state() == QProcess::NotRunning)
        return true;
    // openbox has framed it
    return FormHarness::WaitFor([&] {
        return Property(Hex(window.winId()), "_NET_FRAME_EXTENTS").contains(QLatin1Char('='));
    }, 20000);
}

bool TestDesktop::ClickAt(const QPoint &global)
{
    QProcess click;
    click.start(QStringLiteral("xdotool"), {"mousemove", QString::number(global.x()),
                                           QString::number(global.y()), "click", "1"});
    // the click's events come while xdotool runs: keep the event loop going
    return FormHarness::WaitFor([&] { return click.state() == QProcess::NotRunning; }, 10000) &&
           click.exitCode() == 0;
}

void TestDesktop::help_window_placed_and_stacked_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("item");
    // with the fake board connected, or started without a saber
    QTest::addColumn<bool>("board");

    // the window manager's rows first: it starts once and then ends for good
    // (after windows of this process were shown on the bare server, a newly
    // started openbox leaves the next one unmapped)
    for (bool manager : {true, false}) {
        const char *desktop = manager ? "openbox" : "bare Xvfb";
        QTest::addRow("%s, Help", desktop) << manager << "miHelp" << manager;
        QTest::addRow("%s, Licence", desktop) << manager << "miLicence" << !manager;
        QTest::addRow("%s, About", desktop) << manager << "miAbout" << manager;
    }
}

void TestDesktop::help_window_placed_and_stacked()
{
    QFETCH(bool, windowManager);
    QFETCH(QString, item);
    QFETCH(bool, board);
    REQUIRE_DESKTOP(WindowManager(windowManager));

    FormHarness h;
    if (board)
        h.Simulate();
    // the shipped pages, as the build tree holds them
    SetExecutableFolder(QStringLiteral(VELORANTHE_BUILD_TREE "/MacOS"));
    TForm1 &form = h.Start();
    form.show();
    QVERIFY(Mapped(form));
    if (board)
        QVERIFY(h.WaitIdentified());
    QCOMPARE(ClientArea(form.winId()).size(), QSize(800, 430));
    QAction *command = form.findChild<QAction *>(item);
    QVERIFY(command);

    // the first size, then moved and enlarged
    for (const QRect &place : {QRect(), QRect(230, 170, 1001, 613)}) {
        if (!place.isNull()) {
            form.setGeometry(place);
            QTRY_COMPARE(ClientArea(form.winId()), place);
        }
        command->trigger();
        QCOMPARE(HelpWindows(form).size(), 1);
        QPointer<TFormHelp> help = HelpWindows(form).front();
        QVERIFY(Mapped(*help));
        const WId helpId = help->winId();
        const WId mainId = form.winId();
        QTRY_VERIFY2(Centred(helpId, mainId), qPrintable(QStringLiteral("help centre %1, main centre %2")
                                                             .arg(CentreText(ClientArea(helpId)),
                                                                  CentreText(ClientArea(mainId)))));
        // and it stays there once the desktop has settled
        QTest::qWait(300);
        QVERIFY2(Centred(helpId, mainId), qPrintable(CentreText(ClientArea(helpId))));

        // above the tool's own window only
        QVERIFY2(Property(Hex(helpId), "WM_TRANSIENT_FOR").endsWith(Hex(mainId)),
                 qPrintable(Property(Hex(helpId), "WM_TRANSIENT_FOR")));
        QVERIFY2(!Property(Hex(helpId), "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_ABOVE")),
                 qPrintable(Property(Hex(helpId), "_NET_WM_STATE")));

        // the menu bar under the pointer, the help window open: the Help menu opens
        QMenuBar *bar = form.menuBar();
        const QRect title = bar->actionGeometry(form.menuHelp->menuAction());
        QVERIFY(ClickAt(bar->mapToGlobal(title.center())));
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(form.menuHelp));
        // and its Help item, clicked, opens a second window beside the first
        QTRY_VERIFY(form.menuHelp->isVisible() && !form.menuHelp->actionGeometry(form.miHelp).isEmpty());
        QVERIFY(ClickAt(form.menuHelp->mapToGlobal(form.menuHelp->actionGeometry(form.miHelp).center())));
        QTRY_COMPARE(HelpWindows(form).size(), 2);
        QVERIFY(!help.isNull());
        QPointer<TFormHelp> second = HelpWindows(form).back();
        QVERIFY(second != help);
        QVERIFY(Mapped(*second));
        QTRY_VERIFY(Centred(second->winId(), mainId));
        second->close();
        QTRY_VERIFY(second.isNull());

        if (place.isNull()) {
            // moved by hand, it stays where it was put when a link reloads it
            const QRect centred = ClientArea(helpId);
            Run(QStringLiteral("xdotool"), {"windowmove", Hex(helpId), QString::number(centred.x() + 37),
                                            QString::number(centred.y() + 23)});
            QTRY_VERIFY(ClientArea(helpId).topLeft() != centred.topLeft());
            const QRect moved = ClientArea(helpId);
            // and the tool has heard of it, as it has long before a user's next click
            QTRY_COMPARE(help->geometry(), moved);
            help->OpenShow(QString(), ResourcesFolder() + QStringLiteral("help/about.html"));
            QTest::qWait(300);
            QCOMPARE(ClientArea(helpId), moved);
        }

        if (windowManager && place.isNull()) {
            // another application's window brought to the front, as a user
            // or the web browser opening one of its links would, comes above it
            QProcess other;
            other.start(QStringLiteral("xmessage"), {"-geometry", "300x200+500+400", "another application"});
            QVERIFY(other.waitForStarted(5000));
            QString otherId;
            QVERIFY(FormHarness::WaitFor([&] {
                for (const QString &window : Stacking())
                    if (window != Hex(helpId) && window != Hex(mainId))
                        otherId = window;
                return !otherId.isEmpty();
            }));
            Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherId});
            const bool above = FormHarness::WaitFor([&] {
                const QStringList stacking = Stacking();
                return stacking.indexOf(otherId) > stacking.indexOf(Hex(helpId));
            });
            const QString order = Stacking().join(QLatin1Char(' '));
            other.kill();
            other.waitForFinished(5000);
            QVERIFY2(above, qPrintable(QStringLiteral("from the bottom up: ") + order));
        }

        help->close();
        QTRY_VERIFY(help.isNull());
    }
}

int main(int argc, char **argv)
{
    const QString display = StartServer();
    // the suite's offscreen platform is no desktop: this test has its own server
    if (display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.toLocal8Bit());
    }
    int result;
    {
        QApplication app(argc, argv);
        TestDesktop test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    StopServer();
    return result;
}

#include "test_desktop.moc"
