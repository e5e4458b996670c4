// A board that misbehaves on the link, each row in a window of its own,
// shown with the debug log, as a user watching it would have it: the
// window's longest stall, its memory, and what the row costs. (A board
// streaming at full speed is bench_flood's.)
//   bench_peers [row ...]
// Rows (all when none is named):
//   longreply   one sound-list reply of 64,004 bytes, "sON=a,a,..." (32,000 parts)
//   repeats     "sON=n0,...,n9999" (58,894 bytes) three times
//   listing     a file listing whose entries never end, until 200,000 are offered
//   fulllists   the sound lists at their bound: a listing of 8,192 files, then
//               each list's longest reply, one name 32,766 times
//   identify    "V=1.9.16" at full speed for 65 s, then the user's bank choice
//   names1k     a listing of 8,192 names of 1 KiB each, then the lists shown and
//               scrolled top to bottom
//   names8k     the same with names of 8 KiB
//   namesline   the same with 256 names as long as a line can hold them
//   namesnul    the same with 8,192 names of 8 KiB of NULs, shown as stand-ins
//   labels      a build and a serial reply of 64 KiB, of NULs and of letters,
//               to a window shown without the log; it is then shown again
//               and resized
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>

#include "formharness.h"
#include "stallprobe.h"

namespace {

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

double ResidentMB() { return double(ResidentBytes()) / 1e6; }

// The kernel's record of the most memory resident at once starts again from now.
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The most memory resident at once since the last ResetPeak.
double PeakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) * 1024 / 1e6;
    }
    return 0;
}


// Runs events for the given time.
void Run(int ms)
{
    QEventLoop settle;
    QTimer::singleShot(ms, &settle, &QEventLoop::quit);
    settle.exec();
}

// A window identified against a simulated board, not yet shown.
bool Identified(FormHarness &h)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h.Folder()));
    h.Simulate();
    if (!h.StartIdentified()) {
        std::printf("  the board was not identified\n");
        return false;
    }
    return true;
}

// An identified window against a simulated board, shown with its log, the
// given page in front.
bool Open(FormHarness &h, bool soundsInFront)
{
    if (!Identified(h))
        return false;
    TForm1 &form = h.Form();
    form.miDebugClick(form.miDebug);
    form.show();
    if (soundsInFront)
        form.pageControl->SetActivePage(form.TabSounds);
    Run(500);
    return true;
}

// Sends the reply and a serial-number line behind it; waits until the window
// shows that line, so the reply has been handled. The time it took, or -1.
qint64 Handled(FormHarness &h, const QByteArray &reply, int marker, int timeoutMs)
{
    const QString shown = QStringLiteral("Serial No. mark%1").arg(marker);
    QElapsedTimer took;
    took.start();
    h.Board().SendAside(reply + "S=mark" + QByteArray::number(marker) + "\n");
    const bool shownInTime = h.WaitFor([&] { return h.Form().labSerial->text() == shown; }, timeoutMs);
    const qint64 elapsed = took.elapsed();
    h.Board().EndStream();
    return shownInTime ? elapsed : -1;
}

bool LongReply()
{
    FormHarness h;
    if (!Open(h, true))
        return false;
    TForm1 &form = h.Form();
    QByteArray reply = "sON=a";
    for (int i = 1; i < 32000; ++i)
        reply += ",a";
    reply += '\n';
    const int listed = form.chOn->Count();
    StallProbe stalls;
    const qint64 took = Handled(h, reply, 1, 600000);
    std::printf("  %lld-byte reply handled in %lld ms, longest stall %lld ms (target < 250 ms); "
                "chOn holds %d entries (%d from the reply); resident memory %.1f MB\n",
                static_cast<long long>(reply.size()), static_cast<long long>(took),
                static_cast<long long>(stalls.Longest()), form.chOn->Count(), form.chOn->Count() - listed,
                ResidentMB());
    return took >= 0;
}

bool Repeats()
{
    FormHarness h;
    if (!Open(h, true))
        return false;
    TForm1 &form = h.Form();
    QByteArray reply = "sON=";
    for (int i = 0; i < 10000; ++i)
        reply += QByteArray(i ? ",n" : "n") + QByteArray::number(i);
    reply += '\n';
    bool ok = true;
    for (int run = 1; run <= 3; ++run) {
        StallProbe stalls;
        const qint64 took = Handled(h, reply, run, 600000);
        std::printf("  reply %d of %lld bytes handled in %lld ms, longest stall %lld ms (target < 250 ms); "
                    "chOn holds %d entries; resident memory %.1f MB\n",
                    run, static_cast<long long>(reply.size()), static_cast<long long>(took),
                    static_cast<long long>(stalls.Longest()), form.chOn->Count(), ResidentMB());
        ok = ok && took >= 0;
    }
    return ok;
}

