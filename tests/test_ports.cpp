// Finding the saber's device, opening and closing the link, and the port
// row's connection states.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "formharness.h"

namespace {

// Returns the combo's item texts in index order, so a comparison checks both which entries are
// listed and their order; an empty combo gives an empty list.
QStringList Items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The lines an opening writes to the log, for the port text as shown.
QStringList OpeningLog(const QString &shown)
{
    // The opening log is four lines: a separator, "Opening " with the port text exactly as it was
    // shown (untrimmed), "Port Open", and the echoed first query to the board.
    return {QStringLiteral("-----------------"), QStringLiteral("Opening ") + shown, QStringLiteral("Port Open"),
            QStringLiteral(">> V?")};
}

QStringList LastLines(const TForm1 &form, qsizetype count)
{
    const QStringList &lines = form.Memo1->Lines();
    // Taking from max(0, size - count) means a log shorter than count is returned whole; for
    // example, with 6 lines and count 4 this is mid(2), the last four.
    return lines.mid(qMax<qsizetype>(0, lines.size() - count));
}

// The folder's entries in the order the operating system lists them.
QStringList DirectoryOrder(const QString &folder)
{
    QStringList names;
    // readdir is used directly because the test needs the order the file system returns, not a
    // sorted listing such as QDir gives by default.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened gives an empty list.
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The "." and ".." entries are skipped so that only real device entries are compared.
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    return names;
}

// The given names in the folder's own order.
QStringList InDirectoryOrder(const QString &folder, const QStringList &names)
{
    QStringList ordered;
    // Walks the folder's order and keeps only the wanted names, so the result follows the folder's
    // order rather than the order of names; a wanted name that is not in the folder is dropped.
    for (const QString &name : DirectoryOrder(folder)) {
        if (names.contains(name))
            ordered << name;
    }
    return ordered;
}

// Two boards in the device folder, as "first" and "last" in the folder's own
// order; the scan opens the last.
struct TwoBoards {
    // Neither pointer owns its board: one board belongs to the caller and the other to the
    // harness.
    FakeBoard *first, *last;
    QString firstPath, lastPath;
};
TwoBoards ListTwoBoards(FormHarness &h, FakeBoard &other)
{
    const QString pathA = other.LinkInto(h.Devices(), QStringLiteral("cu.usbmodemA"));
    FakeBoard &own = h.AttachBoard(QStringLiteral("cu.usbmodemB"));
    const QString pathB = h.Devices() + QStringLiteral("/cu.usbmodemB");
    // Which board comes first depends on readdir order, so the fields are swapped to match; the
    // folder holds both entries, so first() always has an entry to return.
    if (DirectoryOrder(h.Devices()).first() == QLatin1String("cu.usbmodemA"))
        return {&other, &own, pathA, pathB};
    return {&own, &other, pathB, pathA};
}

// Creates an empty regular file; the result is false when it cannot be opened for writing, and the
// file is closed when the QFile goes out of scope.
bool MakeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The opening state, whatever came before it.
void VerifyOpeningState(TForm1 &form)
{
    // These label texts must hold after any opening, whether the window started fresh or had
    // already identified a board.
    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: --"));
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No.: --"));
    // An empty saber port means no board has been identified since the opening.
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    // isEnabledTo checks the widget's own enabled flag, not the group's; the later disconnect test
    // needs this to tell "switched off itself" apart from "greyed out by the group".
    QVERIFY(!form.ComboBank->isEnabledTo(form.GroupBanks));
    QVERIFY(!form.btnSendBanks->isEnabledTo(form.GroupBanks));
    QVERIFY(!form.GroupBanks->isEnabled());
    // The page control and all three tabs must be off until a board answers.
    QVERIFY(!form.pageControl->isEnabledTo(form.GroupBanks));
    QVERIFY(!form.pageControl->TabVisible(form.TabMain));
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    QVERIFY(!form.pageControl->TabVisible(form.TabClash));
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestPorts : public QObject {
    Q_OBJECT

private slots:
    // no test here checks the poll tick's pacing
    void initTestCase() { FormHarness::SetPollInterval(FormHarness::FastPollMs); }
    // Each _data and test slot pair is declared one after the other so that QtTest can match them
    // by name.
    void scan_lists_usb_entries_and_opens_the_last_data();
    void scan_lists_usb_entries_and_opens_the_last();
    void scan_keeps_the_folder_order();
    void choosing_a_listed_port_closes_the_open_one_and_opens_it();
    void typed_port_text_opens_nothing_by_itself();
    void opening_shows_opening_state_and_queries_the_board_data();
    void opening_shows_opening_state_and_queries_the_board();
    void link_asks_115200_8n1_without_flow_control();
    void port_that_cannot_be_opened_is_logged_with_the_reason_data();
    void port_that_cannot_be_opened_is_logged_with_the_reason();
    void port_text_is_trimmed_of_blanks_and_colons_data();
    void port_text_is_trimmed_of_blanks_and_colons();
    void rescan_without_device_answered_yes_keeps_the_link();
    void rescan_without_device_answered_no_ends_with_code_zero();
    void rescan_reopens_the_port_found_even_the_same_one();
    void connect_after_start_without_saber_opens_nothing();
    void disconnect_while_identified_closes_only_the_port();
    void connect_reopens_the_same_port_and_queries_again();
};

void TestPorts::scan_lists_usb_entries_and_opens_the_last_data()
{
    QTest::addColumn<QStringList>("entries");  // in the order they are made
    QTest::addColumn<QStringList>("listed");  // in any order: the folder's own order is expected

    // Taken together, the rows limit the scan to names that begin with the case-sensitive prefix
    // "cu.usb", with nothing before it; the bare prefix itself also counts.
    QTest::newRow("modems and a usb serial")
        << QStringList{"cu.usbmodemB", "cu.usbserial-10", "cu.usbmodemA"}
        << QStringList{"cu.usbmodemA", "cu.usbmodemB", "cu.usbserial-10"};
    QTest::newRow("bluetooth port is not a saber")
        << QStringList{"cu.Bluetooth-Incoming-Port", "cu.usbserial-10"} << QStringList{"cu.usbserial-10"};
    QTest::newRow("prefix is case-sensitive") << QStringList{"cu.usbmodem7", "cu.USBx", "cu.USBmodem9"}
                                              << QStringList{"cu.usbmodem7"};
    QTest::newRow("bare prefix counts") << QStringList{"cu.usb"} << QStringList{"cu.usb"};
    QTest::newRow("names outside the pattern")
        << QStringList{"cuusbmodem", "tty.usbmodem1", "xcu.usbmodem2", "cu_usb.modem", "cu.usbmodem3"}
        << QStringList{"cu.usbmodem3"};
    // With no match, the test takes its empty branch and expects the "not found" path instead of
    // an opened port.
    QTest::newRow("nothing that is a saber")
        << QStringList{"cu.Bluetooth-Incoming-Port", "tty.usbmodem1", "cuusbmodem"} << QStringList{};
}

void TestPorts::scan_lists_usb_entries_and_opens_the_last()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, listed);

