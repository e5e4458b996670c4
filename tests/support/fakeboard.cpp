/*
 * Stands in for a board on a pseudo-terminal. The tool opens the device end, directly or through
 * the symlinks made by LinkInto, while this object works the master end. The worker thread Run
 * reads what the tool writes and splits it into lines. It records them, takes declared raw data
 * after chosen lines, applies scripted pauses or link fills, and answers each line from the fixed
 * answers or else from the responder. A second thread, when started, streams bytes to the tool
 * without stalling on a full terminal. lock guards the recorded and scripted state, writeLock
 * guards the master descriptor, and SimulatedBoard answers queries from its own state.
 */
#include "fakeboard.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// While fillerLeft is positive, every byte of this value that is read is dropped as filler.
constexpr char FillerByte = 'z';
// n_tty's read buffer: 4096 bytes, less the one it keeps free
constexpr int LineBufferBytes = 4095;
// how long the filled link must stay unwritable before it counts as full
constexpr auto FullFor = std::chrono::milliseconds(100);
// for a kernel whose line buffer holds another size: the fill ends anyway
constexpr auto FillAtMost = std::chrono::milliseconds(2000);

}  // namespace

FakeBoard::FakeBoard()
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath = QString::fromLocal8Bit(ptsname(master));
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("cannot open the terminal's device end");
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);  // no echo, no line editing: bytes pass as they are
    tcsetattr(slave, TCSANOW, &mode);
    // Started only once both ends are open and set to raw, so the first read already sees bytes
    // unchanged.
    worker = std::thread([this] { Run(); });
}

FakeBoard::~FakeBoard() { CloseTerminal(); }

void FakeBoard::HangUp()
{
    CloseTerminal();
    // HangUp also removes every symlink made by LinkInto, so the device path disappears along with
    // the terminal; the destructor only closes the terminal.
    for (const QString &path : links)
        QFile::remove(path);
    links.clear();
}

void FakeBoard::CloseTerminal()
{
    StopStream();
    // Both threads are stopped and joined before the ends close under writeLock, so no thread is
    // left writing to a closed descriptor.
    stop = true;
    if (worker.joinable())
        worker.join();
    std::lock_guard guard(writeLock);
    // A second call finds master already at -1 and returns, so HangUp followed by the destructor
    // closes each end only once.
    if (master < 0)
        return;
    ::close(slave);
    ::close(master);
    slave = -1;
    master = -1;
}

QString FakeBoard::LinkInto(const QString &folder, const QString &name) const
{
    const QString path = folder + QLatin1Char('/') + name;
    // Any file already at the path is removed first, because QFile::link does not overwrite.
    QFile::remove(path);
    QFile::link(slavePath, path);
    links.push_back(path);
    return path;
}

void FakeBoard::SetResponder(Responder r)
{
    std::lock_guard guard(lock);
    responder = std::move(r);
}

void FakeBoard::Answer(const QByteArray &line, const QByteArray &reply)
{
    std::lock_guard guard(lock);
    // A fixed answer for a line takes precedence over the responder in Run; answering the same
    // line again replaces its reply.
    answers[line] = reply;
}

void FakeBoard::Send(const QByteArray &bytes) { Write(bytes); }

void FakeBoard::Write(const QByteArray &bytes)
{
    std::lock_guard guard(writeLock);
    if (master < 0)
        return;
    qsizetype done = 0;
    // Keeps going until every byte is out, retrying after 1 ms on EINTR or EAGAIN; any other error
    // drops the rest. Holding writeLock throughout means the bytes of two writes never interleave.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            return;
        }
        done += n;
    }
}