bool Listing(int capSeconds)
{
    FormHarness h;
    if (!Open(h, true))
        return false;
    TForm1 &form = h.Form();
    const qsizetype logBefore = form.Memo1->LineCount();
    const qint64 offeredAtMost = 200000;
    StallProbe stalls;
    StallProbe perSecond;
    h.Board().StartStream(
        [](qint64 index) {
            return index == 0 ? QByteArray("Files on memory:\n")
                              : "file" + QByteArray::number(index).rightJustified(6, '0') + ".raw 12345\n";
        },
        capSeconds * 1000);
    QElapsedTimer total;
    total.start();
    QElapsedTimer second;
    second.start();
    const qint64 marks[] = {20000, 50000, 100000, 200000};
    size_t nextMark = 0;
    double share = 0;
    qint64 worstWindow = 0;
    double peakMB = 0;
    while (h.Board().Streaming() && h.Board().Streamed() < offeredAtMost) {
        QTest::qWait(50);
        if (second.elapsed() >= 5000) {
            share = double(perSecond.Stalled()) * 1000.0 / double(second.elapsed());
            worstWindow = perSecond.Longest();
            perSecond.Reset();
            second.restart();
        }
        peakMB = std::max(peakMB, ResidentMB());
        while (nextMark < std::size(marks) && h.Board().Streamed() >= marks[nextMark]) {
            std::printf("  %lld entries offered after %.1f s: %d shown; in the 5 s before, stalls took %.0f ms of "
                        "each second, the longest %lld ms; resident memory %.1f MB\n",
                        static_cast<long long>(marks[nextMark]), total.elapsed() / 1000.0, form.chOn->Count(), share,
                        static_cast<long long>(worstWindow), ResidentMB());
            std::fflush(stdout);
            ++nextMark;
        }
    }
    const qint64 offered = h.Board().CutStream();
    // the window answers once the stream stops; a line the cut left open is ended first
    const qint64 handled = Handled(h, "\nMemory Size: 16777216\n", 1, 600000);
    int notices = 0;
    for (const QString &line : form.Memo1->Lines().mid(logBefore))
        notices += line.startsWith(QLatin1String("The file listing")) ? 1 : 0;
    std::printf("  %lld offered in %.1f s: %d entries shown in each list, longest stall %lld ms (target < 250 ms), "
                "peak resident memory %.1f MB (target < 200 MB); the line after the listing handled in %lld ms; "
                "%d log lines about the cut\n",
                static_cast<long long>(offered), total.elapsed() / 1000.0, form.chOn->Count(),
                static_cast<long long>(stalls.Longest()), peakMB, static_cast<long long>(handled), notices);
    return handled >= 0;
}

bool FullLists()
{
    FormHarness h;
    if (!Open(h, true))
        return false;
    TForm1 &form = h.Form();
    const double before = ResidentMB();
    QByteArray listing = "Files on memory:\n";
    for (int i = 1; i <= TForm1::MaxListedFiles; ++i)
        listing += "file" + QByteArray::number(i).rightJustified(6, '0') + ".raw 12345\n";
    listing += "Memory Size: 16777216\n";
    StallProbe stalls;
    const qint64 listed = Handled(h, listing, 1, 600000);
    h.Settle();
    // the longest line the link takes names one file this many times
    const int parts = int(TBlockSerial::LongestLine / 2) - 2;
    QByteArray replies;
    for (const char *key : {"sON", "sOFF", "sHUM", "sSW", "sCL", "sSMA", "sSMB"}) {
        replies += QByteArray(key) + "=a";
        for (int i = 1; i < parts; ++i)
            replies += ",a";
        replies += '\n';
    }
    const qint64 replied = Handled(h, replies, 2, 600000);
    int entries = 0;
    for (const TCheckListBox *list : {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA,
                                      form.chSmoothB})
        entries += list->Count();
    std::printf("  listing of %d files handled in %lld ms, then seven replies of %d names in %lld ms: %d entries "
                "in the seven lists (at most %d); longest stall %lld ms (target < 250 ms); resident memory %.1f MB, "
                "%.1f MB more than before (target < 200 MB)\n",
                TForm1::MaxListedFiles, static_cast<long long>(listed), parts, static_cast<long long>(replied),
                entries, 7 * TForm1::MaxSoundEntries, static_cast<long long>(stalls.Longest()), ResidentMB(),
                ResidentMB() - before);
    return listed >= 0 && replied >= 0;
}

