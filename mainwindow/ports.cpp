// Finding the saber's serial device, opening and closing the link, and the
// port row's connection states.
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace {
// Blanks and colons around a typed or listed path are not part of it.
QString TrimPortText(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto junk = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char(':'); };
    while (first < last && junk(text.at(first)))
        ++first;
    while (last > first && junk(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}
}  // namespace

void TForm1::OpenSerial(QObject *)
{
    QString remembered;
    // clearing the items must not take the typed port text with it
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->setEditText(text);

    const QString folder = DeviceFolder();
    // in the folder's own order; the last one found is the one opened
    const QStringList names = QDir(folder).entryList({QStringLiteral("cu*.*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("cu.usb")))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        ComboBox1->addItem(path);
        remembered = path;
    }

    if (!remembered.isEmpty()) {
        // the list's own entry, so the box shows it and leaving the box picks nothing
        ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
        ComboBox1Select(nullptr);
        return;
    }
    const QString caption = windowTitle();
    const QString question = QStringLiteral(
                                 "No USB Sabers Ports Detected.\r\rConnect an Ulvarind saber.\rUse a Good Quality "
                                 "USB Cable that is for Data.\r\rDo you wish to Start ") +
                             caption + QStringLiteral(" anyway?");
    if (Dialogs().MessageDlg(caption, question, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrNo)
        Dialogs().EndApplication(0);
}

void TForm1::miRescanClick(QObject *Sender) { OpenSerial(Sender); }

void TForm1::ComboBox1Select(QObject *)
{
    const QString text = ComboBox1->currentText();
    const bool noPort = text.isEmpty() || text == QLatin1String("--");
    if (!noPort)
        CloseSerial();
    labStatus->setText(QStringLiteral("Not an Ulvarind Saber"));
    labBuild->SetCaption(QStringLiteral("Build: --"));
    labSerial->SetCaption(QStringLiteral("Serial No.: --"));
    SaberPort.clear();
    ComboBank->setEnabled(false);
    btnSendBanks->setEnabled(false);
    GroupBanks->setEnabled(false);
    pageControl->setEnabled(false);
    pageControl->SetActivePage(TabMain);
    HideColourTabs();
    btnDisconnect->setText(QStringLiteral("Disconnect/Save"));
    if (noPort)
        return;

    SerialPort = std::make_unique<TBlockSerial>();
    Memo1->AppendLine(QStringLiteral("-----------------"));
    Memo1->AppendLine(QStringLiteral("Opening ") + text);
    SerialPort->Config(115200, 8, 'N', 0, false, false);
    SerialPort->Connect(TrimPortText(text));
    SetPollTimer(true);
    // An open that failed is said so, with the serial layer's reason.
    if (SerialPort->IsOpen())
        Memo1->AppendLine(QStringLiteral("Port Open"));
    else
        Memo1->AppendLine(QStringLiteral("Port open failed: ") + SerialPort->LastErrorDesc());
    ListingFiles = false;
    Writeln(QStringLiteral("V?"));
}

void TForm1::CloseSerial()
{
    SetPollTimer(false);
    ++linkGeneration;
    if (SerialPort) {
        if (!SerialPort->Device().isEmpty())
            SerialPort->CloseSocket();
        SerialPort.reset();
    }
    GroupBanks->setEnabled(false);
    pageControl->setEnabled(false);
    labStatus->setText(QStringLiteral("Disconnected"));
    btnDisconnect->setText(QStringLiteral("Connect"));
    HideColourTabs();
}

void TForm1::HungUp()
{
    // The window shows what it shows after the link is closed; the object and
    // its closed port stay, as after Disconnect, so queued commands are still
    // echoed and dropped and "Connect" opens the port again.
    GroupBanks->setEnabled(false);
    pageControl->setEnabled(false);
    labStatus->setText(QStringLiteral("Disconnected"));
    btnDisconnect->setText(QStringLiteral("Connect"));
    HideColourTabs();
    ++linkGeneration;
    Memo1->AppendLine(QStringLiteral("Saber disconnected."));
}

void TForm1::btnDisconnectClick(QObject *)
{
    if (btnDisconnect->text() == QLatin1String("Connect")) {
        btnDisconnect->setText(QStringLiteral("Disconnect/Save"));
        ComboBox1Select(nullptr);
        return;
    }
    if (SerialPort)
        SerialPort->CloseSocket();
    ++linkGeneration;
    labStatus->setText(QStringLiteral("Disconnected"));
    GroupBanks->setEnabled(false);
    pageControl->setEnabled(false);
    btnDisconnect->setText(QStringLiteral("Connect"));
}
