// A hostile release server on 127.0.0.1: what an endless or oversized reply
// costs the tool in time, memory and disk, how long a server that trickles
// holds the window (the fetch blocks it), and how soon the update question
// with 1,000,000 bytes of "changes" is on the screen.
//   bench_fetch [runs per case, default 5] [seconds a trickling server keeps on, default 300]
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "httpserver.h"
#include "mainwindow/qtdialogs.h"
#include "platform/http.h"

namespace {

// The peak resident size of this process so far, in MiB.
double PeakMiB()
{
    // On Linux ru_maxrss is in KiB and only ever rises, so dividing by 1024 gives MiB, and
    // differences show growth of the high-water mark only.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void Print(const char *what, std::vector<double> ms, double peakGrowth, const QString &extra = {})
{
    std::sort(ms.begin(), ms.end());
    // The median is the element at size/2, which is the upper middle when the count is even: with
    // 5 runs it is index 2.
    std::printf("  %s: median %.1f ms, max %.1f ms; peak memory +%.1f MiB%s\n", what, ms[ms.size() / 2], ms.back(),
                peakGrowth, qPrintable(extra));
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int patience = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 300;
    QTemporaryDir temp;
    HttpServer server;
    // The 54-byte line is repeated until the chunk reaches 65,536 bytes: 1,214 copies give 65,556
    // bytes, so the chunk always ends on a whole line.
    const QByteArray line = "changes=more colours and more sounds, all of them new\n";
    QByteArray chunk;
    while (chunk.size() < 65536)
        chunk += line;
    server.SetRoute("/endless", HttpServer::Endless(chunk));
    HttpServer::Route huge = HttpServer::Endless(chunk);
    // The qint64 cast keeps the product 3,000,000,000 from overflowing int, whose largest value is
    // 2,147,483,647.
    huge.declaredLength = qint64(3) * 1000 * 1000 * 1000;
    server.SetRoute("/announced", huge);

    // Peak growth in this first loop is measured from this start value, so the figure for
    // /announced also includes whatever /endless already raised the peak to.
    const double base = PeakMiB();
    std::printf("bench_fetch: %d runs per case, peak memory at start %.1f MiB\n", runs, base);

    for (const char *path : {"/endless", "/announced"}) {
        std::vector<double> ms;
        QString said;
        for (int run = 0; run < runs; ++run) {
            THTTPClient client;
            QElapsedTimer timer;
            timer.start();
            try {
                // With no file given, the body is fetched into memory. Each failure overwrites
                // said, so the last run's message is printed, or an empty one if no run threw.
                client.Get(server.Url(QString::fromLatin1(path)));
            } catch (const EHTTPClient &e) {
                said = QString::fromUtf8(e.what());
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const QString name = QStringLiteral("release information %1").arg(QString::fromLatin1(path));
        Print(qPrintable(name), ms, PeakMiB() - base, QStringLiteral("; \"%1\"").arg(said));
    }

    // The 50,000,000 bytes announced are passed to every download Get, whatever length the route
    // itself declares.
    const qint64 announced = 50 * 1000 * 1000;
    for (const char *path : {"/endless", "/announced"}) {
        std::vector<double> ms;
        qint64 kept = 0;
        const double before = PeakMiB();
        for (int run = 0; run < runs; ++run) {
            THTTPClient client;
            const QString file = temp.filePath(QStringLiteral("download"));
            QElapsedTimer timer;
            timer.start();
            try {
                client.Get(server.Url(QString::fromLatin1(path)), file, announced);
            } catch (const EHTTPClient &) {
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Each run writes to the same path, so kept is the size left by the last run;
            // QFileInfo reports 0 if no file remains.
            kept = QFileInfo(file).size();
        }
        const QString name = QStringLiteral("download %1, %2 bytes announced").arg(QString::fromLatin1(path)).arg(announced);
        Print(qPrintable(name), ms, PeakMiB() - before, QStringLiteral("; %1 bytes kept on disk").arg(kept));
    }

    // Servers that trickle, each tried once: the fetch holds the window until
    // it fails; the server itself gives up after `patience` seconds.
    struct TTrickle {
        // bytes are sent every everyMs milliseconds; download chooses between the file Get with an
        // announced length and the in-memory Get.
        const char *what;
        qsizetype bytes;
        int everyMs;
        bool download;
    };
    // The rates follow from bytes*1000/everyMs: 1 per 500 ms is 2 bytes/s, 205 per 100 ms is 2,050
    // bytes/s, and 51 per 100 ms is 510 bytes/s.
    const TTrickle trickles[] = {{"release information at 2 bytes/s", 1, 500, false},
                                 {"release information at 2 KiB/s", 205, 100, false},
                                 {"download at 2 bytes/s", 1, 500, true},
                                 {"download at 512 bytes/s", 51, 100, true}};
    for (const TTrickle &trickle : trickles) {
        // Only download routes announce a length; -1 is passed for the release-information rows.
        HttpServer::Route route = HttpServer::Trickle(chunk, trickle.bytes, trickle.everyMs,
                                                      trickle.download ? announced : -1);
        // With the default patience of 300 this is 300,000 ms; the multiplication is done in
        // qint64.
        route.trickleForMs = qint64(patience) * 1000;
        // Each row replaces the /trickle route, so only one trickling server answers at a time.
        server.SetRoute("/trickle", route);
        const double before = PeakMiB();
        THTTPClient client;
        const QString file = temp.filePath(QStringLiteral("trickled"));
        QString said;
        QElapsedTimer timer;
        timer.start();
        try {
            if (trickle.download)
                client.Get(server.Url(QStringLiteral("/trickle")), file, announced);
            else
                client.Get(server.Url(QStringLiteral("/trickle")));
        } catch (const EHTTPClient &e) {
            said = QString::fromUtf8(e.what());
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // An empty message means Get returned without throwing, and the row reports that as the
        // server having given up.
        const QString outcome = said.isEmpty() ? QStringLiteral("; not failed: the server gave up after %1 s").arg(patience)
                                               : QStringLiteral("; failed: \"%1\"").arg(said);
        Print(trickle.what, {ms}, PeakMiB() - before, outcome);
        // Output is flushed after each row because a row can run for the full patience, 300 s by
        // default.
        std::fflush(stdout);
    }

    // the question box of the update check, drawn in full, then answered No
    QString changes;
    // "Better colours, " is 16 characters, so 62,500 copies reach exactly 1,000,000. The truncate
    // only cuts something if the phrase's length no longer divides that total.
    while (changes.size() < 1000000)
        changes += QStringLiteral("Better colours, ");
    changes.truncate(1000000);
    const QString question = QStringLiteral("There is a new version available,v= 1.03.00.02\r\rNew Features include...\r") +
                             changes + QStringLiteral("\r\rYou have version 1.00.00.02\r\rDo you want to download & update Veloranthe?");
    std::vector<double> shownMs;
    std::vector<double> answeredMs;
    const double before = PeakMiB();
    for (int run = 0; run < runs; ++run) {
        TQtDialogs dialogs;
        QElapsedTimer timer;
        // MessageDlg blocks in its own modal loop, and this 5 ms timer fires inside that loop,
        // finding the box through activeModalWidget.
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            look.stop();
            // grab() renders the whole box, so the shown time includes drawing all of the text and
            // not just creating the widget.
            box->grab();
            shownMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Clicking the "&No" button closes the box, and MessageDlg then returns, which ends
            // the answered timing.
            for (QAbstractButton *button : box->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("&No"))
                    button->click();
        });
        look.start();
        timer.start();
        dialogs.MessageDlg(QStringLiteral("New Version"), question, TMsgDlgType::mtConfirmation, mbYes | mbNo);
        answeredMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Both lines share the same baseline, so the second reports the peak after all runs, measured
    // a moment later than the first.
    Print("question with 1,000,000 bytes of changes, until drawn", shownMs, PeakMiB() - before);
    Print("question with 1,000,000 bytes of changes, until No returned", answeredMs, PeakMiB() - before);
    server.Stop();
    return 0;
}