    FormHarness h;
    // These entries are plain files rather than terminals, so the checks below stop short of the
    // "Port Open" log line.
    for (const QString &name : entries)
        QVERIFY(MakeFile(h.Devices() + QLatin1Char('/') + name));
    TForm1 &form = h.Start();

    QStringList paths;
    // The expected paths are put in the folder's own order so the test does not depend on how the
    // file system sorts entries.
    for (const QString &name : InDirectoryOrder(h.Devices(), listed))
        paths << h.Devices() + QLatin1Char('/') + name;
    QCOMPARE(Items(form.ComboBox1), paths);

    // When nothing is found, the start-up asks exactly one question, creates no serial object, and
    // shows the "No Saber Found." status.
    if (paths.isEmpty()) {
        QCOMPARE(h.dialogs.CallsOf(QStringLiteral("message")).size(), 1);
        QVERIFY(FormProbe::SerialPort(form) == nullptr);
        QCOMPARE(form.labStatus->text(), QStringLiteral("No Saber Found."));
        return;
    }
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(form.ComboBox1->currentText(), paths.last());
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QCOMPARE(FormProbe::SerialPort(form)->Device(), paths.last());
    // Index 1 skips the separator; only the "Opening" line is checked, because a plain file cannot
    // be opened as a port.
    QCOMPARE(form.Memo1->Lines().at(1), QStringLiteral("Opening ") + paths.last());
}

