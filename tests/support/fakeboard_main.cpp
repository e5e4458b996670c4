// A stand-in saber for trying the tool without one: prints the device path to
// type into the port box, then answers like a board and shows what it hears.
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <iostream>

#include "fakeboard.h"

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    FakeBoard board;
    SimulatedBoard saber;
    board.SetResponder([&saber](const QByteArray &line) {
        std::cout << "<< " << line.toStdString() << std::endl;
        return saber.Respond(line);
    });
    // With a folder given, the board is also listed there as a saber device.
    QString link;
    if (argc > 1) {
        link = board.LinkInto(QString::fromLocal8Bit(argv[1]), QStringLiteral("cu.usbmodemFAKE"));
        std::cout << "Fake saber at " << link.toStdString() << std::endl;
    }
    std::cout << "Fake saber device: " << board.SlavePath().toStdString() << std::endl;
    std::cout << "Type that path into the Serial Port box and press Connect. Ctrl+C ends." << std::endl;
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    const int code = QCoreApplication::exec();
    if (!link.isEmpty())
        QFile::remove(link);
    return code;
}
