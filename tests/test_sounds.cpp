// Sound selection: the seven check lists filled from the board's listing,
// their marks following the board's sound lists, and the user's changes sent
// back at once.
#include <QApplication>
#include <QScrollBar>
#include <QListWidgetItem>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "accessibletext.h"
#include "formharness.h"
#include "mainwindow/entrysizes.h"
#include "stallprobe.h"

namespace {

// The seven sound-list keys, in the order the window queries them once a listing ends; each is
// also the prefix of a write "key=…" and of a query "key?", and SoundKeys.mid(1) is every list but
// chOn.
const QList<QByteArray> SoundKeys = {"sON", "sOFF", "sHUM", "sSW", "sCL", "sSMA", "sSMB"};

TCheckListBox *ListOf(TForm1 &form, const QByteArray &key)
{
    // Pairs each key with its list; a QByteArray compares equal to the const char * name by
    // content, so the loop finds the list by key text alone.
    const std::pair<const char *, TCheckListBox *> lists[] = {
        {"sON", form.chOn},     {"sOFF", form.chOff},     {"sHUM", form.chHum},     {"sSW", form.chSwing},
        {"sCL", form.chClash},  {"sSMA", form.chSmoothA}, {"sSMB", form.chSmoothB}};
    for (const auto &[name, list] : lists) {
        if (key == name)
            return list;
    }
    // Any key outside the seven gives nullptr, and every caller here dereferences the result
    // unchecked, so only those keys may be passed.
    return nullptr;
}

// A list as "[x] name" / "[ ] name", in list order.
QStringList MarkedEntries(const TCheckListBox *list)
{
    // The "[x] "/"[ ] " prefix folds each entry's check state and text into one string, so one
    // QStringList comparison checks both and a failure prints the whole list.
    QStringList entries;
    for (int i = 0; i < list->Count(); ++i)
        entries << (list->Checked(i) ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + list->ItemText(i);
    return entries;
}

// A simulated board holding the files, with every sound list empty except those given.
SimulatedBoard &BoardWith(FormHarness &h, const QList<QByteArray> &files,
                          const std::map<QByteArray, QByteArray> &sounds = {})
{
    // The files and sound lists are set before StartIdentified, so the listing and the seven
    // replies at connection come from these values.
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
    // The entry is scrolled into view first, since visualItemRect and the click below only reach a
    // row that is shown.
    list->scrollToItem(item);
    // The option carries what the list's own painting would use: the viewport's state, the entry's
    // rectangle, a check indicator with text, and the current check state. With these, the style
    // returns the check box's rectangle as the list draws it.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = item->checkState();
    option.text = item->text();
    option.widget = list;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // A real mouse click at the box's centre goes through the list's own event handling, the same
    // path a user's click takes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The user's space key on the entry made current.
void PressSpaceOn(TCheckListBox *list, int row)
{
    // Space acts on the current entry, so the row is made current before the key goes to the list.
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

void UserToggle(TCheckListBox *list, int row, bool byMouse)
{
    // The data rows pick mouse or keyboard, so both user paths must lead to the same write and
    // query.
    if (byMouse)
        ClickCheckBox(list, row);
    else
        PressSpaceOn(list, row);
}

// Brings the Sounds page to the front of a shown window, so the lists take clicks.
bool ShowSoundsPage(TForm1 &form)
{
    // The window is shown before the page is switched; qWaitForWindowExposed returns false if it
    // never gets on screen, and the caller's QVERIFY then fails instead of clicking a hidden list.
    form.show();
    form.pageControl->SetActivePage(form.TabSounds);
    return QTest::qWaitForWindowExposed(&form);
}

// True only for a write to one of the seven lists, e.g. "sSW=hum.raw"; a query such as "sSW?" has
// no "=" after the key and gives false.
bool IsSoundListWrite(const QByteArray &line)
{
    for (const QByteArray &key : SoundKeys) {
        if (line.startsWith(key + "="))
            return true;
    }
    return false;
}

// The longest the window may stall on one long reply or a long listing:
// their own work is some tens of ms, with room for a loaded machine, and far
// below the seconds that a cost growing with the list's length would take.
constexpr qint64 AllowedStallMs = 1000;

// Sends the bytes and a serial-number line behind them; true once the window
// shows that line, so all before it has been handled. The longest stall
// meanwhile goes to `stall`.
bool HandledWith(FormHarness &h, const QByteArray &bytes, const QByteArray &mark, qint64 &stall)
{
    // The probe exists from before the send until after the wait, so Longest() covers the whole
    // time the window spends on these bytes.
    StallProbe stalls;
    // The serial line comes after the bytes, so the label can only change once everything before
    // it has been read; e.g. mark "run2" is looked for as the label text "Serial No. run2".
    h.Board().SendAside(bytes + "S=" + mark + "\n");
    const QString shown = QStringLiteral("Serial No. ") + QString::fromLatin1(mark);
    // Up to 20000 ms for the label to show the mark; a false result means the bytes were not all
    // handled in that time.
    const bool handled = h.WaitFor([&] { return h.Form().labSerial->text() == shown; }, 20000);
    // The stream is ended whether or not the mark was seen, so the next send starts from a closed
    // stream.
    h.Board().EndStream();
    stall = stalls.Longest();
    return handled;
}

// A list entry as the lookup-free rules of the sound selection see it.
struct TModelEntry {
    // The text as the list shows it, with " **" already appended for a name the listing lacks.
    QString text;
    bool checked = false;
    // Set only on entries a reply appended; only such an entry, once unchecked, can be taken again
    // by a later part of the same text.
    bool fromReply = false;
};

// The sound selection's rules, entry by entry, each name looked up by a scan
// from the top: what the window's list must end up as.
void ApplyByScanning(QList<TModelEntry> &list, const QString &csv)
{
    // Names match ignoring letter case, so "ON2.RAW" and "on2.raw" are the same name.
    auto same = [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; };
    // Every mark is cleared first, so a reply replaces earlier marks rather than adding to them;
    // an empty reply leaves all unchecked.
    for (TModelEntry &entry : list)
        entry.checked = false;
    // Split on commas with no trimming; " b.raw" stays a different name from "b.raw", and an empty
    // part such as the middle of "a.raw,,b.raw" is skipped.
    for (const QString &part : csv.split(QLatin1Char(','))) {
        if (part.isEmpty())
            continue;
        qsizetype first = -1;
        // The loop stops as soon as first is set, so first is the top entry with the part's name,
        // listed or appended alike.
        for (qsizetype i = 0; i < list.size() && first < 0; ++i)
            first = same(list[i].text, part) ? i : -1;
        // The first part naming an unchecked entry just checks it; a name's second mention finds
        // that entry checked and falls through.
        if (first >= 0 && !list[first].checked) {
            list[first].checked = true;
            continue;
        }
        // A name found but already checked keeps the part's own text with no mark; a name found
        // nowhere gets " **". E.g. "hum.raw,HUM.raw" checks hum.raw, then looks for "HUM.raw".
        const QString text = first >= 0 ? part : part + QStringLiteral(" **");
        qsizetype spare = -1;
        // Only an unchecked entry a reply appended is reused, never a listed one; so a reply sent
        // twice uses the same copies again. E.g. "gone.raw" then "GONE.RAW" both end on one
        // "gone.raw **" entry.
        for (qsizetype i = 0; i < list.size() && spare < 0; ++i)
            spare = list[i].fromReply && !list[i].checked && same(list[i].text, text) ? i : -1;
        if (spare >= 0)
            list[spare].checked = true;
        else
            list.append({text, true, true});
    }
}

// The same "[x] "/"[ ] " form as for the window's list, so the model and the list compare
// directly.
QStringList MarkedEntries(const QList<TModelEntry> &list)
{
    QStringList entries;
    for (const TModelEntry &entry : list)
        entries << (entry.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + entry.text;
    return entries;
}

}  // namespace

// Each test builds its own harness and form, so no list state carries over; a slot ending in _data
// gives the rows for the slot of the same name.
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
    void a_name_reads_whole_and_goes_back_as_the_board_sent_it_data();
    void a_name_reads_whole_and_goes_back_as_the_board_sent_it();
    void replies_change_marks_without_sending();
    void refresh_lists_asks_for_the_listing_again();
    void without_link_a_change_is_only_echoed();
    void long_reply_is_handled_at_once_with_the_usual_result_data();
    void long_reply_is_handled_at_once_with_the_usual_result();
    void reply_lookup_gives_what_a_scan_gives();
    void endless_listing_stops_at_its_bound_and_says_so_once_data();
    void endless_listing_stops_at_its_bound_and_says_so_once();
    void full_list_takes_no_more_names_and_says_so_once();
    void list_full_of_characters_takes_no_more_names_and_says_so_once_data();
    void list_full_of_characters_takes_no_more_names_and_says_so_once();
    void remembered_entry_sizes_are_the_measured_ones();
};

void TestSounds::initTestCase()
{
    // Closing a shown test window must not quit the application before the later tests run.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestSounds::listing_fills_every_list_and_reply_checks_its_names()
{
    FormHarness h;
    // Three files listed; only sON's list is non-empty at connection.
    BoardWith(h, {"on1.raw", "on2.raw", "hum.raw"}, {{"sON", "on2.raw"}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();

    // chOn shows the listing in order, with the one name of its reply checked.
    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[x] on2.raw", "[ ] hum.raw"}));
    // The six other lists show the same listing with nothing checked, since their replies were
    // empty.
    for (const QByteArray &key : SoundKeys.mid(1))
        QCOMPARE(MarkedEntries(ListOf(form, key)), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw"}));

    // the seven queries went out once the listing ended, in this order
    QList<QByteArray> queries;
    // Only queries, lines starting with 's' and ending with '?', are kept; every line is also
    // checked to be no list write, since connecting must not change the board's lists.
    for (const QByteArray &line : h.Board().LineTexts()) {
        if (line.startsWith('s') && line.endsWith('?'))
            queries << line;
        QVERIFY2(!IsSoundListWrite(line), line.constData());
    }
    // One query per list, sent in SoundKeys order after the listing.
    QCOMPARE(queries, QList<QByteArray>({"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"}));
}

void TestSounds::sound_list_reply_sets_check_marks_data()
{
    QTest::addColumn<QByteArray>("key");
    // The list the board holds at connection; the reply below then replaces its marks.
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
    // The second "hum.raw" finds the listed entry checked, so a checked copy is appended at the
    // end.
    QTest::newRow("repeated name appends a checked copy")
        << QByteArray("sHUM") << QByteArray() << QByteArray("sHUM=hum.raw,hum.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] a.raw", "[ ] b.raw", "[x] hum.raw"};
    QTest::newRow("repeated name in other case keeps the part's text")
        << QByteArray("sHUM") << QByteArray() << QByteArray("sHUM=hum.raw,HUM.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] a.raw", "[ ] b.raw", "[x] HUM.raw"};
    // A name not listed is appended checked, with " **" after it.
    QTest::newRow("missing name is marked") << QByteArray("sCL") << QByteArray() << QByteArray("sCL=gone.raw")
                                            << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw",
                                                           "[ ] b.raw", "[x] gone.raw **"};
    // Listed names are checked in place, while the unlisted ones are appended in the order the
    // reply names them.
    QTest::newRow("marked entries follow the names' order")
        << QByteArray("sCL") << QByteArray() << QByteArray("sCL=zz.raw,on1.raw,yy.raw")
        << QStringList{"[x] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw",
                       "[ ] b.raw", "[x] zz.raw **",  "[x] yy.raw **"};
    // The part " b.raw" keeps its blank, so it matches nothing listed and is appended as " b.raw
    // **".
    QTest::newRow("blank after comma is kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=a.raw, b.raw")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw", "[x]  b.raw **"};
    // Only the value's two ends are trimmed, here the leading blank and the trailing " \r"; the
    // blank after the comma stays.
    QTest::newRow("ends trimmed, inner blank kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW= a.raw, b.raw \r")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw", "[x]  b.raw **"};
    // only codes 32 and below are trimmed: control codes go, a no-break space stays
    QTest::newRow("control codes trimmed")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=\x01\x1f" "a.raw\x02")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw", "[ ] b.raw"};
    // The no-break space is above code 32, so it stays part of the name, which then matches
    // nothing listed.
    QTest::newRow("no-break space kept")
        << QByteArray("sSW") << QByteArray() << QByteArray("sSW=a.raw\xa0")
        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[ ] a.raw", "[ ] b.raw",
                       QString::fromLatin1("[x] a.raw\xa0 **")};
    QTest::newRow("empty part skipped") << QByteArray("sSMA") << QByteArray() << QByteArray("sSMA=a.raw,,b.raw")
                                        << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] a.raw",
                                                       "[x] b.raw"};
    // An empty value clears every mark the board reported at connection.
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
    // The result of this wait is not checked; Settle and the comparison below decide.
    h.WaitFor([&] { return MarkedEntries(list) != atStart; });
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), entries);
    // the other lists keep the plain listing
    for (const QByteArray &other : SoundKeys) {
        // The other lists keep exactly the five listed entries, so the reply touched only its own
        // list.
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
    // The second "GONE.RAW" reuses the appended "gone.raw **" entry, matched ignoring letter case,
    // so the text stays as first shown.
    QTest::newRow("missing name in other case") << QByteArray("gone.raw") << QByteArray("GONE.RAW")
                                                << QStringList{"[ ] on1.raw", "[ ] hum.raw", "[x] gone.raw **"};
    QTest::newRow("repeated and missing mixed")
        << QByteArray("gone.raw,hum.raw,on1.raw,hum.raw") << QByteArray("gone.raw,hum.raw,on1.raw,hum.raw")
        << QStringList{"[x] on1.raw", "[x] hum.raw", "[x] gone.raw **", "[x] hum.raw"};
    // The appended copy stays but is unchecked when the name comes only once.
    QTest::newRow("copy left unchecked when no longer repeated")
        << QByteArray("hum.raw,hum.raw") << QByteArray("hum.raw") << QStringList{"[ ] on1.raw", "[x] hum.raw",
                                                                                 "[ ] hum.raw"};
    // The appended marked entry stays in the list, unchecked, once no reply names it.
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
    // With equal replies the list must match its state after the first exactly: copies are reused,
    // never appended again.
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
    // The list after the board has answered the query that follows the write.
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
    // At connection the list is on1, on2, hum, hum copy, with both hums checked; ticking on1 sends
    // the checked entries in list order, the copy's name included.
    QTest::newRow("chHum repeated name sent twice")
        << QByteArray("sHUM") << QByteArray("hum.raw,hum.raw") << 0 << true
        << QByteArray("sHUM=on1.raw,hum.raw,hum.raw")
        << QStringList{"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] hum.raw"};
    // Row 4 is "gone.raw **"; unticking it sends the two hums and leaves the marked entry
    // unchecked.
    QTest::newRow("chHum marked entry unticked") << QByteArray("sHUM") << QByteArray("hum.raw,hum.raw,gone.raw")
                                                 << 4 << false << QByteArray("sHUM=hum.raw,hum.raw")
                                                 << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw",
                                                                "[x] hum.raw", "[ ] gone.raw **"};
    QTest::newRow("chSwing tick") << QByteArray("sSW") << QByteArray() << 2 << true << QByteArray("sSW=hum.raw")
                                  << QStringList{"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw"};
    // The marked entry is checked at connection but is left out of the write, and it ends
    // unchecked.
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
    // the listing is in: the entry to toggle is there
    QVERIFY(row < list->Count());
    // The queue is empty before the toggle, so the single query seen after it comes from the
    // toggle.
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // The record is cleared so the board's lines below hold only what the toggle caused.
    h.Board().ClearRecord();
    const qsizetype logBefore = h.LogLines().size();

