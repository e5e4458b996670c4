// The board's file listing: the seven sound lists filled from it, each
// entry's name, and where the listing begins and ends.
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "dispatchrig.h"

namespace {

const QList<QByteArray> SoundQueries = {"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"};

QList<TCheckListBox *> SoundLists(TForm1 &form)
{
    return {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA, form.chSmoothB};
}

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
};

void TestListing::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestListing::file_listing_fills_all_sound_lists()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    for (TCheckListBox *list : SoundLists(form))
        list->AddItem(QStringLiteral("stale.raw"), true);

    QVERIFY(SendAndSettle(h, "Files on memory:\non.raw 1234\nmy sound.raw 5678\nconfig.ini 12\n"
                             "Serial Flash Chip TESTFLASH16\n"));

    for (TCheckListBox *list : SoundLists(form)) {
        QCOMPARE(Entries(list), (QStringList{"on.raw", "my sound.raw"}));
        QVERIFY(!AnyChecked(list));
    }
    QVERIFY(!FormProbe::ListingFiles(form));
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

void TestListing::listing_line_gives_entry_name_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("ending");

    QTest::newRow("simple") << QByteArray("on.raw 1234") << "on.raw" << QByteArray("Memory Size: 1");
    QTest::newRow("blank inside the name") << QByteArray("my sound.raw 5678") << "my sound.raw"
                                           << QByteArray("JEDEC ID: 000000");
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
    QVERIFY(!AnyStartsWith(h.LogLines(), QStringLiteral("switching to live bank")));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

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

QTEST_MAIN(TestListing)
#include "test_listing.moc"
