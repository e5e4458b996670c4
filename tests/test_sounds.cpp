// Sound selection: the seven check lists filled from the board's listing,
// their marks following the board's sound lists, and the user's changes sent
// back at once.
#include <QApplication>
#include <QListWidgetItem>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "formharness.h"

namespace {

const QList<QByteArray> SoundKeys = {"sON", "sOFF", "sHUM", "sSW", "sCL", "sSMA", "sSMB"};

TCheckListBox *ListOf(TForm1 &form, const QByteArray &key)
{
    const std::pair<const char *, TCheckListBox *> lists[] = {
        {"sON", form.chOn},     {"sOFF", form.chOff},     {"sHUM", form.chHum},     {"sSW", form.chSwing},
        {"sCL", form.chClash},  {"sSMA", form.chSmoothA}, {"sSMB", form.chSmoothB}};
    for (const auto &[name, list] : lists) {
        if (key == name)
            return list;
    }
    return nullptr;
}

// A list as "[x] name" / "[ ] name", in list order.
QStringList MarkedEntries(const TCheckListBox *list)
{
    QStringList entries;
    for (int i = 0; i < list->Count(); ++i)
        entries << (list->Checked(i) ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + list->ItemText(i);
    return entries;
}

// A simulated board holding the files, with every sound list empty except those given.
SimulatedBoard &BoardWith(FormHarness &h, const QList<QByteArray> &files,
                          const std::map<QByteArray, QByteArray> &sounds = {})
{
    SimulatedBoard &sim = h.Simulate();
    sim.Files = files;
    for (const QByteArray &key : SoundKeys)
        sim.Sounds[key] = sounds.count(key) ? sounds.at(key) : QByteArray();
    return sim;
}

// The user's own click on the entry's check box.
void ClickCheckBox(TCheckListBox *list, int row)
{
    QListWidgetItem *item = list->item(row);
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = item->checkState();
    option.text = item->text();
    option.widget = list;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The user's space key on the entry made current.
void PressSpaceOn(TCheckListBox *list, int row)
{
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

void UserToggle(TCheckListBox *list, int row, bool byMouse)
{
    if (byMouse)
        ClickCheckBox(list, row);
    else
        PressSpaceOn(list, row);
}

// Brings the Sounds page to the front of a shown window, so the lists take clicks.
bool ShowSoundsPage(TForm1 &form)
{
    form.show();
    form.pageControl->SetActivePage(form.TabSounds);
    return QTest::qWaitForWindowExposed(&form);
}

bool IsSoundListWrite(const QByteArray &line)
{
    for (const QByteArray &key : SoundKeys) {
        if (line.startsWith(key + "="))
            return true;
    }
    return false;
}

}  // namespace

class TestSounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void listing_fills_every_list_and_reply_checks_its_names();
    void sound_list_reply_sets_check_marks_data();
    void sound_list_reply_sets_check_marks();
    void same_reply_again_leaves_the_list_as_it_was_data();
    void same_reply_again_leaves_the_list_as_it_was();
    void name_listed_twice_keeps_the_first_reply_rule();
    void user_change_sends_checked_names_and_queues_query_data();
    void user_change_sends_checked_names_and_queues_query();
    void marked_entry_is_never_sent_back();
    void replies_change_marks_without_sending();
    void refresh_lists_asks_for_the_listing_again();
    void without_link_a_change_is_only_echoed();
};

void TestSounds::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestSounds::listing_fills_every_list_and_reply_checks_its_names()
{
    FormHarness h;
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw"}, {{"sON", "on2.raw"}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();

    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[x] on2.raw", "[ ] hum.raw"}));
    for (const QByteArray &key : SoundKeys.mid(1))
        QCOMPARE(MarkedEntries(ListOf(form, key)), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw"}));

    // the seven queries went out once the listing ended, in this order
    QList<QByteArray> queries;
    for (const QByteArray &line : h.Board().LineTexts()) {
        if (line.startsWith('s') && line.endsWith('?'))
            queries << line;
        QVERIFY2(!IsSoundListWrite(line), line.constData());
    }
    QCOMPARE(queries, QList<QByteArray>({"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"}));
}

void TestSounds::sound_list_reply_sets_check_marks_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("before");  // what the board reports at connection
    QTest::addColumn<QByteArray>("reply");   // the line the board sends afterwards
    QTest::addColumn<QStringList>("entries");

    // listing: on1.raw, on2.raw, hum.raw, a.raw, b.raw
    QTest::newRow("letter case ignored") << QByteArray("sON") << QByteArray() << QByteArray("sON=ON2.RAW")
                                         << QStringList{"[ ] on1.raw", "[x] on2.raw", "[ ] hum.raw", "[ ] a.raw",
                                                        "[ ] b.raw"};
    QTest::newRow("reply replaces earlier marks")
        << QByteArray("sOFF") << QByteArray("on1.raw,a.raw") << QByteArray("sOFF=hum.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] a.raw", "[ ] b.raw"};
    QTest::newRow("repeated name appends a checked copy")
        << QByteArray("sHUM") << QByteArray() << QByteArray("sHUM=hum.raw,hum.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] a.raw", "[ ] b.raw", "[x] hum.raw"};
    QTest::newRow("repeated name in other case keeps the part's text")
        << QByteArray("sHUM") << QByteArray() << QByteArray("sHUM=hum.raw,HUM.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] a.raw", "[ ] b.raw", "[x] HUM.raw"};
    QTest::newRow("missing name is marked") << QByteArray("sCL") << QByteArray() << QByteArray("sCL=gone.raw")
                                            << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw",
                                                           "[ ] b.raw", "[x] gone.raw **"};
    QTest::newRow("marked entries follow the names' order")
        << QByteArray("sCL") << QByteArray() << QByteArray("sCL=zz.raw,on1.raw,yy.raw")
        << QStringList{"[x] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw",
                       "[ ] b.raw", "[x] zz.raw **",  "[x] yy.raw **"};
    QTest::newRow("blank after comma is kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=a.raw, b.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw", "[x]  b.raw **"};
    QTest::newRow("ends trimmed, inner blank kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW= a.raw, b.raw \r")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw", "[x]  b.raw **"};
    // only codes 32 and below are trimmed: control codes go, a no-break space stays
    QTest::newRow("control codes trimmed")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=\x01\x1f" "a.raw\x02")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw"};
    QTest::newRow("no-break space kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=a.raw\xa0")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw", "[ ] b.raw",
                       QString::fromLatin1("[x] a.raw\xa0 **")};
    QTest::newRow("empty part skipped") << QByteArray("sSMA") << QByteArray() << QByteArray("sSMA=a.raw,,b.raw")
                                        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw",
                                                       "[x] b.raw"};
    QTest::newRow("empty list unchecks all")
        << QByteArray("sSMB") << QByteArray("on1.raw,hum.raw,b.raw") << QByteArray("sSMB=")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw", "[ ] b.raw"};
}