    UserToggle(list, row, byMouse);

    // written at once, the query waits in the queue
    QCOMPARE(h.LogLines().mid(logBefore), QStringList{QStringLiteral(">> ") + QString::fromLatin1(sent)});
    // The query asking for the list back is queued, not yet written.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QString::fromLatin1(key + "?")});
    QVERIFY(h.Settle());
    // The board receives the write, then the query, and nothing else.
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
    // At connection "gone.raw" is appended checked after the listing.
    QCOMPARE(MarkedEntries(list), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] gone.raw **"}));

    h.Board().ClearRecord();
    ClickCheckBox(list, 0);
    // unchecked by the send itself, before any answer
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
    QVERIFY(h.Settle());
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));

    // the user ticks the marked entry itself: it is unchecked again and left out
    h.Board().ClearRecord();
    // Row 3 is the marked entry; ticking it unchecks it again, and the write names only the listed
    // checked entries.
    ClickCheckBox(list, 3);
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), QList<QByteArray>({"sCL=on1.raw,hum.raw", "sCL?"}));
    QCOMPARE(MarkedEntries(list), QStringList({"[x] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[ ] gone.raw **"}));
}

void TestSounds::a_name_reads_whole_and_goes_back_as_the_board_sent_it_data()
{
    QTest::addColumn<QByteArray>("name");  // listed
    QTest::addColumn<QByteArray>("gone");  // named by the reply, not listed

    // The explicit length 10 keeps the NUL inside each name.
    QTest::newRow("a NUL inside") << QByteArray("a\0tail.raw", 10) << QByteArray("gone\0x.raw", 10);
    // The missing name plus its " **" is exactly MaxShownChars long, the same as the listed one.
    QTest::newRow("at the shown bound") << QByteArray(MaxShownChars, 'a') << QByteArray(MaxShownChars - 3, 'g');
    // Each entry here is one character past MaxShownChars: the name directly, the missing name
    // once " **" is added.
    QTest::newRow("one past the shown bound")
        << QByteArray(MaxShownChars + 1, 'a') << QByteArray(MaxShownChars - 2, 'g');
    QTest::newRow("NULs past the shown bound")
        << "a" + QByteArray(2 * MaxShownChars, '\0') + ".raw" << "g" + QByteArray(2 * MaxShownChars, '\0') + "x";
    // the reply names both on one line
    const qsizetype half = TBlockSerial::LongestLine / 2 - 8;
    QTest::newRow("half a line each") << "a" + QByteArray(half - 1, 'b') << "g" + QByteArray(half - 2, '\0') + "x";
}