bool FakeBoard::BeginStream()
{
    // Any earlier stream is stopped and joined first, so at most one streamer thread exists.
    StopStream();
    {
        std::lock_guard guard(writeLock);
        if (master < 0)
            return false;
        // a stream must end on time also while nobody reads the terminal
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    // Reset only after the old streamer has been joined, so a stop meant for the old stream cannot
    // end the new one.
    streamStop = false;
    streaming = true;
    streamed = 0;
    return true;
}

void FakeBoard::StartStream(std::function<QByteArray(qint64)> make, int forMs, int gapMs, QByteArray last,
                            qint64 lines)
{
    if (!BeginStream())
        return;
    streamer = std::thread([this, make = std::move(make), forMs, gapMs, last, lines] {
        const auto end = Clock::now() + std::chrono::milliseconds(forMs);
        const qint64 endIndex = lines < 0 ? std::numeric_limits<qint64>::max() : lines;
        qint64 index = 0;
        bool going = true;
        while (going && !streamStop && Clock::now() < end && index < endIndex) {
            // as fast as it goes: lines in batches, so the terminal, not the calls, sets the pace
            QByteArray batch;
            do
                batch += make(index++);
            while (gapMs == 0 && batch.size() < 1024 && index < endIndex);
            going = StreamWrite(batch);
            // Advanced only after the whole batch is written, so EndStream reports the lines the
            // terminal took, not the lines that were made.
            if (going)
                streamed = index;
            if (gapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        // The closing bytes go out only when the stream ended by time or by line count, not when
        // it was stopped or a write failed.
        if (going && !streamStop && !last.isEmpty())
            StreamWrite(last);
        streaming = false;
    });
}

void FakeBoard::SendAside(QByteArray bytes)
{
    if (!BeginStream())
        return;
    streamer = std::thread([this, bytes = std::move(bytes)] {
        StreamWrite(bytes);
        streaming = false;
    });
}

bool FakeBoard::StreamWrite(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Checked between partial writes, so StopStream can end a stream stuck on a full terminal;
        // writeLock is released between attempts, so Run's replies can get through.
        if (streamStop)
            return false;
        ssize_t n = -1;
        {
            std::lock_guard guard(writeLock);
            if (master < 0)
                return false;
            n = ::write(master, bytes.constData() + done, bytes.size() - done);
        }
        if (n > 0) {
            done += n;
            continue;
        }
        // With the master set non-blocking, EAGAIN or a zero-byte write means no room; the thread
        // waits up to 20 ms for room and then tries again.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

qint64 FakeBoard::EndStream()
{
    // Unlike StopStream, this waits for the stream to end on its own and returns how many lines
    // went out.
    if (streamer.joinable())
        streamer.join();
    return streamed;
}

void FakeBoard::StopStream()
{
    streamStop = true;
    if (streamer.joinable())
        streamer.join();
}

void FakeBoard::Run()
{
    char buffer[4096];
    while (!stop) {
        if (Clock::now() < pausedUntil) {
            usleep(1000);
            continue;
        }
        pollfd p{master, POLLIN, 0};
        // The 20 ms poll lets the loop notice stop even when no byte arrives.
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        // set before the read: Idle() then finds the bytes either waiting or being handled
        handling = true;
        // The guard clears handling on every exit from the iteration, including the continue after
        // a failed read.
        struct Handled {
            std::atomic<bool> &flag;
            ~Handled() { flag = false; }
        } handled{handling};
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::vector<QByteArray> complete;
        // the line before whose answer the link is filled, and the pause after the fill
        std::optional<std::pair<size_t, int>> fill;
        {
            std::lock_guard guard(lock);
            // Filler is stripped before anything is recorded, so raw, data and the lines hold only
            // what the tool wrote.
            const QByteArray got = WithoutFiller(buffer, n);
            raw.append(got);
            partial.append(got);
            for (;;) {
                // After a line named by ExpectData, that many bytes go into data whole, newlines
                // included, before splitting resumes. Example: ExpectData("X", 5) with the bytes
                // "X\nab\ncdY\n" gives the line "X", the data "ab\ncd" and then the line "Y". A
                // shortfall carries over to the next read.
                if (dataLeft > 0) {
                    const qsizetype take = std::min(dataLeft, partial.size());
                    data.append(partial.constData(), take);
                    partial.remove(0, take);
                    dataLeft -= take;
                    if (dataLeft > 0)
                        break;
                }
                const qsizetype at = partial.indexOf('\n');
                if (at < 0)
                    break;
                complete.push_back(partial.left(at));
                partial.remove(0, at + 1);
                received.push_back({complete.back(), Clock::now()});
                // Only the front entry is compared, so expectations, and likewise pauses, are met
                // strictly in the order they were declared.
                if (!expected.empty() && expected.front().first == complete.back()) {
                    dataLeft = expected.front().second;
                    expected.pop_front();
                }
                if (!pauses.empty() && pauses.front().after == complete.back()) {
                    if (pauses.front().fill)
                        fill.emplace(complete.size() - 1, pauses.front().ms);
                    else
                        pausedUntil = Clock::now() + std::chrono::milliseconds(pauses.front().ms);
                    pauses.pop_front();
                }
            }
        }
        for (size_t i = 0; i < complete.size(); ++i) {
            const QByteArray &line = complete[i];
            // this thread reads nothing while it fills
            if (fill && fill->first == i) {
                FillLink();
                pausedUntil = std::max(pausedUntil, Clock::now() + std::chrono::milliseconds(fill->second));
            }
            QByteArray reply;
            Responder r;
            {
                std::lock_guard guard(lock);
                // The responder is copied under lock and called after lock is released, so it runs
                // without holding lock.
                const auto fixed = answers.find(line);
                if (fixed != answers.end())
                    reply = fixed->second;
                else
                    r = responder;
            }
            if (r)
                reply = r(line);
            if (!reply.isEmpty())
                Write(reply);
        }
    }
}

QByteArray FakeBoard::WithoutFiller(const char *bytes, qsizetype count)
{
    // The filler comes after every byte the tool wrote before the fill and
    // before every byte it writes after: it never takes a byte while the link is full.
    QByteArray kept;
    kept.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Example: with fillerLeft at 2, the bytes "zzz" keep a single 'z'.
        if (fillerLeft > 0 && bytes[i] == FillerByte)
            --fillerLeft;
        else
            kept.append(bytes[i]);
    }
    return kept;
}

qsizetype FakeBoard::FillLink()
{
    if (master < 0)
        return 0;
    // Filler written into the device end travels the same way as the tool's bytes, so once that
    // buffer is full the tool's own writes cannot get through.
    const int fd = ::open(QFile::encodeName(slavePath).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    const QByteArray filler(1024, FillerByte);
    qsizetype filled = 0;
    const auto started = Clock::now();
    auto quietSince = started;
    for (;;) {
        ssize_t n = -1;
        {
            // counted with the write, so the board's thread cannot read the bytes uncounted
            std::lock_guard guard(lock);
            n = ::write(fd, filler.constData(), filler.size());
            if (n > 0)
                fillerLeft += n;
        }
        const auto now = Clock::now();
        if (n > 0) {
            filled += n;
            quietSince = now;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // Past EAGAIN the kernel still moves written bytes on into the board
        // end's line buffer a moment later, which frees room again: the link
        // is full once that buffer is, and it then stays unwritable.
        int buffered = 0;
        if (::ioctl(master, FIONREAD, &buffered) != 0 || buffered < LineBufferBytes)
            quietSince = now;
        // The fill ends after 100 ms with no successful write while 4095 or more bytes wait at the
        // master, or after 2000 ms in all.
        if (now - quietSince >= FullFor || now - started >= FillAtMost)
            break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 2);
    }
    ::close(fd);
    return filled;
}

std::vector<FakeBoard::Received> FakeBoard::Lines() const
{
    std::lock_guard guard(lock);
    return received;
}

qsizetype FakeBoard::LineCount() const
{
    std::lock_guard guard(lock);
    return static_cast<qsizetype>(received.size());
}

bool FakeBoard::Idle() const
{
    // A closed terminal counts as idle.
    if (master < 0)
        return true;
    // Waiting bytes first, then the handling flag: a read that took them
    // raised the flag before taking them. The terminal's poll, unlike a
    // byte count, also sees bytes the kernel still holds on their way.
    pollfd p{master, POLLIN, 0};
    const bool waiting = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    return !waiting && !handling;
}

QList<QByteArray> FakeBoard::LineTexts() const
{
    std::lock_guard guard(lock);
    QList<QByteArray> texts;
    for (const Received &r : received)
        texts.append(r.line);
    return texts;
}

int FakeBoard::Count(const QByteArray &line) const
{
    std::lock_guard guard(lock);
    int n = 0;
    for (const Received &r : received)
        n += r.line == line ? 1 : 0;
    return n;
}

QByteArray FakeBoard::Raw() const
{
    std::lock_guard guard(lock);
    return raw;
}

void FakeBoard::ExpectData(const QByteArray &after, qsizetype count)
{
    std::lock_guard guard(lock);
    expected.emplace_back(after, count);
}

void FakeBoard::PauseAfter(const QByteArray &after, int ms)
{
    std::lock_guard guard(lock);
    pauses.push_back({after, ms, false});
}

void FakeBoard::FillLinkAfter(const QByteArray &after, int ms)
{
    std::lock_guard guard(lock);
    pauses.push_back({after, ms, true});
}

QByteArray FakeBoard::Data() const
{
    std::lock_guard guard(lock);
    return data;
}

qsizetype FakeBoard::DataPending() const
{
    std::lock_guard guard(lock);
    // Example: 3 bytes still owed to the current line plus one waiting ExpectData of 10 give 13.
    qsizetype pending = dataLeft;
    for (const auto &stream : expected)
        pending += stream.second;
    return pending;
}

void FakeBoard::ClearRecord()
{
    std::lock_guard guard(lock);
    // Only the records are cleared; the answers, the responder, the expectations and the pauses
    // stay.
    received.clear();
    raw.clear();
    data.clear();
}

SimulatedBoard::SimulatedBoard()
{
    const char *defaults[8] = {"255,0,0,0", "0,255,0,0", "0,0,255,0", "255,255,0,0",
                               "0,255,255,0", "255,0,255,0", "255,128,0,0", "0,0,0,255"};
    // Each of the eight banks starts with its own entry from defaults in slot 0 and fixed values
    // in slots 1 and 2.
    for (int bank = 0; bank < 8; ++bank) {
        Colours[bank][0] = defaults[bank];
        Colours[bank][1] = "0,0,0,255";
        Colours[bank][2] = "0,0,0,0";
    }
}

QByteArray SimulatedBoard::Respond(const QByteArray &line)
{
    std::lock_guard guard(lock);
    // The letter c picks slot 0 and f picks slot 1; any other letter, which can only be w here,
    // picks slot 2.
    auto slot = [](char letter) { return letter == 'c' ? 0 : letter == 'f' ? 1 : 2; };
    if (line == "V?")
        return "V=" + Version + "\n";
    if (line == "S?")
        return "S=" + SerialNo + "\n";
    if (line == "B?")
        return "B=" + QByteArray::number(LiveBank) + "\n";
    // Only a single digit from 0 to 7 changes the live bank and gets no reply; "B=8" or "B=10"
    // falls through to the later checks.
    if (line.startsWith("B=") && line.size() == 3 && line[2] >= '0' && line[2] <= '7') {
        LiveBank = line[2] - '0';
        return {};
    }
    if (line == "LIST?") {
        // A single reply holds the whole listing: each file with a fixed size, then fixed trailer
        // lines.
        QByteArray listing = "Files on memory:\n";
        for (const QByteArray &file : Files)
            listing += file + " 12345\n";
        listing += "config.ini 120\nSerial Flash Chip TESTFLASH16\nMemory Size: 16777216\n";
        return listing;
    }
    if (line.size() >= 2 && line.endsWith('?')) {
        const QByteArray key = line.left(line.size() - 1);
        const auto sound = Sounds.find(key);
        if (sound != Sounds.end())
            return key + "=" + sound->second + "\n";
    }
    // A known sound key gets everything after "=" as its new names; an unknown key matches nothing
    // here.
    for (auto &[key, names] : Sounds) {
        if (line.startsWith(key + "=")) {
            names = line.mid(key.size() + 1);
            return {};
        }
    }
    // Example: "f3?" answers "f3=" followed by bank 3's slot 1 value, and "w0=1,2,3,4" stores
    // "1,2,3,4" in bank 0's slot 2.
    if (line.size() >= 3 && QByteArray("cfw").contains(line[0]) && line[1] >= '0' && line[1] <= '7') {
        const int bank = line[1] - '0';
        if (line.size() == 3 && line[2] == '?')
            return line.left(2) + "=" + Colours[bank][slot(line[0])] + "\n";
        if (line[2] == '=') {
            Colours[bank][slot(line[0])] = line.mid(3);
            return {};
        }
    }
    // A line that matches none of these checks gets no reply.
    return {};
}