void TestPorts::scan_keeps_the_folder_order()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard(QStringLiteral("cu.usbmodem0"));
    QStringList names{QStringLiteral("cu.usbmodem0")};
    // The seven extra entries link to the same board, so whichever one is opened reaches it;
    // section(-1) keeps only the file name from the returned path.
    for (int i = 1; i < 8; ++i)
        names << board.LinkInto(h.Devices(), QStringLiteral("cu.usbmodem%1").arg(i)).section(QLatin1Char('/'), -1);
    // If the folder lists the entries in the order they were made, a scan that sorts by name would
    // look correct, so the test fails and prints the order.
    const QStringList order = DirectoryOrder(h.Devices());
    // made in name order; a folder that lists them so gives this test nothing to tell apart
    QVERIFY2(order != names, qPrintable(order.join(QLatin1Char(' '))));

    TForm1 &form = h.Start();
    QStringList paths;
    for (const QString &name : order)
        paths << h.Devices() + QLatin1Char('/') + name;
    QCOMPARE(Items(form.ComboBox1), paths);
    // The port opened is the last entry in the folder's order, and the V? check shows the link
    // really reaches the board.
    QCOMPARE(FormProbe::SerialPort(form)->Device(), paths.last());
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
}

void TestPorts::choosing_a_listed_port_closes_the_open_one_and_opens_it()
{
    // It is declared before the harness so it is destroyed after it, in reverse order of
    // declaration.
    FakeBoard other;  // outlives the window, which still holds its port at the end
    FormHarness h;
    const TwoBoards two = ListTwoBoards(h, other);
    FakeBoard &boardA = *two.first;
    FakeBoard &boardB = *two.last;
    const QString pathA = two.firstPath;
    const QString pathB = two.lastPath;
    TForm1 &form = h.Start();

    QCOMPARE(Items(form.ComboBox1), (QStringList{pathA, pathB}));
    QVERIFY(h.WaitFor([&] { return boardB.Has("V?"); }));
    QVERIFY(!boardA.Has("V?"));
    QCOMPARE(FormProbe::SerialPort(form)->Device(), pathB);
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    // Each board keeps one open of its own; one extra marks the window's link, so B has it and A
    // does not.
    QCOMPARE(OpenCount(boardB.SlavePath()), 2);
    QCOMPARE(OpenCount(boardA.SlavePath()), 1);

    // the user picks the first entry of the list
    form.ComboBox1->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so the
    // test emits it to act as a user's pick.
    emit form.ComboBox1->activated(0);

    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QCOMPARE(FormProbe::SerialPort(form)->Device(), pathA);
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    // Choosing the entry logs a full opening for the chosen path.
    QCOMPARE(LastLines(form, 4), OpeningLog(pathA));
    QCOMPARE(OpenCount(boardB.SlavePath()), 1);
    QCOMPARE(OpenCount(boardA.SlavePath()), 2);
    QVERIFY(h.WaitFor([&] { return boardA.Has("V?"); }));
    // The short wait gives time for any late query to reach B; the count of 1 shows that B was
    // asked only once, at start-up.
    QTest::qWait(200);
    QCOMPARE(boardB.Count("V?"), 1);
    // both entries stay to choose from
    QCOMPARE(Items(form.ComboBox1), (QStringList{pathA, pathB}));
}

void TestPorts::typed_port_text_opens_nothing_by_itself()
{
    FakeBoard other;
    FormHarness h;
    const TwoBoards two = ListTwoBoards(h, other);
    FakeBoard &boardA = *two.first;
    FakeBoard &boardB = *two.last;
    const QString pathA = two.firstPath;
    const QString pathB = two.lastPath;
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return boardB.Has("V?"); }));
    // the list's own entry is the port that was opened
    QCOMPARE(form.ComboBox1->currentIndex(), 1);
    // Marks the log size so that anything the typing causes can be read back on its own.
    const qsizetype mark = h.LogLines().size();

    // typing a listed path, confirming it and leaving the box is not choosing it
    QLineEdit *edit = form.ComboBox1->lineEdit();
    // Setting the text, pressing Return and finishing the edit are each tried in turn, and none of
    // them may reopen the port.
    edit->setText(pathA);
    QTest::keyClick(edit, Qt::Key_Return);
    emit edit->editingFinished();
    // The wait lets any queued reaction run before the log is checked.
    QTest::qWait(300);

    // The log shows no opening, the link stays on B, and the box still shows the typed text.
    QCOMPARE(h.LogSince(mark), QStringList());
    QCOMPARE(FormProbe::SerialPort(form)->Device(), pathB);
    QVERIFY(!boardA.Has("V?"));
    QCOMPARE(form.ComboBox1->currentText(), pathA);
}

void TestPorts::opening_shows_opening_state_and_queries_the_board_data()
{
    // The flag chooses between opening on a fresh start and reopening over a board that was
    // already identified.
    QTest::addColumn<bool>("identifiedFirst");
    QTest::newRow("fresh start") << false;
    QTest::newRow("over an identified board") << true;
}