void TestSounds::a_name_reads_whole_and_goes_back_as_the_board_sent_it()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, gone);
    FormHarness h;
    BoardWith(h, {name, "hum.raw"}, {{"sON", name + "," + gone}});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // every list shows the listed name and names it to a reader to its end
    for (const QByteArray &key : SoundKeys) {
        TCheckListBox *list = ListOf(form, key);
        // The list shows the text cut by CutAsShown, while a reader gets the whole text from
        // ShownFromBoard.
        QCOMPARE(list->item(0)->text(), CutAsShown(ShownFromBoard(name)));
        QCOMPARE(AccessibleItemName(list, 0), ShownFromBoard(name));
    }
    // the reply's names are matched as the board sent them; the missing one too is shown whole
    TCheckListBox *list = form.chOn;
    const QString missing = QStringLiteral(" **");
    // The names are matched and shown as the board sent them, byte for character, NULs included.
    QCOMPARE(MarkedEntries(list), (QStringList{"[x] " + QString::fromLatin1(name), "[ ] hum.raw",
                                               "[x] " + QString::fromLatin1(gone) + missing}));
    QCOMPARE(list->item(2)->text(), CutAsShown(ShownFromBoard(gone) + missing));
    QCOMPARE(AccessibleItemName(list, 2), ShownFromBoard(gone) + missing);

    QVERIFY(ShowSoundsPage(form));
    h.Board().ClearRecord();
    // Ticking hum.raw makes the window write chOn's checked entries.
    ClickCheckBox(list, 1);
    QVERIFY(h.Settle());
    // the board gets its own name back; the missing one is left out
    QCOMPARE(h.Board().LineTexts(), (QList<QByteArray>{"sON=" + name + ",hum.raw", "sON?"}));
    QCOMPARE(MarkedEntries(list), (QStringList{"[x] " + QString::fromLatin1(name), "[x] hum.raw",
                                               "[ ] " + QString::fromLatin1(gone) + missing}));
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

    // Four replies in one write; chSmoothB is the last of them.
    h.Board().Send("sON=on1.raw\nsHUM=hum.raw,hum.raw\nsCL=gone.raw\nsSMB=on2.raw\n");
    // Row 1 of chSmoothB is on2.raw, checked only once the last reply has been handled.
    QVERIFY(h.WaitFor([&] { return form.chSmoothB->Checked(1); }));
    QVERIFY(h.Settle());

    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[x] on1.raw", "[ ] on2.raw", "[ ] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chHum), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[x] hum.raw", "[x] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chClash), QStringList({"[ ] on1.raw", "[ ] on2.raw", "[ ] hum.raw", "[x] gone.raw **"}));
    // Replies from the board change marks only: nothing is written to the board, nothing is queued
    // and no ">> " line is logged.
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
    // The listing query is queued, not written at once.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QCOMPARE(h.LogLines().size(), logBefore);  // queued, not written yet
    QVERIFY(h.Settle());

    const QList<QByteArray> lines = h.Board().LineTexts();
    QVERIFY(!lines.isEmpty());
    // The fresh listing is asked for first; the seven list queries follow it in SoundKeys order.
    QCOMPARE(lines.front(), QByteArray("LIST?"));
    QCOMPARE(lines.mid(1), QList<QByteArray>({"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"}));
    // Refilled from the listing and the board's own sCL value, chClash loses the entries only the
    // reply had added.
    QCOMPARE(MarkedEntries(form.chClash), QStringList({"[ ] on1.raw", "[x] hum.raw"}));
    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[ ] hum.raw"}));
}

