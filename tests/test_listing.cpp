// The board's file listing: the seven sound lists filled from it, each
// entry's name, and where the listing begins and ends.
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QTest>

#include "dispatchrig.h"

namespace {

// The seven queries the board must have received, in this order, once a listing has ended. Each
// test compares the board's received lines against this list, so a listing that never ends, or
// ends twice, shows up as a mismatch.
const QList<QByteArray> SoundQueries = {"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"};

QList<TCheckListBox *> SoundLists(TForm1 &form)
{
    return {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA, form.chSmoothB};
}

// A list with no items gives false.
bool AnyChecked(TCheckListBox *list)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Checked(i))
            return true;
    }
    return false;
}

}  // namespace

class TestListing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void file_listing_fills_all_sound_lists();
    void listing_line_gives_entry_name_data();
    void listing_line_gives_entry_name();
    void listing_header_counts_anywhere_in_its_line();
    void listing_past_its_character_bound_is_cut_and_says_so_once_data();
    void listing_past_its_character_bound_is_cut_and_says_so_once();
};

void TestListing::initTestCase()
{
    // Qt would otherwise leave the event loop when a test's form closes, and the tests that follow
    // would get no events.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// The stale entries are added checked, so that an unchecked result shows the listing cleared them
// rather than appending to them.
void TestListing::file_listing_fills_all_sound_lists()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    for (TCheckListBox *list : SoundLists(form))
        list->AddItem(QStringLiteral("stale.raw"), true);

    // The listing runs from the "Files on memory:" line to the "Serial Flash Chip" line. Each line
    // between gives a name: the text before its last blank, trimmed. For example, "my sound.raw
    // 5678" gives "my sound.raw". The config.ini line is expected to yield no entry.
    QVERIFY(SendAndSettle(h, "Files on memory:\non.raw 1234\nmy sound.raw 5678\nconfig.ini 12\n"
                             "Serial Flash Chip TESTFLASH16\n"));

    for (TCheckListBox *list : SoundLists(form)) {
        QCOMPARE(Entries(list), (QStringList{"on.raw", "my sound.raw"}));
        QVERIFY(!AnyChecked(list));
    }
    // Once the ending line has been read, the form must have left its listing state, or later
    // replies would still be taken as names.
    QVERIFY(!FormProbe::ListingFiles(form));
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

void TestListing::listing_line_gives_entry_name_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    // The line that closes the listing differs from row to row, so each of these line starts is
    // checked as an ending.
    QTest::addColumn<QByteArray>("ending");

    QTest::newRow("simple") << QByteArray("on.raw 1234") << "on.raw" << QByteArray("Memory Size: 1");
    QTest::newRow("blank inside the name") << QByteArray("my sound.raw 5678") << "my sound.raw"
                                           << QByteArray("JEDEC ID: 000000");
    // With no blank the name is empty, and the test still expects one empty entry in each list.
    QTest::newRow("no space gives an empty name") << QByteArray("nospace") << "" << QByteArray("Memory Free: 1");
    QTest::newRow("blanks and tabs trimmed") << QByteArray(" \tpad.raw \t 12") << "pad.raw"
                                             << QByteArray("Memory Used: 1");
    // only codes 32 and below are trimmed: control codes go, a no-break space stays
    QTest::newRow("control codes trimmed") << QByteArray("\x01\x1f" "ctl.raw\x02 12") << "ctl.raw"
                                           << QByteArray("Memory Size: 1");
    QTest::newRow("no-break space kept") << QByteArray("\xa0nb.raw\xa0 12") << QString::fromLatin1("\xa0nb.raw\xa0")
                                         << QByteArray("Memory Size: 1");
    QTest::newRow("CR after the size") << QByteArray("trail.raw 12\r") << "trail.raw"
                                       << QByteArray("Block Size: 4096");
    // Replies that the board sends while a listing is open are entries, not commands. A "B=3" line
    // must neither switch the bank nor touch the bank box.
    QTest::newRow("bank reply while listing") << QByteArray("B=3 x") << "B=3"
                                              << QByteArray("Serial Flash Chip X");
    QTest::newRow("colour reply while listing") << QByteArray("c0=1,2,3,4 9") << "c0=1,2,3,4"
                                                << QByteArray("Memory Size: 1");
    QTest::newRow("sound reply while listing") << QByteArray("sON=on.raw 5") << "sON=on.raw"
                                               << QByteArray("Memory Size: 1");
}

void TestListing::listing_line_gives_entry_name()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QByteArray, ending);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    QVERIFY(SendAndSettle(h, "Files on memory:\n" + line + "\n" + ending + "\n"));

    for (TCheckListBox *list : SoundLists(form))
        QCOMPARE(Entries(list), QStringList{name});
    // A bank reply acted on would log a switch and set the box's index. An index of -1 shows that
    // the box was left untouched.
    QVERIFY(!AnyStartsWith(h.LogLines(), QStringLiteral("switching to live bank")));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// A line that merely contains "Files on memory:" also opens a listing.