void TestSounds::sound_list_reply_sets_check_marks()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, entries);

    FormHarness h;
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw", "a.raw", "b.raw"}, {{key, before}});
    QVERIFY(h.StartIdentified());
    TCheckListBox *list = ListOf(h.Form(), key);
    const QStringList atStart = MarkedEntries(list);

    h.Board().Send(reply + "\n");
    h.WaitFor([&] { return MarkedEntries(list) != atStart; });
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), entries);
    // the other lists keep the plain listing
    for (const QByteArray &other : SoundKeys) {
        if (other != key)
            QCOMPARE(ListOf(h.Form(), other)->Count(), 5);
    }
}

void TestSounds::same_reply_again_leaves_the_list_as_it_was_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("entries");

    // listing: on1.raw, hum.raw; every reply goes to chHum
    QTest::newRow("repeated name") << QByteArray("hum.raw,hum.raw") << QByteArray("hum.raw,hum.raw")
                                   << QStringList{"[ ] on1.raw", "[x] hum.raw", "[x] hum.raw"};
    QTest::newRow("name three times") << QByteArray("hum.raw,hum.raw,hum.raw")
                                      << QByteArray("hum.raw,hum.raw,hum.raw")
                                      << QStringList{"[ ] on1.raw", "[x] hum.raw", "[x] hum.raw", "[x] hum.raw"};
    QTest::newRow("missing name") << QByteArray("gone.raw") << QByteArray("gone.raw")
                                  << QStringList{"[ ] on1.raw", "[ ] hum.raw", "[x] gone.raw **"};
    QTest::newRow("missing name twice") << QByteArray("gone.raw,gone.raw") << QByteArray("gone.raw,gone.raw")
                                        << QStringList{"[ ] on1.raw", "[ ] hum.raw", "[x] gone.raw **",
                                                       "[x] gone.raw **"};
    QTest::newRow("missing name in other case") << QByteArray("gone.raw") << QByteArray("GONE.RAW")
                                                << QStringList{"[ ] on1.raw", "[ ] hum.raw", "[x] gone.raw **"};
    QTest::newRow("repeated and missing mixed")
        << QByteArray("gone.raw,hum.raw,on1.raw,hum.raw") << QByteArray("gone.raw,hum.raw,on1.raw,hum.raw")
        << QStringList{"[x] on1.raw", "[x] hum.raw", "[x] gone.raw **", "[x] hum.raw"};
    QTest::newRow("copy left unchecked when no longer repeated")
        << QByteArray("hum.raw,hum.raw") << QByteArray("hum.raw") << QStringList{"[ ] on1.raw", "[x] hum.raw",
                                                                                 "[ ] hum.raw"};
    QTest::newRow("marked entry left unchecked when no longer named")
        << QByteArray("gone.raw") << QByteArray("on1.raw") << QStringList{"[x] on1.raw", "[ ] hum.raw",
                                                                          "[ ] gone.raw **"};
}