void TestSounds::without_link_a_change_is_only_echoed()
{
    // A window with no board has no serial port, so sending has nowhere to go.
    FormHarness h;  // no board: the window starts without a saber
    TForm1 &form = h.Start();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    form.chOn->AddItem(QStringLiteral("on1.raw"), true);
    form.chOn->AddItem(QStringLiteral("on2.raw"));
    // The hand-built listing then takes a reply: on1 is unchecked again, on2 checked, "gone.raw
    // **" appended.
    form.ApplySoundCSV(form.chOn, QStringLiteral("on2.raw,gone.raw"));
    const qsizetype logBefore = h.LogLines().size();

    // The handler is called directly, since no user input is needed; it logs the write it would
    // send but queues nothing.
    form.chOnClickCheck(form.chOn);
    QCOMPARE(h.LogLines().mid(logBefore), QStringList{QStringLiteral(">> sON=on2.raw")});
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // Without a link the marked entry is still unchecked by the send.
    QCOMPARE(MarkedEntries(form.chOn), QStringList({"[ ] on1.raw", "[x] on2.raw", "[ ] gone.raw **"}));

    // Refreshing without a link queues nothing and logs nothing; the one log line since logBefore
    // is the echo above.
    form.btnRefreshListsClick(form.btnRefreshLists);
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QCOMPARE(h.LogLines().size(), logBefore + 1);
}