void TestListing::listing_header_counts_anywhere_in_its_line()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    for (TCheckListBox *list : SoundLists(form))
        list->AddItem(QStringLiteral("stale.raw"), true);

    QVERIFY(SendAndSettle(h, "2 Files on memory: 1\non.raw 1234\nMemory Size: 1\n"));

    for (TCheckListBox *list : SoundLists(form))
        QCOMPARE(Entries(list), QStringList{"on.raw"});
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// Listings by their names' lengths, in order: each run of `count` names of
// `length` characters. A name is "n", its number, then letters to its length.
using TNameRuns = QList<std::pair<int, int>>;

void TestListing::listing_past_its_character_bound_is_cut_and_says_so_once_data()
{
    QTest::addColumn<TNameRuns>("runs");
    QTest::addColumn<int>("shown");      // entries in each list
    QTest::addColumn<QString>("notice");  // the one cut notice; empty: none

    // The notices are built from the form's own bounds, so the rows keep matching if a bound
    // changes.
    const QString byCharacters =
        QStringLiteral("The file listing has more than %1 characters of names: the rest are not shown.")
            .arg(TForm1::MaxListedCharacters);
    const QString byEntries = QStringLiteral("The file listing has more than %1 entries: the rest are not shown.")
                                  .arg(TForm1::MaxListedFiles);
    const int bound = int(TForm1::MaxListedCharacters);
    // the longest name a line holds, with its blank and a one-digit size
    const int lineLong = int(TBlockSerial::LongestLine) - 2;
    // Thirty-two names of 32 characters come to at most the bound. Reaching the bound exactly is
    // not passing it, so no notice is expected.
    QTest::newRow("names to the bound exactly") << TNameRuns{{32, bound / 32}} << 32 << QString();
    QTest::newRow("a short name past it") << TNameRuns{{32, bound / 32}, {1, 3}} << 32 << byCharacters;
    QTest::newRow("one character past, short names after")
        << TNameRuns{{31, bound / 32}, {1, bound / 32 + 1}, {10, 5}} << 31 << byCharacters;
    QTest::newRow("names as long as a line") << TNameRuns{{40, lineLong}} << bound / lineLong << byCharacters;
    // both bounds passed: only the first one met is named
    QTest::newRow("the entry bound first")
        << TNameRuns{{TForm1::MaxListedFiles, bound / TForm1::MaxListedFiles}, {1, 5}, {5, 5}}
        << TForm1::MaxListedFiles << byEntries;
    // The 32-character run already fills the bound, so the first 5-character name passes the
    // character bound long before the entry bound is reached.
    QTest::newRow("the character bound first")
        << TNameRuns{{32, bound / 32}, {TForm1::MaxListedFiles, 5}} << 32 << byCharacters;
}

void TestListing::listing_past_its_character_bound_is_cut_and_says_so_once()
{
    QFETCH(TNameRuns, runs);
    QFETCH(int, shown);
    QFETCH(QString, notice);

    // Each name is "n", its index, then 'x' up to its run's length. For example, index 11 in a run
    // of length 5 gives "n11xx".
    QList<QByteArray> names;
    for (const auto &[count, length] : runs) {
        for (int i = 0; i < count; ++i) {
            QByteArray name = "n" + QByteArray::number(names.size());
            names << name + QByteArray(length - name.size(), 'x');
        }
    }
    QByteArray listing = "Files on memory:\n";
    for (const QByteArray &name : names)
        listing += name + " 7\n";
    // The S= line after the listing's end serves as a marker. Once the serial label shows it,
    // every line before it has been handled.
    listing += "Memory Size: 16777216\nS=listed\n";

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    // Only log lines added after this point count, so that lines from the start-up cannot match
    // the notice filter.
    const qsizetype logBefore = h.LogLines().size();
    h.Board().SendAside(listing);
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. listed"); }, 30000));
    h.Board().EndStream();
    QVERIFY(h.Settle());

    const QString first = QString::fromLatin1(names.first());
    const QString last = QString::fromLatin1(names.at(shown - 1));
    for (TCheckListBox *list : SoundLists(form)) {
        QCOMPARE(list->Count(), shown);
        QCOMPARE(list->ItemText(0), first);
        // The item keeps the whole name, while its shown text is the name as CutAsShown renders
        // it.
        QCOMPARE(list->item(0)->text(), CutAsShown(first));
        QCOMPARE(list->ItemText(shown - 1), last);
    }
    const QStringList log = h.LogSince(logBefore);
    // Only one notice is expected, however many names follow the cut.
    const QStringList notices = log.filter(QRegularExpression(QStringLiteral("^The file listing")));
    if (notice.isEmpty()) {
        QCOMPARE(notices, QStringList());
    } else {
        QCOMPARE(notices, QStringList{notice});
        // it stands right after the first name left out
        QCOMPARE(log.indexOf(notice), log.indexOf(QString::fromLatin1(names.at(shown)) + QStringLiteral(" 7")) + 1);
    }
    // the listing still ends as any other
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// The generated main runs initTestCase first, then each test; a test with a _data slot runs once
// per row.
QTEST_MAIN(TestListing)
#include "test_listing.moc"