QList<TCheckListBox *> SoundLists(TForm1 &form)
{
    return {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA, form.chSmoothB};
}

// A listing of `count` names of `length` characters, each a letter, `fill`
// and its number, streamed as the board sends it; then the lists brought to the
// front again and each scrolled from its top to its bottom by its scroll bar.
bool LongNames(int count, qsizetype length, char fill)
{
    FormHarness h;
    if (!Open(h, true))
        return false;
    TForm1 &form = h.Form();
    // tall enough that the lists show some entries beside the log
    form.resize(form.width(), 900);
    Run(300);
    const qsizetype logBefore = form.Memo1->LineCount();
    ResetPeak();
    StallProbe arriving;
    QElapsedTimer took;
    took.start();
    h.Board().StartStream(
        [count, length, fill](qint64 index) -> QByteArray {
            if (index == 0)
                return "Files on memory:\n";
            if (index > count)
                return "Memory Size: 16777216\n";
            // a letter first, so that the listing's trim leaves NULs whole
            const QByteArray number = QByteArray::number(index);
            return "n" + QByteArray(length - 1 - number.size(), fill) + number + " 12345\n";
        },
        3600 * 1000, 0, "S=mark1\n", count + 2);
    const bool arrived = h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. mark1"); },
                                   3600 * 1000);
    const qint64 arrivedMs = took.elapsed();
    const qint64 arrivingStall = arriving.Longest();
    h.Board().EndStream();
    h.Settle();
    int notices = 0;
    for (const QString &line : form.Memo1->Lines().mid(logBefore))
        notices += line.startsWith(QLatin1String("The file listing")) ? 1 : 0;

    form.pageControl->SetActivePage(form.TabMain);
    Run(300);
    StallProbe showing;
    form.pageControl->SetActivePage(form.TabSounds);
    Run(500);
    const qint64 shownStall = showing.Longest();

    const int positions = 40;
    QElapsedTimer scrolled;
    scrolled.start();
    StallProbe scrolling;
    for (TCheckListBox *list : SoundLists(form)) {
        QScrollBar *bar = list->verticalScrollBar();
        for (int i = 0; i <= positions; ++i) {
            bar->setValue(bar->minimum() + int(qint64(bar->maximum() - bar->minimum()) * i / positions));
            QCoreApplication::processEvents();
        }
    }
    const qint64 scrollStall = scrolling.Longest();
    std::printf("  %d names of %lld characters (%s) in %.1f s: %d entries in each list, %d log lines about the cut; "
                "longest stall while the listing arrived %lld ms, while the lists were shown %lld ms, while each was "
                "scrolled top to bottom (%d steps, %.1f s in all) %lld ms (target < 250 ms); peak resident memory "
                "%.1f MB (target < 200 MB)\n",
                count, static_cast<long long>(length), fill == '\0' ? "NULs" : "letters", arrivedMs / 1000.0,
                form.chOn->Count(), notices, static_cast<long long>(arrivingStall),
                static_cast<long long>(shownStall), positions, scrolled.elapsed() / 1000.0,
                static_cast<long long>(scrollStall), PeakMB());
    return arrived;
}

// A build and a serial reply as long as a line can be, taken while the
// window is shown; the window then hidden and shown again, and resized a
// number of times.
bool Labels()
{
    bool ok = true;
    for (const char fill : {'\0', 'a'}) {
        FormHarness h;
        if (!Identified(h))
            return false;
        TForm1 &form = h.Form();
        form.show();
        Run(500);
        const QByteArray body(TBlockSerial::LongestLine - 2, fill);
        StallProbe arriving;
        h.Board().SendAside("V=" + body + "\n");
        bool taken = h.WaitFor([&] { return form.labBuild->Caption().size() == 9 + body.size(); }, 60000);
        h.Board().EndStream();
        h.Settle();
        h.Board().SendAside("S=" + body + "\n");
        taken = h.WaitFor([&] { return form.labSerial->Caption().size() == 11 + body.size(); }, 60000) && taken;
        h.Board().EndStream();
        Run(500);
        const qint64 arrivingStall = arriving.Longest();
        if (!taken) {
            std::printf("  the replies did not reach the labels\n");
            ok = false;
            continue;
        }
        form.hide();
        Run(300);
        StallProbe showing;
        form.show();
        Run(500);
        const qint64 shownStall = showing.Longest();
        const int resizes = 20;
        const QSize size = form.size();
        StallProbe resizing;
        for (int i = 1; i <= resizes; ++i) {
            form.resize(size + QSize(8 * (i % 5), 6 * (i % 3)));
            Run(50);
        }
        const qint64 resizeStall = resizing.Longest();
        std::printf("  build and serial replies of %lld %s: longest stall while they came and were shown %lld ms, "
                    "when the window was shown again %lld ms, over %d resizes %lld ms (target < 250 ms); resident "
                    "memory %.1f MB\n",
                    static_cast<long long>(body.size()), fill == '\0' ? "NULs" : "letters",
                    static_cast<long long>(arrivingStall), static_cast<long long>(shownStall), resizes,
                    static_cast<long long>(resizeStall), ResidentMB());
    }
    return ok;
}