void TestSounds::long_reply_is_handled_at_once_with_the_usual_result_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("added");  // what the reply adds to chOn after the listing

    // 64,004 bytes: one name 32,000 times, not listed
    QByteArray repeated = "sON=a";
    QStringList copies;
    copies << QStringLiteral("[x] a **");
    for (int i = 1; i < 32000; ++i) {
        repeated += ",a";
        copies << QStringLiteral("[x] a **");
    }
    QTest::newRow("one missing name 32,000 times") << repeated + "\n" << copies;

    // 58,894 bytes: 10,000 names, none listed, but for one in other letter case
    QByteArray many = "sON=";
    QStringList missing;
    for (int i = 0; i < 10000; ++i) {
        // Index 5000 is "ON1.RAW", which checks the listed on1.raw ignoring case, so it adds no
        // entry.
        const QByteArray name = i == 5000 ? QByteArray("ON1.RAW") : "n" + QByteArray::number(i);
        many += (i > 0 ? "," : "") + name;
        if (i != 5000)
            missing << QStringLiteral("[x] ") + QString::fromLatin1(name) + QStringLiteral(" **");
    }
    QTest::newRow("10,000 names") << many + "\n" << missing;

    // a listed name again and again: each time one more checked copy
    QByteArray listed = "sON=hum.raw";
    QStringList listedCopies;
    for (int i = 0; i < 3000; ++i) {
        listed += ",HUM.RAW,hum.raw";
        listedCopies << QStringLiteral("[x] HUM.RAW") << QStringLiteral("[x] hum.raw");
    }
    QTest::newRow("a listed name 6,001 times") << listed + "\n" << listedCopies;
}

void TestSounds::long_reply_is_handled_at_once_with_the_usual_result()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, added);

    FormHarness h;
    BoardWith(h, {"on1.raw", "hum.raw"});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    // Both listed entries start unchecked.
    QStringList expected = MarkedEntries(form.chOn);
    QCOMPARE(expected, QStringList({"[ ] on1.raw", "[ ] hum.raw"}));
    // The rows that name a listed file check it in place; the rest of the expected list is what
    // the reply appends.
    if (reply.contains("ON1.RAW"))
        expected[0] = QStringLiteral("[x] on1.raw");
    if (reply.startsWith("sON=hum.raw"))
        expected[1] = QStringLiteral("[x] hum.raw");
    expected += added;

    // the same reply three times: the first adds its entries, the others use them again
    for (int run = 1; run <= 3; ++run) {
        qint64 stall = 0;
        // Each run uses its own mark, so the label changes every time; a repeated mark would
        // already show and end the wait early.
        QVERIFY(HandledWith(h, reply, "run" + QByteArray::number(run), stall));
        QVERIFY2(stall < AllowedStallMs, qPrintable(QStringLiteral("reply %1 stalled the window %2 ms").arg(run).arg(stall)));
        QCOMPARE(MarkedEntries(form.chOn), expected);
    }
    // chOff keeps the two listed entries, since the replies went to chOn only.
    QCOMPARE(form.chOff->Count(), 2);
}