void TestSounds::same_reply_again_leaves_the_list_as_it_was()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, entries);

    FormHarness h;
    BoardWith(h, {"on1.raw", "hum.raw"}, {{"sHUM", first}});
    QVERIFY(h.StartIdentified());
    TCheckListBox *list = h.Form().chHum;
    const QStringList afterFirst = MarkedEntries(list);

    h.Board().Send("sHUM=" + second + "\n");
    QVERIFY(h.Settle());
    if (first == second)
        QCOMPARE(MarkedEntries(list), afterFirst);
    QCOMPARE(MarkedEntries(list), entries);

    // and a third time, by the board's answer to a query
    h.Board().Send("sHUM=" + second + "\n");
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), entries);
}

void TestSounds::name_listed_twice_keeps_the_first_reply_rule()
{
    // A second listed entry is not a reply's copy: a repeated name still
    // appends its own entry, and only that one is used again later.
    FormHarness h;
    BoardWith(h, {"x.raw", "x.raw"}, {{"sHUM", "x.raw,x.raw"}});
    QVERIFY(h.StartIdentified());
    TCheckListBox *list = h.Form().chHum;
    const QStringList expected{"[x] x.raw", "[ ] x.raw", "[x] x.raw"};
    QCOMPARE(MarkedEntries(list), expected);

    h.Board().Send("sHUM=x.raw,x.raw\n");
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), expected);
}

void TestSounds::user_change_sends_checked_names_and_queues_query_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("entries");  // once the board's answer is in

    // listing: on1.raw, on2.raw, hum.raw
    QTest::newRow("chOn tick by mouse, list order") << QByteArray("sON") << QByteArray("hum.raw") << 0 << true
                                                    << QByteArray("sON=on1.raw,hum.raw")
                                                    << QStringList{"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw"};
    QTest::newRow("chOn tick by space, list order") << QByteArray("sON") << QByteArray("hum.raw") << 1 << false
                                                    << QByteArray("sON=on2.raw,hum.raw")
                                                    << QStringList{"[ ] on1.raw", "[x] on2.raw", "[x] hum.raw"};
    QTest::newRow("chOff last untick sends empty list")
        << QByteArray("sOFF") << QByteArray("on2.raw") << 1 << true << QByteArray("sOFF=")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw"};
    QTest::newRow("chOff last untick by space")
        << QByteArray("sOFF") << QByteArray("on2.raw") << 1 << false << QByteArray("sOFF=")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw"};
    QTest::newRow("chHum repeated name sent twice")
        << QByteArray("sHUM") << QByteArray("hum.raw,hum.raw") << 0 << true
        << QByteArray("sHUM=on1.raw,hum.raw,hum.raw")
        << QStringList{"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] hum.raw"};
    QTest::newRow("chHum marked entry unticked") << QByteArray("sHUM") << QByteArray("hum.raw,hum.raw,gone.raw")
                                                 << 4 << false << QByteArray("sHUM=hum.raw,hum.raw")
                                                 << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw",
                                                                "[x] hum.raw", "[ ] gone.raw **"};
    QTest::newRow("chSwing tick") << QByteArray("sSW") << QByteArray() << 2 << true << QByteArray("sSW=hum.raw")
                                  << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw"};
    QTest::newRow("chClash marked entry left out")
        << QByteArray("sCL") << QByteArray("gone.raw") << 0 << true << QByteArray("sCL=on1.raw")
        << QStringList{"[x] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] gone.raw **"};
    QTest::newRow("chSmoothA tick between two") << QByteArray("sSMA") << QByteArray("on1.raw,hum.raw") << 1 << false
                                                << QByteArray("sSMA=on1.raw,on2.raw,hum.raw")
                                                << QStringList{"[x] on1.raw", "[x] on2.raw", "[x] hum.raw"};
    QTest::newRow("chSmoothB untick") << QByteArray("sSMB") << QByteArray("on1.raw,on2.raw") << 0 << true
                                      << QByteArray("sSMB=on2.raw")
                                      << QStringList{"[ ] on1.raw", "[x] on2.raw", "[ ] hum.raw"};
}

