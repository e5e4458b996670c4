// Start-up time and resident memory of the tool, each beside a bare Qt
// Widgets window that does the same port scan and open, measured in the
// same run. Each start is a fresh process (this executable again, told which
// window to be); the fake board times the "V?" that each one sends.
//   bench_startup [runs, default 9]
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "fakeboard.h"
#include "mainwindow/form1.h"
#include "platform/paths.h"
#include "scripteddialogs.h"
#include "settings/registry.h"

namespace {

// Resident memory of this process, in kB.
long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The bare window: a combo box of the ports found by the same scan, the
// last one opened with the same settings and sent "V?".
class BareWindow : public QMainWindow {
public:
    BareWindow(const QString &folder, bool toolSize)
    {
        // the tool's window is created at this size; memory follows the area
        if (toolSize)
            resize(1500, 800);
        auto *central = new QWidget(this);
        setCentralWidget(central);
        auto *box = new QComboBox(central);
        box->setGeometry(8, 8, 300, 28);
        const QStringList names =
            QDir(folder).entryList({QStringLiteral("cu*.*")}, QDir::AllEntries | QDir::System, QDir::Name);
        for (const QString &name : names) {
            if (name.startsWith(QLatin1String("cu.usb")))
                box->addItem(folder + QLatin1Char('/') + name);
        }
        port.setPortName(box->itemText(box->count() - 1));
        if (port.open(QIODevice::ReadWrite)) {
            port.setBaudRate(115200);
            port.setDataBits(QSerialPort::Data8);
            port.setParity(QSerialPort::NoParity);
            port.setStopBits(QSerialPort::OneStop);
            port.setFlowControl(QSerialPort::NoFlowControl);
            port.write("V?\n");
            port.waitForBytesWritten(1000);
        }
    }

private:
    QSerialPort port;
};

// One start as a child process: shows the window, lets it run a moment and
// prints its resident memory.
int Child(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QString kind = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    std::unique_ptr<QMainWindow> window;
    ScriptedDialogs dialogs;
    if (kind == QLatin1String("tool")) {
        SetDeviceFolder(folder + QStringLiteral("/dev"));
        SetExecutableFolder(folder + QStringLiteral("/bin"));
        TRegistry::SetStoreFile(folder + QStringLiteral("/config/Veloranthe.xml"));
        auto *form = new TForm1;
        Form1 = form;
        window.reset(form);
    } else {
        window = std::make_unique<BareWindow>(folder + QStringLiteral("/dev"), kind == QLatin1String("bare-sized"));
    }
    window->show();
    QTimer::singleShot(500, &application, &QApplication::quit);
    QApplication::exec();
    std::printf("%ld\n", ResidentKb());
    return 0;
}

struct Run {
    double startMs;
    long residentKb;
};

Run Start(const QString &kind, const QString &folder, FakeBoard &board)
{
    board.ClearRecord();
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--child"), kind, folder});
    const FakeBoard::Clock::time_point started = FakeBoard::Clock::now();
    child.start();
    child.waitForFinished(30000);
    double ms = -1;
    for (const FakeBoard::Received &r : board.Lines()) {
        if (r.line == "V?") {
            ms = std::chrono::duration<double, std::milli>(r.at - started).count();
            break;
        }
    }
    return {ms, child.readAllStandardOutput().trimmed().toLong()};
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return Child(argc, argv);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    QDir().mkpath(folder.path() + QStringLiteral("/dev"));
    QDir().mkpath(folder.path() + QStringLiteral("/bin"));
    FakeBoard board;  // silent: both windows stop at their query
    board.LinkInto(folder.path() + QStringLiteral("/dev"), QStringLiteral("cu.usbmodemBENCH"));

    std::vector<double> toolMs, bareMs;
    std::vector<long> toolKb, bareKb, sizedKb;
    // alternating, so a change in the machine's load touches both alike
    for (int i = 0; i < runs; ++i) {
        const Run tool = Start(QStringLiteral("tool"), folder.path(), board);
        const Run bare = Start(QStringLiteral("bare"), folder.path(), board);
        const Run sized = Start(QStringLiteral("bare-sized"), folder.path(), board);
        if (tool.startMs < 0 || bare.startMs < 0 || sized.startMs < 0) {
            std::printf("bench_startup: a window sent no \"V?\"\n");
            return 1;
        }
        toolMs.push_back(tool.startMs);
        bareMs.push_back(bare.startMs);
        toolKb.push_back(tool.residentKb);
        bareKb.push_back(bare.residentKb);
        sizedKb.push_back(sized.residentKb);
    }
    const double tMs = Median(toolMs), bMs = Median(bareMs);
    const long tKb = Median(toolKb), bKb = Median(bareKb), sKb = Median(sizedKb);
    std::printf("start to \"V?\" on the wire (median of %d): tool %.1f ms, bare window %.1f ms, ratio %.2f "
                "(target <= 1.10)\n",
                runs, tMs, bMs, tMs / bMs);
    std::printf("resident memory after start (median of %d): tool %.1f MB, bare window %.1f MB, ratio %.2f "
                "(target <= 1.20)\n",
                runs, tKb / 1024.0, bKb / 1024.0, double(tKb) / double(bKb));
    std::printf("resident memory after start, bare window at the tool's 1500 x 800: %.1f MB, ratio %.2f\n",
                sKb / 1024.0, double(tKb) / double(sKb));
    return 0;
}