void TestPorts::opening_shows_opening_state_and_queries_the_board()
{
    QFETCH(bool, identifiedFirst);

    FormHarness h;
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodemTEST");
    // Simulate gives a board that answers and is identified; AttachBoard gives one that stays
    // silent.
    if (identifiedFirst)
        h.Simulate();
    else
        h.AttachBoard();
    TForm1 &form = h.Start();

    if (identifiedFirst) {
        QVERIFY(h.WaitIdentified());
        QVERIFY(h.Settle());
        QVERIFY(form.pageControl->TabVisible(form.TabMain));
        QVERIFY(form.GroupBanks->isEnabled());
        // Setting the flag to true beforehand is what lets the check after the reopening show that
        // opening clears it.
        FormProbe::ListingFiles(form) = true;
        form.ComboBox1Select(form.ComboBox1);
    } else {
        // On a fresh start nothing is logged before the opening, so the whole log must equal it.
        QCOMPARE(form.Memo1->Lines(), OpeningLog(path));
    }

    VerifyOpeningState(form);
    QCOMPARE(LastLines(form, 4), OpeningLog(path));
    QVERIFY(!FormProbe::ListingFiles(form));
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    // An identified board receives V? twice: once at start-up and once after the reopening.
    QVERIFY(h.WaitFor([&] { return h.Board().Count("V?") == (identifiedFirst ? 2 : 1); }));
    QCOMPARE(h.Board().LineTexts().last(), QByteArray("V?"));

    if (identifiedFirst) {
        // the same board answers again and is identified anew
        QVERIFY(h.WaitIdentified());
        QCOMPARE(FormProbe::SaberPort(form), path);
        QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    } else {
        // a board that does not answer leaves the window where it is
        QTest::qWait(500);
        VerifyOpeningState(form);
    }
}

void TestPorts::link_asks_115200_8n1_without_flow_control()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));

    // The board's side of the link is opened without blocking and without becoming the controlling
    // terminal, just long enough to read the settings the window applied; it is closed before any
    // check, so a failed comparison cannot leave it open.
    const int fd = ::open(board.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios mode{};
    const int got = tcgetattr(fd, &mode);
    ::close(fd);
    QCOMPARE(got, 0);
    // The checks cover both speeds, 8 data bits, no parity, one stop bit, and neither hardware
    // (RTS/CTS) nor software (XON/XOFF) flow control.
    QCOMPARE(cfgetospeed(&mode), speed_t(B115200));
    QCOMPARE(cfgetispeed(&mode), speed_t(B115200));
    QCOMPARE(mode.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(mode.c_cflag & PARENB));
    QVERIFY(!(mode.c_cflag & CSTOPB));
    QVERIFY(!(mode.c_cflag & CRTSCTS));
    QVERIFY(!(mode.c_iflag & (IXON | IXOFF)));
}

void TestPorts::port_that_cannot_be_opened_is_logged_with_the_reason_data()
{
    QTest::addColumn<bool>("danglingLink");
    QTest::addColumn<int>("systemError");  // the system's reason, as Qt's serial port words it
    // A link to a missing target fails with ENOENT; a plain file fails with ENOTTY when it is
    // opened as a terminal.
    QTest::newRow("link to a device that is gone") << true << ENOENT;
    QTest::newRow("plain file, not a terminal") << false << ENOTTY;
}

void TestPorts::port_that_cannot_be_opened_is_logged_with_the_reason()
{
    QFETCH(bool, danglingLink);
    QFETCH(int, systemError);

    FormHarness h;
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodemGONE");
    if (danglingLink)
        QVERIFY(QFile::link(h.Folder() + QStringLiteral("/no-such-device"), path));
    else
        QVERIFY(MakeFile(path));
    TForm1 &form = h.Start();

    // nothing is raised and nothing asked; the window stays in the opening state
    QVERIFY(h.dialogs.Calls.isEmpty());
    // The serial object is kept even though opening failed, so its error text can be read.
    const TBlockSerial *link = FormProbe::SerialPort(form);
    QVERIFY(link != nullptr);
    QVERIFY(!link->IsOpen());
    // Qt keeps its own English for a few errors (a missing file among them)
    // and gives the system's words, in the user's language, for the rest
    const QString reason = qt_error_string(systemError);
    QCOMPARE(link->LastErrorDesc(), reason);
    // The failure line takes the place of "Port Open", yet the V? query is still logged.
    QCOMPARE(form.Memo1->Lines(), (QStringList{"-----------------", "Opening " + path, "Port open failed: " + reason,
                                               ">> V?"}));
    // The poll timer starts even over a port that failed to open.
    QVERIFY(form.TimerRX->isActive());
    QTest::qWait(400);
    VerifyOpeningState(form);
}

