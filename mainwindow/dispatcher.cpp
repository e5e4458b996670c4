// The reply dispatcher: the one place where the board's lines get meaning.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "platform/process.h"

namespace {

const char *const FlashInfo[] = {"Serial Flash Chip", "JEDEC ID:", "Memory Size:",
                                 "Memory Free:",      "Memory Used:", "Block Size:"};

const QStringList FirstGeneration = {
    QStringLiteral("0 - [Red]"),    QStringLiteral("1 - [Green]"), QStringLiteral("2 - [Blue]"),
    QStringLiteral("3 - [Yellow]"), QStringLiteral("4 - [Acqua]"), QStringLiteral("5 - [Purple]"),
    QStringLiteral("6 - [Orange]"), QStringLiteral("7 - [White]")};
const QStringList SecondGeneration = {
    QStringLiteral("0 - [Red]"),   QStringLiteral("1 - [Orange]"), QStringLiteral("2 - [Yellow]"),
    QStringLiteral("3 - [Green]"), QStringLiteral("4 - [White]"),  QStringLiteral("5 - [Acqua]"),
    QStringLiteral("6 - [Blue]"),  QStringLiteral("7 - [Purple]")};

// Removes every character of code 32 or below from both ends.
QString TrimLow(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

bool IsFlashInfo(const QString &line)
{
    for (const char *prefix : FlashInfo) {
        if (line.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// QString compares UTF-16 units; the link's text is Latin-1, so this is byte order.
bool ByteGreater(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) > 0; }

bool LetterWithEquals(const QString &line, QChar lower)
{
    return line.size() >= 3 && (line.at(0) == lower || line.at(0) == lower.toUpper()) &&
           line.at(2) == QLatin1Char('=');
}

}  // namespace

void TForm1::RxData()
{
    TPollPause pause(*this);
    passStopped = false;
    // A board that never pauses would otherwise hold the window for as long as
    // it sends; what is still waiting is read by the next tick, in order.
    const QDeadlineTimer until(PassReadMs);
    // The link object can change under a rule (early firmware), so each read
    // asks for the current one.
    for (int lines = 0; !passStopped && lines < PassLines && !until.hasExpired(); ++lines) {
        const QString line = GetReply(until);
        if (line.isEmpty())
            break;
        Dispatch(line);
    }
}

void TForm1::Dispatch(const QString &line)
{
    if (SaberPort.isEmpty() && line.startsWith(QLatin1String("Build: "))) {
        BuildLine(line);
    } else if (SaberPort.isEmpty() && line.startsWith(QLatin1String("Serial: "))) {
        labSerial->SetCaption(line);
        Writeln(QStringLiteral("V?"));
    } else if (line.startsWith(QLatin1String("V="))) {
        Identify(line);
    } else if (line.contains(QLatin1String("Files on memory:"))) {
        ListingFiles = true;
        listedFiles = 0;
        listedCharacters = 0;
        listingCutLogged = false;
        ClearSoundLists();
    } else if (ListingFiles && IsFlashInfo(line)) {
        ListingFiles = false;
        QueueReplyQueries({QStringLiteral("sON?"), QStringLiteral("sOFF?"), QStringLiteral("sHUM?"),
                           QStringLiteral("sSW?"), QStringLiteral("sCL?"), QStringLiteral("sSMA?"),
                           QStringLiteral("sSMB?")});
    } else if (ListingFiles && !line.startsWith(QLatin1String("config.ini"))) {
        FileEntry(line);
    } else {
        const std::pair<const char *, TCheckListBox *> keys[] = {
            {"sON", chOn},       {"sOFF", chOff},       {"sHUM", chHum},       {"sSW", chSwing},
            {"sCL", chClash},    {"sSMA", chSmoothA},   {"sSMB", chSmoothB}};
        for (const auto &[key, list] : keys) {
            const QString prefix = QLatin1String(key) + QLatin1Char('=');
            if (line.startsWith(prefix)) {
                ApplySoundCSV(list, TrimLow(line.mid(prefix.size())));
                return;
            }
        }
        if (line.startsWith(QLatin1String("B="))) {
            LiveBank(line);
        } else if (line.startsWith(QLatin1String("S="))) {
            labSerial->SetCaption(QString(line).replace(QStringLiteral("S="), QStringLiteral("Serial No. ")));
            if (miCheckOnConnect->isVisible() && miCheckOnConnect->isChecked())
                CheckFirmwareNow(this, true);
        } else if (LetterWithEquals(line, QLatin1Char('c'))) {
            ColourReply(line, TabMain);
        } else if (LetterWithEquals(line, QLatin1Char('f'))) {
            ColourReply(line, TabClash);
        } else if (LetterWithEquals(line, QLatin1Char('w'))) {
            ColourReply(line, TabSwing);
        }
    }
}

void TForm1::BuildLine(const QString &line)
{
    labBuild->SetCaption(line);
    if (line.startsWith(QLatin1String("Build: 1.9.1")) && !ByteGreater(line, QStringLiteral("Build: 1.9.12")))
        EarlyFirmware(line);
    else
        Writeln(QStringLiteral("V?"));
}

void TForm1::EarlyFirmware(const QString &line)
{
    CloseSerial();
    labStatus->setText(QStringLiteral("Early Ulvarind Detected"));
    const QString text = QStringLiteral("You have the initial release of\rUlvarind Saber Firmware ") + line +
                         QStringLiteral("\r\rUpgrade Required for Colour Control, \r\rDo you want to update the "
                                        "saber now?");
    if (Dialogs().MessageDlg(QStringLiteral("Early Ulvarind Saber Detected"), text, TMsgDlgType::mtConfirmation,
                             mbYes | mbNo) != mrYes)
        return;
    ProcessMessages();
    RunExternalUpdater({});
    ProcessMessages();
    Delay(250);
    ComboBox1Select(nullptr);
}

void TForm1::Identify(const QString &line)
{
    SaberPort = SerialPort ? SerialPort->Device() : QString();
    ComboBank->clear();
    ComboBank->addItems(ByteGreater(QStringLiteral("V=1.9.16"), line) ? FirstGeneration : SecondGeneration);
    // no entry is selected until the live-bank reply picks one
    ComboBank->setCurrentIndex(-1);
    labStatus->setText(QStringLiteral("Connected."));
    btnDisconnect->setText(QStringLiteral("Disconnect/Save"));
    ComboBank->setEnabled(true);
    btnSendBanks->setEnabled(true);
    GroupBanks->setEnabled(true);
    pageControl->setEnabled(true);
    labBuild->SetCaption(QStringLiteral("Build: ") + line);

    if (!SettingsBuffer.isEmpty()) {
        // A copy: events run between the lines, and another command may empty
        // or refill the buffer meanwhile. The lines stay in the buffer until
        // "SAVE" has gone, so a replay cut short by a closing loses none of
        // them and the next identification sends them all again.
        const QStringList replay = SettingsBuffer;
        // a link closed while events ran stops the replay, the drain and the pass
        const int generation = linkGeneration;
        auto linkGone = [this, generation] {
            passStopped = generation != linkGeneration || !SerialPort || !SerialPort->IsOpen();
            return passStopped;
        };
        for (const QString &setting : replay) {
            Writeln(setting);
            ProcessMessages();
            if (linkGone())
                return;
            GetReply();
        }
        Writeln(QStringLiteral("SAVE"));
        // lines another command put in meanwhile stay
        if (SettingsBuffer.mid(0, replay.size()) == replay)
            SettingsBuffer.remove(0, replay.size());
        for (;;) {
            ProcessMessages();
            if (linkGone())
                return;
            if (GetReply().isEmpty())
                break;
        }
    }
    QueueReplyQueries({QStringLiteral("S?"), QStringLiteral("B?"), QStringLiteral("LIST?")});
}

void TForm1::QueueReplyQueries(const QStringList &queries)
{
    // A board that sends the same line again and again would otherwise fill
    // the queue, and its answers, coming late behind its flood, would queue
    // more of the same: queries that wait whole answer the new line as well.
    if (Waiting(queries))
        return;
    for (const QString &query : queries)
        PushLn(query);
}

bool TForm1::Waiting(const QStringList &queries) const
{
    for (qsizetype i = 0; i + queries.size() <= CommandQueue.size(); ++i) {
        if (std::equal(queries.begin(), queries.end(), CommandQueue.begin() + i))
            return true;
    }
    return false;
}

void TForm1::FileEntry(const QString &line)
{
    // once cut, the rest of the listing is not shown, whichever bound cut it
    if (listingCutLogged)
        return;
    if (listedFiles >= MaxListedFiles) {
        Memo1->AppendLine(QStringLiteral("The file listing has more than %1 entries: the rest are not shown.")
                              .arg(MaxListedFiles));
        listingCutLogged = true;
        return;
    }
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
    const QString name = space < 0 ? QString() : TrimLow(line.left(space));
    if (listedCharacters + name.size() > MaxListedCharacters) {
        Memo1->AppendLine(
            QStringLiteral("The file listing has more than %1 characters of names: the rest are not shown.")
                .arg(MaxListedCharacters));
        listingCutLogged = true;
        return;
    }
    ++listedFiles;
    listedCharacters += name.size();
    for (TCheckListBox *list : {chOn, chOff, chHum, chSwing, chClash, chSmoothA, chSmoothB})
        list->AddItem(name);
}

void TForm1::LiveBank(const QString &line)
{
    // a bare "B=" counts as character code 0
    const int n = (line.size() > 2 ? line.at(2).unicode() : 0) - '0';
    Memo1->AppendLine(QStringLiteral("switching to live bank %1").arg(n));
    if (n >= -1 && n <= ComboBank->count() - 1)
        ComboBank->setCurrentIndex(n);
    // the same bank's queries still waiting whole answer this line as well
    if (!SaberPort.isEmpty() && Waiting(BankQueries()))
        return;
    ComboBankSelect(nullptr);
}

void TForm1::ColourReply(const QString &line, QWidget *page)
{
    pageControl->SetTabVisible(page, true);
    auto colour = TRGBWColour::GetColour(line.mid(3));
    if (!RawDisplay())
        colour = colour->CorrectFromSaber();
    SetBank(page, *colour);
}
