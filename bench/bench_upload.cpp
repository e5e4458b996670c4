// Upload speed: a 1 MiB sound file sent through the window's upload to a fake
// board on a pseudo-terminal, beside the floor of the same bytes written one
// write(2) each to the same kind of terminal.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "fakeboard.h"
#include "formharness.h"

namespace {

constexpr qsizetype FileSize = 1024 * 1024;

QByteArray Content()
{
    QByteArray bytes(FileSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

bool WaitData(const FakeBoard &board)
{
    QElapsedTimer waited;
    waited.start();
    while (board.DataPending() > 0) {
        if (waited.elapsed() > 120000)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The same bytes, one write(2) per byte, by a plain loop on the terminal.
double FloorMs(const QByteArray &bytes)
{
    FakeBoard board;
    const int fd = ::open(board.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    board.ExpectData("DATA", bytes.size());
    if (::write(fd, "DATA\n", 5) != 5)
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (const char byte : bytes) {
        while (::write(fd, &byte, 1) != 1) {
        }
    }
    const bool all = WaitData(board);
    const double ms = timer.nsecsElapsed() / 1e6;
    ::close(fd);
    return all && board.Data() == bytes ? ms : -1;
}

double UploadMs(const QByteArray &bytes)
{
    FormHarness h;
    h.Simulate();
    if (!h.StartIdentified())
        return -1;
    FakeBoard &board = h.Board();
    const QString path = h.Folder() + QStringLiteral("/bench.raw");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return -1;
    file.close();
    board.Answer("WR?", "OK, Write Ready\n");
    board.Answer("FREE?", "FREE=16000000\n");
    board.Answer("WR=bench.raw," + QByteArray::number(bytes.size()), "OK, Write Started\n");
    board.ExpectData("OK, Write Started", bytes.size());

    QElapsedTimer timer;
    timer.start();
    h.Form().SendFile(path);
    const bool all = WaitData(board);
    const double ms = timer.nsecsElapsed() / 1e6;
    return all && board.Data() == bytes ? ms : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const QByteArray bytes = Content();
    // the floor is taken before and after, and the better kept, so a busy
    // machine during one of them does not flatter the upload
    const double before = FloorMs(bytes);
    const double upload = UploadMs(bytes);
    const double after = FloorMs(bytes);
    const double floor = before > 0 && after > 0 ? std::min(before, after) : -1;
    if (floor <= 0 || upload <= 0) {
        std::fprintf(stderr, "bench_upload: the board did not receive the bytes\n");
        return 1;
    }
    std::printf("upload of 1 MiB through SendFile: %.1f ms (%.0f KiB/s)\n", upload, 1024.0 * 1000.0 / upload);
    std::printf("floor, one write(2) per byte:     %.1f ms (%.0f KiB/s)\n", floor, 1024.0 * 1000.0 / floor);
    std::printf("ratio: %.2f (target at most 2.00)\n", upload / floor);
    return 0;
}