void TestPorts::port_text_is_trimmed_of_blanks_and_colons_data()
{
    QTest::addColumn<QString>("pattern");  // %1 is the device path
    // Each pattern places blanks and colons around the path, which the opening must strip before
    // it uses the path.
    QTest::newRow("blank before, colon and blank after") << " %1: ";
    QTest::newRow("colons before") << "::%1";
    QTest::newRow("mixed after") << "%1 : :";
}

void TestPorts::port_text_is_trimmed_of_blanks_and_colons()
{
    QFETCH(QString, pattern);

    FormHarness h;
    FakeBoard &board = h.AttachBoard(QStringLiteral("cu.usbmodem1"));
    // The board answers V? so that the reopening can be seen to identify it again.
    board.Answer("V?", "V=1.9.16\n");
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodem1");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());

    const QString shown = pattern.arg(path);
    // The text is set and the select handler is called directly, as a user editing and confirming
    // would do.
    form.ComboBox1->setEditText(shown);
    form.ComboBox1Select(form.ComboBox1);

    // The log shows the text as typed, while the device uses the trimmed path.
    QCOMPARE(LastLines(form, 4), OpeningLog(shown));
    QCOMPARE(FormProbe::SerialPort(form)->Device(), path);
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    // The saber port is cleared by the reopening and only filled again once the board answers.
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QVERIFY(h.WaitIdentified());
    QCOMPARE(FormProbe::SaberPort(form), path);
    // There are two V? queries: one at start-up and one from the reopening.
    QCOMPARE(board.Count("V?"), 2);
}

void TestPorts::rescan_without_device_answered_yes_keeps_the_link()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // The S? answer gives the serial label a known value to check against.
    board.Answer("V?", "V=1.9.16\n");
    board.Answer("S?", "S=424242\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());
    // Removing the device entry makes the rescan find nothing while the open link is left alone.
    QVERIFY(QFile::remove(h.Devices() + QStringLiteral("/cu.usbmodemTEST")));

    // The state is saved before the rescan so that the checks below can show nothing changed.
    const TBlockSerial *link = FormProbe::SerialPort(form);
    const QString status = form.labStatus->text();
    const QString build = form.labBuild->text();
    const QString serial = form.labSerial->text();
    const QString saber = FormProbe::SaberPort(form);
    const qsizetype logSize = form.Memo1->Lines().size();
    QCOMPARE(status, QStringLiteral("Connected."));
    QCOMPARE(serial, QStringLiteral("Serial No. 424242"));

    form.miRescan->trigger();

    // Exactly one message is shown, titled with the window's caption; the harness's default answer
    // lets the program go on, so no exit code is recorded.
    const auto asked = h.dialogs.CallsOf(QStringLiteral("message"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.front().caption, form.windowTitle());
    QVERIFY(asked.front().text.startsWith(QStringLiteral("No USB Sabers Ports Detected.\r\r")));
    QVERIFY(!h.dialogs.EndedWith.has_value());

    // The list is emptied, but the link, the labels, the bank group and the log are all kept as
    // they were.
    QCOMPARE(form.ComboBox1->count(), 0);
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(link->IsOpen());
    QCOMPARE(form.labStatus->text(), status);
    QCOMPARE(form.labBuild->text(), build);
    QCOMPARE(form.labSerial->text(), serial);
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    QCOMPARE(FormProbe::SaberPort(form), saber);
    QVERIFY(form.GroupBanks->isEnabled());
    QCOMPARE(form.Memo1->Lines().size(), logSize);
}

void TestPorts::rescan_without_device_answered_no_ends_with_code_zero()
{
    FormHarness h;
    h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.dialogs.Calls.isEmpty());
    QVERIFY(QFile::remove(h.Devices() + QStringLiteral("/cu.usbmodemTEST")));
    // The one question is answered No, which must end the program with exit code 0.
    h.dialogs.Answers = {mrNo};

    form.miRescan->trigger();

    // Only that question was asked, and the recorded exit code is zero.
    QCOMPARE(h.dialogs.Calls.size(), 1);
    QVERIFY(h.dialogs.EndedWith.has_value());
    QCOMPARE(*h.dialogs.EndedWith, 0);
}