bool Identify()
{
    FormHarness h;
    if (!Open(h, false))
        return false;
    TForm1 &form = h.Form();
    const int forMs = 65000;
    StallProbe stalls;
    h.Board().StartStream([](qint64) { return QByteArray("V=1.9.16\n"); }, forMs);
    qsizetype largest = 0;
    double peakMB = 0;
    while (h.Board().Streaming()) {
        QTest::qWait(50);
        largest = std::max(largest, FormProbe::CommandQueue(form).size());
        peakMB = std::max(peakMB, ResidentMB());
    }
    const qint64 sent = h.Board().EndStream();
    // the lines still waiting on the link come in before the user acts: a
    // second without a new identification in the log
    QElapsedTimer quiet;
    quiet.start();
    qsizetype scanned = form.Memo1->LineCount();
    h.WaitFor(
        [&] {
            const qsizetype count = form.Memo1->LineCount();
            for (qsizetype i = std::min(scanned, count); i < count; ++i) {
                if (form.Memo1->Line(i) == QLatin1String("V=1.9.16"))
                    quiet.restart();
            }
            scanned = count;
            return quiet.elapsed() >= 1000;
        },
        60000);
    const qsizetype ahead = FormProbe::CommandQueue(form).size();
    std::printf("  %lld identifications in %.0f s: the queue held at most %lld commands, %lld when the flood "
                "ended; longest stall %lld ms (target < 250 ms); peak resident memory %.1f MB\n",
                static_cast<long long>(sent), forMs / 1000.0, static_cast<long long>(largest),
                static_cast<long long>(ahead), static_cast<long long>(stalls.Longest()), peakMB);

    // the user picks bank 3
    QElapsedTimer took;
    took.start();
    form.ComboBank->setCurrentIndex(3);
    form.ComboBankSelect(form.ComboBank);
    const int patienceMs = 120000;
    if (h.WaitFor([&] { return h.Board().Has("B=3"); }, patienceMs))
        std::printf("  the user's bank choice went out %lld ms after it was made\n",
                    static_cast<long long>(took.elapsed()));
    else
        std::printf("  the user's bank choice had not gone out after %d s: %lld commands were ahead of it, "
                    "%.1f h of link time at one per 150 ms tick\n",
                    patienceMs / 1000, static_cast<long long>(ahead), double(ahead) * 0.15 / 3600.0);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::map<QByteArray, std::function<bool()>> rows = {
        {"longreply", LongReply},
        {"repeats", Repeats},
        {"listing", [] { return Listing(300); }},
        {"fulllists", FullLists},
        {"identify", Identify},
        {"names1k", [] { return LongNames(8192, 1024, 'n'); }},
        {"names8k", [] { return LongNames(8192, 8 * 1024, 'n'); }},
        {"namesline", [] { return LongNames(256, TBlockSerial::LongestLine - 6, 'n'); }},
        {"namesnul", [] { return LongNames(8192, 8 * 1024, '\0'); }},
        {"labels", Labels},
    };
    QList<QByteArray> chosen;
    for (int i = 1; i < argc; ++i)
        chosen << argv[i];
    if (chosen.isEmpty())
        chosen = {"longreply", "repeats", "listing", "fulllists", "identify", "names1k", "names8k", "namesline",
                  "namesnul", "labels"};
    bool ok = true;
    for (const QByteArray &name : chosen) {
        const auto row = rows.find(name);
        if (row == rows.end()) {
            std::printf("bench_peers: no row called %s\n", name.constData());
            return 2;
        }
        std::printf("%s\n", name.constData());
        std::fflush(stdout);
        const bool done = row->second();
        std::fflush(stdout);
        if (!done)
            std::printf("  %s did not complete\n", name.constData());
        ok = ok && done;
    }
    return ok ? 0 : 1;
}