void TestSounds::reply_lookup_gives_what_a_scan_gives()
{
    FormHarness h;  // no board: the replies are applied by hand
    TForm1 &form = h.Start();
    TCheckListBox *list = form.chHum;
    // names equal but for letter case, also beyond ASCII and beyond 16 bits,
    // and names that look like a marked entry
    const QStringList names = {QStringLiteral("a"),          QStringLiteral("A"),
                               QStringLiteral("b.raw"),      QStringLiteral("B.RAW"),
                               QString::fromUtf8("é"),       QString::fromUtf8("É"),
                               QString::fromUtf8("ß"),       QStringLiteral("SS"),
                               QString::fromUtf8("ÿ"),       QString::fromUtf8("Ÿ"),
                               QString::fromUtf8("µ"),       QString::fromUtf8("Μ"),
                               QString::fromUtf8("\U00010400"), QString::fromUtf8("\U00010428"),
                               QStringLiteral("a **"),       QStringLiteral("A **"),
                               QStringLiteral(" a"),         QStringLiteral("c")};
    // A fixed seed gives the same rounds every run, so a failure repeats; the message names the
    // round, reply and text.
    QRandomGenerator random(20240521);
    auto pick = [&] { return names.at(int(random.bounded(names.size()))); };
    for (int round = 0; round < 200; ++round) {
        // Each round starts from an empty list and a fresh model.
        form.ClearSoundLists();
        QList<TModelEntry> model;
        // From 0 to 5 listed names, picked with repeats possible, so duplicate and case-twin
        // listed entries occur.
        const int listed = int(random.bounded(6));
        for (int i = 0; i < listed; ++i) {
            const QString name = pick();
            list->AddItem(name);
            model.append({name, false, false});
        }
        for (int reply = 0; reply < 6; ++reply) {
            QStringList parts;
            // From 0 to 6 parts; with 0 the reply is empty and must clear every mark.
            const int count = int(random.bounded(7));
            for (int i = 0; i < count; ++i)
                parts << (random.bounded(8) == 0 ? QString() : pick());
            const QString csv = parts.join(QLatin1Char(','));
            // Six replies in a row go to both the window and the model, each building on what the
            // previous ones left.
            form.ApplySoundCSV(list, csv);
            ApplyByScanning(model, csv);
            QVERIFY2(MarkedEntries(list) == MarkedEntries(model),
                     qPrintable(QStringLiteral("round %1, reply %2 \"%3\": %4 against %5")
                                    .arg(round)
                                    .arg(reply)
                                    .arg(csv, MarkedEntries(list).join(QLatin1Char('|')),
                                         MarkedEntries(model).join(QLatin1Char('|')))));
        }
    }
}

void TestSounds::endless_listing_stops_at_its_bound_and_says_so_once_data()
{
    QTest::addColumn<int>("offered");
    // Rows below, at and above MaxListedFiles, so the cut and its notice are seen with and without
    // overflow.
    QTest::newRow("exactly the bound") << TForm1::MaxListedFiles;
    QTest::newRow("one past the bound") << TForm1::MaxListedFiles + 1;
    QTest::newRow("three times the bound") << 3 * TForm1::MaxListedFiles;
}