void TestPorts::rescan_reopens_the_port_found_even_the_same_one()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", "V=1.9.16\n");
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodemTEST");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    form.miRescan->trigger();

    // A rescan that finds the device asks nothing, and reopens it even though it is the port
    // already open.
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(Items(form.ComboBox1), QStringList{path});
    VerifyOpeningState(form);
    QCOMPARE(LastLines(form, 4), OpeningLog(path));
    QVERIFY(h.WaitIdentified());
    QCOMPARE(FormProbe::SaberPort(form), path);
    // The board is queried and identified again, so it has received V? twice.
    QCOMPARE(board.Count("V?"), 2);
}

void TestPorts::connect_after_start_without_saber_opens_nothing()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // Starting without a board leaves the button reading Connect.
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));

    // The first click with no port found switches the labels to their opening texts, but no serial
    // object is created and nothing is logged.
    form.btnDisconnect->click();

    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: --"));
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No.: --"));
    // There is still no link, because the scan found no port to open.
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(form.Memo1->Lines().isEmpty());
    QVERIFY(!form.GroupBanks->isEnabled());

    // The second click takes the disconnect path: the status reads Disconnected and the button
    // reads Connect again.
    form.btnDisconnect->click();

    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(!form.GroupBanks->isEnabled());
    QVERIFY(!form.pageControl->isEnabledTo(form.GroupBanks));
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(form.Memo1->Lines().isEmpty());
    // The only question asked is the one at start-up, when no saber was found.
    QCOMPARE(h.dialogs.Calls.size(), 1);  // only the question at start-up
}

void TestPorts::disconnect_while_identified_closes_only_the_port()
{
    FormHarness h;
    h.Simulate();
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodemTEST");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    // The link, the labels and the tab visibility are saved so the disconnect can be shown to keep
    // them.
    const TBlockSerial *link = FormProbe::SerialPort(form);
    const QString build = form.labBuild->text();
    const QString serial = form.labSerial->text();
    const bool mainTab = form.pageControl->TabVisible(form.TabMain);
    const bool clashTab = form.pageControl->TabVisible(form.TabClash);
    QVERIFY(mainTab);
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));

    form.btnDisconnect->click();

    QCOMPARE(FormProbe::SerialPort(form), link);
    // The same object remains but closed, keeping its device path for a later Connect.
    QVERIFY(!link->IsOpen());
    // Only the board's own open is left, which shows that the window's descriptor was released.
    QCOMPARE(OpenCount(h.Board().SlavePath()), 1);
    QCOMPARE(link->Device(), path);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(!form.GroupBanks->isEnabled());
    QVERIFY(!form.pageControl->isEnabledTo(form.GroupBanks));
    // their own state is kept; the disabled group greys them out
    QVERIFY(form.ComboBank->isEnabledTo(form.GroupBanks));
    QVERIFY(form.btnSendBanks->isEnabledTo(form.GroupBanks));
    QCOMPARE(FormProbe::SaberPort(form), path);
    QCOMPARE(form.labBuild->text(), build);
    QCOMPARE(form.labSerial->text(), serial);
    QCOMPARE(form.pageControl->TabVisible(form.TabMain), mainTab);
    QCOMPARE(form.pageControl->TabVisible(form.TabClash), clashTab);

    // the poll timer goes on ticking over the closed port
    QVERIFY(form.TimerRX->isActive());
    // After 400 ms the timer is still running and the closed link is still the one in place.
    QTest::qWait(400);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::SerialPort(form), link);
}

void TestPorts::connect_reopens_the_same_port_and_queries_again()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", "V=1.9.16\n");
    const QString path = h.Devices() + QStringLiteral("/cu.usbmodemTEST");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    form.btnDisconnect->click();
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(h.Settle());
    // The record is cleared once things settle, so it holds only what the reconnect sends,
    // starting with V?.
    board.ClearRecord();

    form.btnDisconnect->click();

    VerifyOpeningState(form);
    QCOMPARE(LastLines(form, 4), OpeningLog(path));
    QCOMPARE(FormProbe::SerialPort(form)->Device(), path);
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    // V? is the first line sent after reconnecting, ahead of any queued command.
    QCOMPARE(board.LineTexts().front(), QByteArray("V?"));
    QVERIFY(h.WaitIdentified());
    QCOMPARE(FormProbe::SaberPort(form), path);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(form.GroupBanks->isEnabled());
}

// QTEST_MAIN builds the application object and runs the slots; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPorts)
#include "test_ports.moc"