void TestSounds::user_change_sends_checked_names_and_queues_query()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, before);
    QFETCH(int, row);
    QFETCH(bool, byMouse);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, entries);

    FormHarness h;
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw"}, {{key, before}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    TCheckListBox *list = ListOf(form, key);
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    h.Board().ClearRecord();
    const qsizetype logBefore = h.LogLines().size();

    UserToggle(list, row, byMouse);

    // written at once, the query waits in the queue
    QCOMPARE(h.LogLines().mid(logBefore), QStringList{QStringLiteral(">> ") + QString::fromLatin1(sent)});
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QString::fromLatin1(key + "?")});
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), QList<QByteArray>({sent, key + "?"}));
    QCOMPARE(MarkedEntries(list), entries);
}

void TestSounds::marked_entry_is_never_sent_back()
{
    FormHarness h;
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw"}, {{"sCL", "gone.raw,hum.raw"}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    TCheckListBox *list = form.chClash;
    QCOMPARE(MarkedEntries(list), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] gone.raw **"}));

    h.Board().ClearRecord();
    ClickCheckBox(list, 0);
    // unchecked by the send itself, before any answer
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));

    // the user ticks the marked entry itself: it is unchecked again and left out
    h.Board().ClearRecord();
    ClickCheckBox(list, 3);
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), QList<QByteArray>({"sCL=on1.raw,hum.raw", "sCL?"}));
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
}

void TestSounds::replies_change_marks_without_sending()
{
    FormHarness h;
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw"});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    h.Board().ClearRecord();
    const qsizetype logBefore = h.LogLines().size();

    h.Board().Send("sON=on1.raw\nsHUM=hum.raw,hum.raw\nsCL=gone.raw\nsSMB=on2.raw\n");
    QVERIFY(h.WaitFor([&] { return form.chSmoothB->Checked(1); }));
    QVERIFY(h.Settle());

    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[x] on1.raw", "[ ] on2.raw", "[ ] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chHum), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chClash), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] gone.raw **"}));
    QVERIFY(h.Board().LineTexts().isEmpty());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    for (const QString &line : h.LogLines().mid(logBefore))
        QVERIFY2(!line.startsWith(QLatin1String(">> ")), qPrintable(line));
}

void TestSounds::refresh_lists_asks_for_the_listing_again()
{
    FormHarness h;
    BoardWith(h, {"on1.raw", "hum.raw"}, {{"sCL", "hum.raw"}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    // entries that only a reply added, gone once the lists are filled anew
    h.Board().Send("sCL=gone.raw,on1.raw,on1.raw\n");
    QVERIFY(h.WaitFor([&] { return form.chClash->Count() == 4; }));
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    const qsizetype logBefore = h.LogLines().size();

    QTest::mouseClick(form.btnRefreshLists, Qt::LeftButton);
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QCOMPARE(h.LogLines().size(), logBefore);  // queued, not written yet
    QVERIFY(h.Settle());

    const QList<QByteArray> lines = h.Board().LineTexts();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.front(), QByteArray("LIST?"));
    QCOMPARE(lines.mid(1), QList<QByteArray>({"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"}));
    QCOMPARE(MarkedEntries(form.chClash), QStringList({"[ ] on1.raw", "[x] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[ ] hum.raw"}));
}

void TestSounds::without_link_a_change_is_only_echoed()
{
    FormHarness h;  // no board: the window starts without a saber
    TForm1 &form = h.Start();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    form.chOn->AddItem(QStringLiteral("on1.raw"), true);
    form.chOn->AddItem(QStringLiteral("on2.raw"));
    form.ApplySoundCSV(form.chOn, QStringLiteral("on2.raw,gone.raw"));
    const qsizetype logBefore = h.LogLines().size();

    form.chOnClickCheck(form.chOn);
    QCOMPARE(h.LogLines().mid(logBefore), QStringList{QStringLiteral(">> sON=on2.raw")});
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[x] on2.raw", "[ ] gone.raw **"}));

    form.btnRefreshListsClick(form.btnRefreshLists);
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QCOMPARE(h.LogLines().size(), logBefore + 1);
}

QTEST_MAIN(TestSounds)
#include "test_sounds.moc"