void TestSounds::endless_listing_stops_at_its_bound_and_says_so_once()
{
    QFETCH(int, offered);

    FormHarness h;
    BoardWith(h, {"on1.raw"});
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    QVERIFY(ShowSoundsPage(form));
    const qsizetype logBefore = h.LogLines().size();
    h.Board().ClearRecord();

    // The listing has a header, one "name size" line per file and a closing "Memory Size:" line.
    QByteArray listing = "Files on memory:\n";
    for (int i = 1; i <= offered; ++i)
        listing += "file" + QByteArray::number(i) + ".raw 4096\n";
    listing += "Memory Size: 16777216\n";
    qint64 stall = 0;
    QVERIFY(HandledWith(h, listing, "listed", stall));
    QVERIFY2(stall < AllowedStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stall)));

    // E.g. offered = MaxListedFiles + 1 shows MaxListedFiles entries, the last being
    // "file<MaxListedFiles>.raw".
    const int shown = std::min(offered, TForm1::MaxListedFiles);
    for (const QByteArray &key : SoundKeys) {
        const TCheckListBox *list = ListOf(form, key);
        QCOMPARE(list->Count(), shown);
        QCOMPARE(list->ItemText(0), QStringLiteral("file1.raw"));
        QCOMPARE(list->ItemText(shown - 1), QStringLiteral("file%1.raw").arg(shown));
    }
    const QString notice = QStringLiteral("The file listing has more than %1 entries: the rest are not shown.")
                               .arg(TForm1::MaxListedFiles);
    const QStringList log = h.LogSince(logBefore);
    // However far the listing runs past the bound, the notice comes once, and never when it fits.
    QCOMPARE(log.count(notice), offered > TForm1::MaxListedFiles ? 1 : 0);
    // short names are far inside the bound of characters: no other cut is named
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^The file listing"))).size(),
             offered > TForm1::MaxListedFiles ? 1 : 0);
    // the notice stands after the last entry shown
    if (offered > TForm1::MaxListedFiles)
        QCOMPARE(log.indexOf(notice), log.indexOf(QStringLiteral("file%1.raw 4096").arg(shown + 1)) + 1);
    // the listing still ends as any other
    QVERIFY(h.Settle());
    QList<QByteArray> queries;
    for (const QByteArray &line : h.Board().LineTexts())
        queries << line;
    // After a cut listing the seven queries still follow, in order, with nothing else written.
    QCOMPARE(queries, QList<QByteArray>({"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"}));

    // a second listing as long is cut as the first and says so again
    const qsizetype secondBefore = h.LogLines().size();
    // The same listing again must give the same cut and its own single notice.
    QVERIFY(HandledWith(h, listing, "listed again", stall));
    for (const QByteArray &key : SoundKeys)
        QCOMPARE(ListOf(form, key)->Count(), shown);
    const QStringList second = h.LogSince(secondBefore);
    QCOMPARE(second.count(notice), offered > TForm1::MaxListedFiles ? 1 : 0);
    if (offered > TForm1::MaxListedFiles)
        QCOMPARE(second.indexOf(notice), second.indexOf(QStringLiteral("file%1.raw 4096").arg(shown + 1)) + 1);
    QVERIFY(h.Settle());

    // the next listing starts afresh
    form.btnRefreshListsClick(form.btnRefreshLists);
    // chSmoothB is the last list filled, so its single entry means the listing has been handled.
    QVERIFY(h.WaitFor([&] { return form.chSmoothB->Count() == 1; }, 5000));
    QVERIFY(h.Settle());
    for (const QByteArray &key : SoundKeys)
        QCOMPARE(Entries(ListOf(form, key)), QStringList{QStringLiteral("on1.raw")});
    // Two notices in all, one per over-long listing, and none from the short one.
    QCOMPARE(h.LogSince(logBefore).count(notice), offered > TForm1::MaxListedFiles ? 2 : 0);
}

void TestSounds::full_list_takes_no_more_names_and_says_so_once()
{
    FormHarness h;  // no board: the replies are applied by hand
    TForm1 &form = h.Start();
    // MaxListedFiles listed names fill chOn before any reply.
    for (int i = 0; i < TForm1::MaxListedFiles; ++i)
        form.chOn->AddItem(QStringLiteral("f%1").arg(i));
    const qsizetype logBefore = h.LogLines().size();
    QStringList parts;
    for (int i = 0; i < TForm1::MaxSoundEntries; ++i)
        parts << QStringLiteral("m%1").arg(i);

    // one reply fills the list to its bound, the next finds it full
    form.ApplySoundCSV(form.chOn, parts.mid(0, TForm1::MaxSoundEntries - TForm1::MaxListedFiles).join(','));
    QCOMPARE(form.chOn->Count(), TForm1::MaxSoundEntries);
    QCOMPARE(h.LogSince(logBefore), QStringList());
    // f3 is listed, so it is still checked in place, while late1 and late2 would need new entries
    // and are dropped with a notice.
    form.ApplySoundCSV(form.chOn, QStringLiteral("f3,late1,late2"));
    QVERIFY(form.chOn->Checked(3));
    // A later reply that finds the list full logs nothing more.
    form.ApplySoundCSV(form.chOn, QStringLiteral("late3"));
    QCOMPARE(form.chOn->Count(), TForm1::MaxSoundEntries);
    const QString full = QStringLiteral("chOn is full at %1 entries: names of sound lists past them are not shown.")
                             .arg(TForm1::MaxSoundEntries);
    QCOMPARE(h.LogSince(logBefore), QStringList{full});

    // names it holds are still checked, and a new listing empties it
    form.ApplySoundCSV(form.chOn, QStringLiteral("m0,f5"));
    QVERIFY(form.chOn->Checked(5));
    QVERIFY(form.chOn->Checked(TForm1::MaxListedFiles));
    // Clearing and refilling the list, then filling it again, makes the next overflow log the
    // notice again.
    form.ClearSoundLists();
    for (int i = 0; i < TForm1::MaxSoundEntries; ++i)
        form.chOn->AddItem(QStringLiteral("g%1").arg(i));
    form.ApplySoundCSV(form.chOn, QStringLiteral("late4"));
    QCOMPARE(h.LogSince(logBefore), QStringList({full, full}));
}

void TestSounds::list_full_of_characters_takes_no_more_names_and_says_so_once_data()
{
    QTest::addColumn<int>("over");  // characters the second name's entry takes past the bound

    QTest::newRow("to the bound exactly") << 0;
    QTest::newRow("one past the bound") << 1;
}

void TestSounds::list_full_of_characters_takes_no_more_names_and_says_so_once()
{
    QFETCH(int, over);

    FormHarness h;  // no board: the replies are applied by hand
    TForm1 &form = h.Start();
    // a listing at its bound of characters, in names as long as a line holds
    const int listed = 16;
    const qsizetype listedLength = TForm1::MaxListedCharacters / listed;
    for (int i = 0; i < listed; ++i)
        form.chOn->AddItem(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')).leftJustified(listedLength, u'x'));
    const qsizetype logBefore = h.LogLines().size();
    // two names no listing holds fill the room a reply may take; each entry is the name and its mark
    const qsizetype room = TForm1::MaxSoundCharacters - TForm1::MaxListedCharacters;
    const QString first = QString(room / 2 - 3, u'm');
    const QString second = QString(room - room / 2 - 3 + over, u'n');
    // The first name alone is appended; the next reply reuses that entry as a spare and appends
    // only the second.
    form.ApplySoundCSV(form.chOn, first);
    form.ApplySoundCSV(form.chOn, first + QLatin1Char(',') + second);
    const QString full = QStringLiteral("chOn is full at %1 characters: names of sound lists past them are not shown.")
                             .arg(TForm1::MaxSoundCharacters);
    // With over 0 both entries fit exactly; with over 1 the second is refused and the notice
    // logged.
    QCOMPARE(form.chOn->Count(), listed + (over > 0 ? 1 : 2));
    QCOMPARE(form.chOn->ItemText(listed), first + QStringLiteral(" **"));
    QCOMPARE(h.LogSince(logBefore), over > 0 ? QStringList{full} : QStringList());

    // the next names find it full, also one that would fit; the log says so once
    form.ApplySoundCSV(form.chOn, first + QStringLiteral(",late1,f03"));
    form.ApplySoundCSV(form.chOn, QStringLiteral("late2"));
    QCOMPARE(form.chOn->Count(), listed + (over > 0 ? 1 : 2));
    QCOMPARE(h.LogSince(logBefore), QStringList{full});
    // names it holds are still checked
    form.ApplySoundCSV(form.chOn, form.chOn->ItemText(3) + QLatin1Char(',') + first);
    QVERIFY(form.chOn->Checked(3));
    QVERIFY(form.chOn->Checked(listed));

    // a new listing empties it, and a list full again says so again
    form.ClearSoundLists();
    // One listed name already as long as MaxSoundCharacters fills the list, so "a" is refused and
    // the notice comes a second time.
    form.chOn->AddItem(QString(TForm1::MaxSoundCharacters, u'g'));
    form.ApplySoundCSV(form.chOn, QStringLiteral("a"));
    QCOMPARE(form.chOn->Count(), 1);
    QCOMPARE(h.LogSince(logBefore), QStringList({full, full}));
}

void TestSounds::remembered_entry_sizes_are_the_measured_ones()
{
    FormHarness h;  // no board: the entries are added by hand
    TForm1 &form = h.Start();
    for (const QByteArray &key : SoundKeys)
        QVERIFY(dynamic_cast<TEntrySizes *>(ListOf(form, key)->itemDelegate()));
    QVERIFY(ShowSoundsPage(form));
    // a list that measures every entry each time, beside the window's
    TCheckListBox plain(form.chOn->parentWidget());
    plain.setGeometry(form.chOn->geometry().translated(0, 120));
    plain.show();

    auto fill = [&](const QStringList &texts) {
        for (TCheckListBox *list : {form.chOn, &plain}) {
            list->ClearItems();
            for (const QString &text : texts)
                list->AddItem(text, text.size() % 2 == 1);
        }
    };
    // where the window's list differs from the plain one, or empty text
    auto differs = [&]() -> QString {
        // Pending events are handled so both lists have laid out their entries before being
        // measured.
        QCoreApplication::processEvents();
        if (form.chOn->Count() != plain.Count())
            return QStringLiteral("entry count");
        for (int i = 0; i < plain.Count(); ++i) {
            const QModelIndex ours = form.chOn->model()->index(i, 0);
            const QModelIndex theirs = plain.model()->index(i, 0);
            // Each entry's size hint and its drawn rectangle must match the plain list's.
            if (form.chOn->sizeHintForIndex(ours) != plain.sizeHintForIndex(theirs) ||
                form.chOn->visualItemRect(form.chOn->item(i)).size() != plain.visualItemRect(plain.item(i)).size())
                return QStringLiteral("entry %1").arg(i);
        }
        // The horizontal scroll range follows the widest entry, so it must match as well.
        if (form.chOn->horizontalScrollBar()->maximum() != plain.horizontalScrollBar()->maximum())
            return QStringLiteral("scroll range");
        return {};
    };
    // The texts include an empty one, a repeat and a non-ASCII one.
    const QStringList texts = {QStringLiteral("on.raw"), QStringLiteral("a much longer name of a sound file.raw"),
                               QString(), QStringLiteral("on.raw"), QString::fromUtf8("é.raw"), QStringLiteral("W")};
    fill(texts);
    QCOMPARE(differs(), QString());
    // the same texts in a larger font, then other texts
    QFont larger = form.chOn->font();
    larger.setPointSize(larger.pointSize() * 2);
    // After a font change the delegate must measure the new size, not one measured before.
    form.chOn->setFont(larger);
    plain.setFont(larger);
    QCOMPARE(differs(), QString());
    // Refilling with other texts must replace the sizes measured for the earlier ones.
    fill({QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), QStringLiteral("on.raw"), QStringLiteral("i")});
    QCOMPARE(differs(), QString());
}

// QTEST_MAIN provides main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSounds)
#include "test_sounds.moc"
