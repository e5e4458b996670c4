// The debug log as a user and a screen reader meet it: what its view reads
// out, what a selection copies, how it scrolls and takes the keys, and the
// store's bounds under it.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "accessibletext.h"
#include "formharness.h"

namespace {

const QChar Ellipsis(0x2026);
const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the basic plane: a surrogate pair

// A line as the view should show it, for lines without line-end characters.
QString AsShown(const QString &line) { return line.size() > TMemo::ShownChars ? line.left(TMemo::ShownChars) + Ellipsis : line; }

QString AsShown(const QStringList &lines)
{
    QStringList shown;
    for (const QString &line : lines)
        shown << AsShown(line);
    return shown.join(QLatin1Char('\n'));
}

// The log shown in a window on the screen.
TForm1 &ShownLog(FormHarness &h)
{
    TForm1 &form = h.Start();
    form.Memo1->Clear();
    form.miDebug->trigger();
    form.show();
    form.activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(&form)); }();
    return form;
}

QTextCursor CursorAt(TMemo &log, int entry, int column)
{
    log.Flush();
    QTextCursor cursor(log.document()->findBlockByNumber(entry));
    cursor.setPosition(cursor.position() + column);
    return cursor;
}

// The shown log holding these lines, in view.
TMemo &ShownLog(FormHarness &h, const QStringList &lines)
{
    TMemo &log = *ShownLog(h).Memo1;
    for (const QString &line : lines)
        log.AppendLine(line);
    log.Flush();
    return log;
}

// Where the character at column of the log's entry stands in the viewport.
QPoint At(TMemo &log, int entry, int column) { return log.cursorRect(CursorAt(log, entry, column)).center(); }

// Scrolls the character into sight.
void Reveal(TMemo &log, int entry, int column)
{
    log.setTextCursor(CursorAt(log, entry, column));
    log.ensureCursorVisible();
}

void Drag(TMemo &log, QPoint from, QPoint to)
{
    QTest::mousePress(log.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(log.viewport(), to);
    QTest::mouseRelease(log.viewport(), Qt::LeftButton, {}, to);
}

// A line numbered i, size characters long, fill after its number, as the bound tests append them.
QString Numbered(qsizetype i, qsizetype size, QChar fill = QLatin1Char('x'))
{
    QString line = QStringLiteral("%1:").arg(i, 7, 10, QLatin1Char('0'));
    line += QString(std::max<qsizetype>(size - line.size(), 0), fill);
    return line;
}

// Appends count lines numbered from first, as Numbered gives them, without
// running the event loop: the view takes them at the next pass or Flush. The
// bound tests use a log of their own, without a window: its bounds need none.
void Fill(TMemo &log, qsizetype first, qsizetype count, qsizetype size, QChar fill = QLatin1Char('x'))
{
    QString line = Numbered(first, size, fill);
    for (qsizetype i = first; i < first + count; ++i) {
        // the number written in place: the log keeps a copy of its own
        const QString number = QStringLiteral("%1:").arg(i, 7, 10, QLatin1Char('0'));
        std::copy(number.cbegin(), number.cend(), line.begin());
        log.AppendLine(line);
    }
}

// The units the view may hold, and how many lines cut at the shown length fit in them.
constexpr qint64 ShownRoom = TMemo::MaxShownBytes / 2;
constexpr qsizetype CutLinesThatFit = ShownRoom / (TMemo::ShownChars + 2);

// How many lines of this size one store block holds: it closes at its line or byte count.
qsizetype LinesPerBlock(qsizetype bytes)
{
    return std::min(TLogLines::BlockLines, (TLogLines::BlockBytes + bytes - 1) / bytes);
}

// A line of 1 MiB as kept (UTF-16): one store block each, 64 of them reach the byte bound.
constexpr qsizetype MiBLineChars = 512 * 1024;
const QChar Zhe(0x0436);

// The view holds each kept line as shown, one block each, the notice first where lines went.
bool ViewInStep(TMemo &log)
{
    log.Flush();
    const QTextDocument *doc = log.document();
    const bool empty = log.LineCount() == 0;
    if (empty ? !doc->isEmpty() : doc->blockCount() != log.LineCount()) {
        qWarning("the view holds %d blocks for %lld lines", doc->blockCount(), static_cast<long long>(log.LineCount()));
        return false;
    }
    for (qsizetype i = 0; i < log.LineCount(); ++i) {
        if (doc->findBlockByNumber(static_cast<int>(i)).text() != AsShown(log.Line(i))) {
            qWarning("the view's block %lld differs from its line", static_cast<long long>(i));
            return false;
        }
    }
    return true;
}

// The same for a log of numbered lines from first on, each read no further than it is shown.
bool ViewShowsNumbered(TMemo &log, bool notice, qsizetype first, qsizetype size, QChar fill)
{
    log.Flush();
    const QTextDocument *doc = log.document();
    const int head = notice ? 1 : 0;
    if (doc->blockCount() != log.LineCount() || (notice && doc->firstBlock().text() != TMemo::TrimmedNotice)) {
        qWarning("the view holds %d blocks for %lld lines, first %s", doc->blockCount(),
                 static_cast<long long>(log.LineCount()), qPrintable(doc->firstBlock().text().left(20)));
        return false;
    }
    for (int i = head; i < doc->blockCount(); ++i) {
        const QString line = Numbered(first + i - head, std::min(size, TMemo::ShownChars + 1), fill);
        if (doc->findBlockByNumber(i).text() != AsShown(line)) {
            qWarning("the view's block %d is not line %lld", i, static_cast<long long>(first + i - head));
            return false;
        }
    }
    return true;
}

}  // namespace

class TestDebugLog : public QObject {
    Q_OBJECT

private slots:
    void log_reads_out_as_read_only_text_data();
    void log_reads_out_as_read_only_text();
    void a_line_is_cut_only_past_the_shown_length_data();
    void a_line_is_cut_only_past_the_shown_length();
    void past_the_byte_bound_the_log_keeps_what_fits_data();
    void past_the_byte_bound_the_log_keeps_what_fits();
    void a_mouse_selection_copies_exactly_its_characters_data();
    void a_mouse_selection_copies_exactly_its_characters();
    void a_reader_reads_a_line_to_its_end_whatever_it_holds_data();
    void a_reader_reads_a_line_to_its_end_whatever_it_holds();
    void an_lf_in_an_entry_breaks_its_row_and_copies_as_lf_data();
    void an_lf_in_an_entry_breaks_its_row_and_copies_as_lf();
    void a_tall_line_scrolls_by_rows_to_its_middle();
    void a_reader_scrolled_up_keeps_the_same_lines_when_the_oldest_go();
    void tab_reaches_the_log_and_leaves_it();
    void menu_shortcuts_keep_their_commands_in_the_log();
    void keys_select_and_ctrl_insert_copies();
    void context_menu_offers_copy_and_select_all();
    // each bound met on both sides, each reset on a second round, lines past the cut
    void the_line_bound_trims_only_past_it_data();
    void the_line_bound_trims_only_past_it();
    void the_view_bound_trims_at_the_exact_line_count_data();
    void the_view_bound_trims_at_the_exact_line_count();
    void a_selection_up_to_the_ellipsis_copies_what_it_shows_data();
    void a_selection_up_to_the_ellipsis_copies_what_it_shows();
    void clear_after_a_flood_leaves_the_next_lines_the_whole_room_data();
    void clear_after_a_flood_leaves_the_next_lines_the_whole_room();
    void lines_reach_the_view_once_per_pass_data();
    void lines_reach_the_view_once_per_pass();
    void every_trim_keeps_the_notice_first_in_the_view_data();
    void every_trim_keeps_the_notice_first_in_the_view();
    void a_replaced_line_counts_its_new_size_in_the_bounds_data();
    void a_replaced_line_counts_its_new_size_in_the_bounds();
};

void TestDebugLog::log_reads_out_as_read_only_text_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("lines appended") << "append";
    QTest::newRow("a line past the shown length") << "long";
    QTest::newRow("after a trim") << "trim";
    QTest::newRow("after Clear") << "clear";
    QTest::newRow("a progress line replaced") << "progress";
}

void TestDebugLog::log_reads_out_as_read_only_text()
{
    QFETCH(QString, change);
    FormHarness h;
    TForm1 &form = ShownLog(h);
    TMemo &log = *form.Memo1;
    const QStringList mixed{QStringLiteral("Port Open"), QStringLiteral("caf\u00E9 \u00A0\u00FF"),
                            QStringLiteral("\u0436\u0443\u043A \u0448\u0443\u043C"), QStringLiteral("smile ") + Smile,
                            QString(), QStringLiteral("tab\there")};
    if (change == QLatin1String("long")) {
        log.AppendLine(QStringLiteral("before"));
        log.AppendLine(QString(5000, QLatin1Char('x')) + Smile);
    } else if (change == QLatin1String("trim")) {
        // lines just short of the cut, past what the view may hold
        const QString full(TMemo::ShownChars, QLatin1Char('b'));
        for (qint64 i = 0; i * (TMemo::ShownChars + 2) * 2 <= TMemo::MaxShownBytes + 300 * TMemo::ShownChars; ++i)
            log.AppendLine(full);
        QCOMPARE(log.Line(0), TMemo::TrimmedNotice);
    } else if (change == QLatin1String("clear")) {
        for (int i = 0; i < 50; ++i)
            log.AppendLine(QStringLiteral("gone %1").arg(i));
        QTRY_VERIFY(!AccessibleText(&log).isEmpty());
        log.Clear();
        QCOMPARE(AccessibleText(&log), QString());
        // the view's own bounds outlive a Clear
        QCOMPARE(log.maximumBlockCount(), int(TMemo::MaxLines));
        QVERIFY(!log.document()->isUndoRedoEnabled());
    }
    for (const QString &line : mixed)
        log.AppendLine(line);
    if (change == QLatin1String("progress")) {
        log.AppendLine(QStringLiteral("Sending: 0%"));
        QTRY_VERIFY(AccessibleText(&log).endsWith(QStringLiteral("Sending: 0%")));
        log.SetLine(log.LineCount() - 1, QStringLiteral("Sending: 50% \u0436 ") + Smile);
    }

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&log);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::EditableText);
    QVERIFY(face->state().readOnly);
    QVERIFY(face->state().multiLine);
    QVERIFY(face->state().focusable);
    QTRY_COMPARE(AccessibleText(&log), AsShown(log.Lines()));
    if (change != QLatin1String("long")) {
        // where no line passes the cut, a screen reader reads what Copy Debug Log copies
        form.miCopyDebug->trigger();
        QCOMPARE(AccessibleText(&log), QGuiApplication::clipboard()->text());
    }
    QCOMPARE(face->textInterface()->characterCount(), AccessibleText(&log).size());
}

void TestDebugLog::a_line_is_cut_only_past_the_shown_length_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    const QString full(TMemo::ShownChars, QLatin1Char('a'));
    QTest::newRow("one short of the length") << full.left(TMemo::ShownChars - 1) << full.left(TMemo::ShownChars - 1);
    QTest::newRow("exactly the length") << full << full;
    QTest::newRow("one past the length") << full + QLatin1Char('z') << full + Ellipsis;
    QTest::newRow("exactly the length, ending in a pair") << full.left(TMemo::ShownChars - 2) + Smile
                                                           << full.left(TMemo::ShownChars - 2) + Smile;
    // the pair is not split: the cut comes before it
    QTest::newRow("a pair across the cut") << full.left(TMemo::ShownChars - 1) + Smile
                                           << full.left(TMemo::ShownChars - 1) + Ellipsis;
    QTest::newRow("a CR kept, shown as a mark") << QStringLiteral("OK\r") << QStringLiteral("OK\u240D");
    // Latin-1 lines are kept a byte a character: the first character past it must not be
    const QString sending = QStringLiteral("Sending: /home/%1dams/Tone.raw to saber");
    QTest::newRow("the last Latin-1 character") << sending.arg(QChar(0x00FF)) << sending.arg(QChar(0x00FF));
    QTest::newRow("the first character past Latin-1") << sending.arg(QChar(0x0100)) << sending.arg(QChar(0x0100));
}

void TestDebugLog::a_line_is_cut_only_past_the_shown_length()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    FormHarness h;
    TMemo &log = ShownLog(h, {QStringLiteral("before"), line, QStringLiteral("after")});
    TForm1 &form = h.Form();
    QCOMPARE(log.ShownText(1), shown);
    QTRY_COMPARE(AccessibleText(&log), QStringLiteral("before\n") + shown + QStringLiteral("\nafter"));
    // the whole entry selected copies the line as kept
    QTextCursor whole(log.document()->findBlockByNumber(1));
    whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    log.setTextCursor(whole);
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
    form.miCopyDebug->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before\n") + line + QStringLiteral("\nafter"));
}

void TestDebugLog::past_the_byte_bound_the_log_keeps_what_fits_data()
{
    QTest::addColumn<QString>("line");  // each about 1 MiB as kept
    QTest::newRow("Latin-1") << QString(1024 * 1024, QLatin1Char('x'));
    QTest::newRow("UTF-16") << QString(512 * 1024, QChar(0x0436));
}

void TestDebugLog::past_the_byte_bound_the_log_keeps_what_fits()
{
    QFETCH(QString, line);
    FormHarness h;
    TForm1 &form = h.Start();
    TMemo &log = *form.Memo1;
    log.Clear();
    const int total = 200;
    for (int i = 0; i < total; ++i)
        log.AppendLine(line + QString::number(i));
    // one line a block: the oldest go one by one, and the newest stay up to the bound
    const qsizetype kept = log.LineCount() - 1;
    QCOMPARE(log.Line(0), TMemo::TrimmedNotice);
    QVERIFY2(kept >= TMemo::MaxBytes / (1024 * 1024) - 1, qPrintable(QStringLiteral("kept %1 lines").arg(kept)));
    QVERIFY2(kept <= TMemo::MaxBytes / (1024 * 1024), qPrintable(QStringLiteral("kept %1 lines").arg(kept)));
    for (qsizetype i = 1; i <= kept; ++i)
        QVERIFY(log.Line(i) == line + QString::number(total - kept - 1 + i));
}

void TestDebugLog::a_mouse_selection_copies_exactly_its_characters_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("fromEntry");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toEntry");
    QTest::addColumn<int>("toColumn");  // -1: the entry's end, past its ellipsis
    QTest::addColumn<QString>("copied");
    const QStringList serial{QStringLiteral("Build: 2.1"), QStringLiteral("Serial No. 424242 ok")};
    QTest::newRow("a value from the middle of a line") << serial << 1 << 11 << 1 << 17 << QStringLiteral("424242");
    QTest::newRow("Latin-1, Cyrillic and a pair") << QStringList{QStringLiteral("x caf\u00E9 \u0436\u0443\u043A ") + Smile + QStringLiteral(" y")}
                                                  << 0 << 2 << 0 << 13 << QStringLiteral("caf\u00E9 \u0436\u0443\u043A ") + Smile;
    QTest::newRow("across a kept CR") << QStringList{QStringLiteral("reply\r"), QStringLiteral("serial")} << 0 << 2 << 1 << 3
                                      << QStringLiteral("ply\r\nser");
    const QString longLine = QString(TMemo::ShownChars - 10, QLatin1Char('a')) + QString(100, QLatin1Char('b'));
    QTest::newRow("through the ellipsis: the rest of the line") << QStringList{longLine} << 0 << TMemo::ShownChars - 12 << 0 << -1
                                                                << longLine.mid(TMemo::ShownChars - 12);
}

void TestDebugLog::a_mouse_selection_copies_exactly_its_characters()
{
    QFETCH(QStringList, lines);
    QFETCH(int, fromEntry);
    QFETCH(int, fromColumn);
    QFETCH(int, toEntry);
    QFETCH(int, toColumn);
    QFETCH(QString, copied);
    FormHarness h;
    TMemo &log = ShownLog(h, lines);
    if (toColumn < 0)
        toColumn = log.document()->findBlockByNumber(toEntry).length() - 1;
    Reveal(log, toEntry, toColumn);
    const QPoint from = At(log, fromEntry, fromColumn);
    const QPoint to = At(log, toEntry, toColumn);
    QVERIFY(log.viewport()->rect().contains(from));
    Drag(log, from, to);
    QVERIFY(log.textCursor().hasSelection());
    QGuiApplication::clipboard()->clear();
    log.setFocus();
    QTest::keyClick(&log, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

// Characters that Qt's text view or the accessibility bus would take as an
// end or a bound of their own show as visible stand-ins, one for one.
void TestDebugLog::a_reader_reads_a_line_to_its_end_whatever_it_holds_data()
{
    QTest::addColumn<QString>("line");   // as the board sent it
    QTest::addColumn<QString>("shown");  // as the view shows and a reader reads it
    const QChar replacement = QChar::ReplacementCharacter;
    auto around = [](QChar c) { return QStringLiteral("Serial No. ") + c + QStringLiteral("424242 ok"); };
    QTest::newRow("a NUL") << around(QChar(0x0000)) << around(QChar(0x2400));
    QTest::newRow("a paragraph separator") << around(QChar::ParagraphSeparator) << around(replacement);
    QTest::newRow("a frame's start") << around(QChar(0xFDD0)) << around(replacement);
    QTest::newRow("a frame's end") << around(QChar(0xFDD1)) << around(replacement);
    QTest::newRow("an object replacement") << around(QChar::ObjectReplacementCharacter) << around(replacement);
    QTest::newRow("a lone CR") << around(QLatin1Char('\r')) << around(QChar(0x240D));
    QString all = QStringLiteral("a");
    QString allShown = all;
    const std::pair<char16_t, char16_t> marks[] = {{0x0000, 0x2400}, {0x2029, 0xFFFD}, {0xFDD0, 0xFFFD},
                                                   {0xFDD1, 0xFFFD}, {0xFFFC, 0xFFFD}, {u'\r', 0x240D}};
    for (const auto &[kept, mark] : marks) {
        all += QChar(kept) + QStringLiteral("b");
        allShown += QChar(mark) + QStringLiteral("b");
    }
    QTest::newRow("all of them") << all << allShown;
}

void TestDebugLog::a_reader_reads_a_line_to_its_end_whatever_it_holds()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    FormHarness h;
    TMemo &log = ShownLog(h, {QStringLiteral("before"), line, QStringLiteral("after")});
    TForm1 &form = h.Form();
    // whole: the stand-ins where the characters were, the text after them and the next line read too
    const QString read = QStringLiteral("before\n") + shown + QStringLiteral("\nafter");
    QTRY_COMPARE(AccessibleText(&log), read);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&log);
    QCOMPARE(face->textInterface()->characterCount(), read.size());
    QCOMPARE(log.ShownText(1), shown);
    // one entry, one block
    QCOMPARE(log.document()->blockCount(), 3);
    QCOMPARE(log.ShownRows(1), 1);
    // the copies give the characters as kept
    QCOMPARE(log.Line(1), line);
    form.miCopyDebug->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before\n") + line + QStringLiteral("\nafter"));
    QTextCursor whole(log.document()->findBlockByNumber(1));
    whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    log.setTextCursor(whole);
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
    // a selection from the first stand-in on, into the next line
    const qsizetype first = std::find_if(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() >= 0x2400; }) -
                            shown.cbegin();
    QTextCursor part = CursorAt(log, 1, int(first));
    part.setPosition(CursorAt(log, 2, 2).position(), QTextCursor::KeepAnchor);
    log.setTextCursor(part);
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), line.mid(first) + QStringLiteral("\naf"));
}

void TestDebugLog::an_lf_in_an_entry_breaks_its_row_and_copies_as_lf_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("rows");
    const QChar row = QChar::LineSeparator;
    // the write request's echo carries the line break it is sent with
    QTest::newRow("the write request's echo") << QStringLiteral(">> WR=Tone.RAW,10000\n")
                                              << QStringLiteral(">> WR=Tone.RAW,10000") + row << 2;
    QTest::newRow("an LF inside") << QStringLiteral("first\nsecond")
                                  << QStringLiteral("first") + row + QStringLiteral("second") << 2;
    QTest::newRow("CR LF") << QStringLiteral("OK\r\nnext")
                           << QStringLiteral("OK\u240D") + row + QStringLiteral("next") << 2;
    QTest::newRow("three LFs") << QStringLiteral("\n\n\n") << QString(3, row) << 4;
}

void TestDebugLog::an_lf_in_an_entry_breaks_its_row_and_copies_as_lf()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(int, rows);
    FormHarness h;
    TMemo &log = ShownLog(h, {QStringLiteral("before"), line, QStringLiteral("after")});
    TForm1 &form = h.Form();
    QCOMPARE(log.ShownText(1), shown);
    QTRY_COMPARE(AccessibleText(&log), QStringLiteral("before\n") + shown + QStringLiteral("\nafter"));
    // one entry stays one block, broken into rows
    QCOMPARE(log.document()->blockCount(), 3);
    QCOMPARE(log.LineCount(), 3);
    QCOMPARE(log.ShownRows(1), rows);
    QCOMPARE(log.ShownRows(2), 1);
    // copied, the entry keeps its LF
    form.miCopyDebug->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before\n") + line + QStringLiteral("\nafter"));
    QTextCursor whole(log.document()->findBlockByNumber(1));
    whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    log.setTextCursor(whole);
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), line);

    // many such entries: the view still follows the end, its last row in sight
    for (int i = 0; i < 200; ++i)
        log.AppendLine(line + QString::number(i));
    log.Flush();
    QVERIFY(log.AtEnd());
    QScrollBar *bar = log.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    const QPoint bottom(log.fontMetrics().averageCharWidth(), log.viewport()->height() - 2);
    QCOMPARE(log.cursorForPosition(bottom).blockNumber(), log.document()->blockCount() - 1);
}

void TestDebugLog::a_tall_line_scrolls_by_rows_to_its_middle()
{
    FormHarness h;
    TForm1 &form = ShownLog(h);
    TMemo &log = *form.Memo1;
    QString tall;
    for (int i = 0; tall.size() < TMemo::ShownChars; ++i)
        tall += QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0'));
    log.AppendLine(QStringLiteral("first"));
    log.AppendLine(tall);
    for (int i = 0; i < 5; ++i)
        log.AppendLine(QStringLiteral("after %1").arg(i));
    const int rows = log.ShownRows(1);
    const int viewRows = log.viewport()->height() / log.fontMetrics().lineSpacing();
    QVERIFY2(rows > 3 * viewRows, qPrintable(QStringLiteral("%1 rows, %2 in view").arg(rows).arg(viewRows)));

    // the scroll bar counts rows: its middle value puts the tall line's middle at the top
    QScrollBar *bar = log.verticalScrollBar();
    const int firstRow = log.document()->findBlockByNumber(1).firstLineNumber();
    bar->setValue(firstRow + rows / 2);
    QVERIFY(!log.AtEnd());
    const QTextCursor top = log.cursorForPosition(QPoint(log.fontMetrics().averageCharWidth(), 2));
    QCOMPARE(top.blockNumber(), 1);
    const int middle = top.positionInBlock();
    QVERIFY2(middle > TMemo::ShownChars / 3 && middle < 2 * TMemo::ShownChars / 3, qPrintable(QString::number(middle)));
    // one step moves one row
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QTextCursor next = log.cursorForPosition(QPoint(log.fontMetrics().averageCharWidth(), 2));
    QCOMPARE(next.blockNumber(), 1);
    QVERIFY(next.positionInBlock() > middle);
    QVERIFY(next.positionInBlock() - middle < 2 * log.viewport()->width() / log.fontMetrics().averageCharWidth());
    // new lines leave a reader where they are
    log.AppendLine(QStringLiteral("newest"));
    QTRY_COMPARE(log.ShownText(log.LineCount() - 1), QStringLiteral("newest"));
    QCOMPARE(log.cursorForPosition(QPoint(log.fontMetrics().averageCharWidth(), 2)).position(), next.position());
}

void TestDebugLog::a_reader_scrolled_up_keeps_the_same_lines_when_the_oldest_go()
{
    FormHarness h;
    TForm1 &form = ShownLog(h);
    TMemo &log = *form.Memo1;
    auto line = [](int i) {
        const QString number = QStringLiteral("%1:").arg(i, 6, 10, QLatin1Char('0'));
        return number + QString(TMemo::ShownChars - number.size(), QLatin1Char('r'));
    };
    // just short of what the view may hold
    int next = 0;
    while ((next + 1) * (TMemo::ShownChars + 2) * 2 < TMemo::MaxShownBytes)
        log.AppendLine(line(next++));
    log.Flush();
    QVERIFY(log.Line(0) != TMemo::TrimmedNotice);
    log.verticalScrollBar()->setValue(log.document()->findBlockByNumber(600).firstLineNumber());
    QVERIFY(!log.AtEnd());
    auto top = [&log] {
        return log.cursorForPosition(QPoint(log.fontMetrics().averageCharWidth(), 2)).block().text().left(7);
    };
    QCOMPARE(top(), QStringLiteral("000600:"));
    for (int i = 0; i < 300; ++i)
        log.AppendLine(line(next++));
    QCOMPARE(log.Line(0), TMemo::TrimmedNotice);
    log.Flush();
    QVERIFY(log.Line(1) != line(0));
    QCOMPARE(top(), QStringLiteral("000600:"));
    QVERIFY(!log.AtEnd());
}

void TestDebugLog::tab_reaches_the_log_and_leaves_it()
{
    FormHarness h;
    TForm1 &form = ShownLog(h);
    form.ComboBox1->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == form.Memo1;
    }
    QVERIFY(reached);
    // Tab goes on to the next control rather than into the log's text
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != form.Memo1);
    QVERIFY(form.Memo1->Lines().isEmpty());
}

void TestDebugLog::menu_shortcuts_keep_their_commands_in_the_log()
{
    FormHarness h;
    TForm1 &form = ShownLog(h);
    TMemo &log = *form.Memo1;
    ShowPage(form, QStringLiteral("main"));
    log.AppendLine(QStringLiteral("Serial No. 424242"));
    log.Flush();
    log.setFocus();
    log.selectAll();
    QVERIFY(log.textCursor().hasSelection());
    QVERIFY(QApplication::focusWidget() == &log);

    // Ctrl+C copies the colour, not the log's selection
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const qsizetype lines = log.LineCount();
    QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(log.LineCount(), lines + 1);
    QCOMPARE(log.Line(lines), QStringLiteral("Colour Copied to Clipboard: ") + QGuiApplication::clipboard()->text());
    QVERIFY(QGuiApplication::clipboard()->text() != QStringLiteral("before"));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("424242")));

    // Ctrl+A checks for an update (its handler held back here: no server is asked)
    QObject::disconnect(form.miCheckUpdate, SIGNAL(triggered(bool)), nullptr, nullptr);
    QSignalSpy update(form.miCheckUpdate, &QAction::triggered);
    log.moveCursor(QTextCursor::Start);
    QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(update.count(), 1);
    QVERIFY(!log.textCursor().hasSelection());
}

void TestDebugLog::keys_select_and_ctrl_insert_copies()
{
    FormHarness h;
    TMemo &log = ShownLog(h, {QStringLiteral("Build: 2.1"), QStringLiteral("Serial No. 424242"), QStringLiteral("last")});
    Reveal(log, 1, 11);
    const QPoint serial = At(log, 1, 11);
    QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, serial);
    QVERIFY(QApplication::focusWidget() == &log);
    QTest::keyClick(&log, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(log.textCursor().selectedText(), QStringLiteral("424242"));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&log, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("424242"));

    // Home, then Shift with the arrows
    QTest::keyClick(&log, Qt::Key_Home);
    QCOMPARE(log.textCursor().positionInBlock(), 0);
    QTest::keyClick(&log, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&log, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Build: 2.1\n"));
    // Page Down and Ctrl+End reach the end
    QTest::keyClick(&log, Qt::Key_PageDown);
    QTest::keyClick(&log, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(log.textCursor().blockNumber(), 2);
    QVERIFY(log.AtEnd());
}

void TestDebugLog::context_menu_offers_copy_and_select_all()
{
    FormHarness h;
    TMemo &log = ShownLog(h, {QStringLiteral("one"), QStringLiteral("two\r")});
    QStringList offered;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        pick.stop();
        for (QAction *action : menu->actions())
            offered << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        menu->actions().last()->trigger();
        menu->close();
    });
    pick.start(20);
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5), log.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(log.viewport(), &open);
    QCOMPARE(offered, (QStringList{QStringLiteral("Copy (disabled)"), QStringLiteral("Select All")}));
    // all selected: Copy takes the lines as kept, as Copy Debug Log does
    QVERIFY(log.textCursor().hasSelection());
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\r"));
}

void TestDebugLog::the_line_bound_trims_only_past_it_data()
{
    QTest::addColumn<qint64>("appended");
    QTest::addColumn<bool>("trimmed");
    QTest::addColumn<qint64>("firstKept");
    const qint64 bound = TMemo::MaxLines;
    const qint64 block = TLogLines::BlockLines;
    QTest::newRow("one under the bound") << bound - 1 << false << qint64(0);
    QTest::newRow("exactly at the bound: nothing goes") << bound << false << qint64(0);
    QTest::newRow("one past the bound: the oldest block goes") << bound + 1 << true << block;
    // the notice takes a line of its own
    QTest::newRow("with the notice, exactly at the bound") << bound + block - 1 << true << block;
    QTest::newRow("with the notice, one past: a second block goes") << bound + block << true << 2 * block;
}

void TestDebugLog::the_line_bound_trims_only_past_it()
{
    QFETCH(qint64, appended);
    QFETCH(bool, trimmed);
    QFETCH(qint64, firstKept);
    TMemo log;
    Fill(log, 0, appended, 8);
    const qsizetype head = trimmed ? 1 : 0;
    QCOMPARE(log.LineCount(), head + appended - firstKept);
    QCOMPARE(log.Line(0), trimmed ? TMemo::TrimmedNotice : Numbered(0, 8));
    QCOMPARE(log.Line(head), Numbered(firstKept, 8));
    QCOMPARE(log.Line(log.LineCount() - 1), Numbered(appended - 1, 8));
}

void TestDebugLog::the_view_bound_trims_at_the_exact_line_count_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("lastSize");  // a short line after them; 0: none
    QTest::addColumn<bool>("trimmed");
    QTest::addColumn<qsizetype>("firstKept");
    // a cut line takes its shown characters, the ellipsis and its line break
    const qsizetype cut = 5000;
    const qsizetype fit = CutLinesThatFit;
    const qsizetype left = ShownRoom - fit * (TMemo::ShownChars + 2);
    QVERIFY(left > 1);
    QTest::newRow("cut lines: as many as fit") << cut << fit << qsizetype(0) << false << qsizetype(0);
    QTest::newRow("cut lines: one more") << cut << fit + 1 << qsizetype(0) << true << LinesPerBlock(cut);
    // the shortest cut lines, then a line that meets the bound exactly or passes it by one
    const qsizetype shortest = TMemo::ShownChars + 1;
    QTest::newRow("cut lines and a last line that fills the view exactly")
        << shortest << fit << left - 1 << false << qsizetype(0);
    QTest::newRow("cut lines and a last line one past") << shortest << fit << left << true << LinesPerBlock(shortest);
    const qsizetype whole = ShownRoom / (TMemo::ShownChars + 1);
    QTest::newRow("lines of the shown length: as many as fit")
        << TMemo::ShownChars << whole << qsizetype(0) << false << qsizetype(0);
    QTest::newRow("lines of the shown length: one more")
        << TMemo::ShownChars << whole + 1 << qsizetype(0) << true << LinesPerBlock(TMemo::ShownChars);
}

void TestDebugLog::the_view_bound_trims_at_the_exact_line_count()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, lastSize);
    QFETCH(bool, trimmed);
    QFETCH(qsizetype, firstKept);
    TMemo log;
    Fill(log, 0, count, size);
    const QString last(lastSize, QLatin1Char('e'));
    if (lastSize > 0)
        log.AppendLine(last);
    const qsizetype head = trimmed ? 1 : 0;
    QCOMPARE(log.LineCount(), head + count + (lastSize > 0 ? 1 : 0) - firstKept);
    QCOMPARE(log.Line(0), trimmed ? TMemo::TrimmedNotice : Numbered(0, size));
    QCOMPARE(log.Line(head), Numbered(firstKept, size));
    QCOMPARE(log.Line(log.LineCount() - 1), lastSize > 0 ? last : Numbered(count - 1, size));
}

void TestDebugLog::a_selection_up_to_the_ellipsis_copies_what_it_shows_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("fromEntry");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toEntry");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<QString>("copied");
    const int n = int(TMemo::ShownChars);
    // no two stretches alike, so that a copy shows where it starts and ends
    QString cut;
    for (int i = 0; cut.size() < n + 100; ++i)
        cut += QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0'));
    cut.truncate(n + 100);
    const QString next = QStringLiteral("next line");
    // the view cuts before a pair: its ellipsis stands one column earlier
    const QString pair = cut.left(n - 1) + Smile + QStringLiteral(" after the pair");
    QTest::newRow("up to the last shown character") << QStringList{cut} << 0 << n - 6 << 0 << n << cut.mid(n - 6, 6);
    QTest::newRow("one short of the last shown character") << QStringList{cut} << 0 << n - 6 << 0 << n - 1 << cut.mid(n - 6, 5);
    QTest::newRow("through the ellipsis: the rest of the line") << QStringList{cut} << 0 << n - 6 << 0 << n + 1 << cut.mid(n - 6);
    QTest::newRow("backwards from the last shown character") << QStringList{cut} << 0 << n << 0 << n - 6 << cut.mid(n - 6, 6);
    QTest::newRow("the ellipsis alone: the rest of the line") << QStringList{cut} << 0 << n << 0 << n + 1 << cut.mid(n);
    QTest::newRow("the whole shown part") << QStringList{cut} << 0 << 0 << 0 << n << cut.left(n);
    QTest::newRow("a line of the shown length, to its end") << QStringList{cut.left(n)} << 0 << n - 6 << 0 << n << cut.mid(n - 6, 6);
    QTest::newRow("from the line before up to the last shown character")
        << QStringList{next, cut} << 0 << 2 << 1 << n << next.mid(2) + QLatin1Char('\n') + cut.left(n);
    QTest::newRow("through a cut line into the next")
        << QStringList{cut, next} << 0 << n - 6 << 1 << 4 << cut.mid(n - 6) + QLatin1Char('\n') + next.left(4);
    QTest::newRow("a pair at the cut: up to the last shown character")
        << QStringList{pair} << 0 << n - 6 << 0 << n - 1 << pair.mid(n - 6, 5);
    QTest::newRow("a pair at the cut: through the ellipsis") << QStringList{pair} << 0 << n - 6 << 0 << n << pair.mid(n - 6);
}

void TestDebugLog::a_selection_up_to_the_ellipsis_copies_what_it_shows()
{
    QFETCH(QStringList, lines);
    QFETCH(int, fromEntry);
    QFETCH(int, fromColumn);
    QFETCH(int, toEntry);
    QFETCH(int, toColumn);
    QFETCH(QString, copied);
    TMemo log;
    for (const QString &line : lines)
        log.AppendLine(line);
    QTextCursor cursor = CursorAt(log, fromEntry, fromColumn);
    cursor.setPosition(CursorAt(log, toEntry, toColumn).position(), QTextCursor::KeepAnchor);
    log.setTextCursor(cursor);
    QGuiApplication::clipboard()->clear();
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestDebugLog::clear_after_a_flood_leaves_the_next_lines_the_whole_room_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<qsizetype>("flood");
    QTest::addColumn<bool>("shown");  // the flood reached the view before the Clear
    QTest::addColumn<qsizetype>("after");
    // each time the lines after the Clear fit by themselves, not with what went before
    QTest::newRow("near the view bound") << qsizetype(5000) << false << CutLinesThatFit << false << qsizetype(300);
    QTest::newRow("past the byte bound, shown") << MiBLineChars << true << qsizetype(65) << true << qsizetype(64);
    QTest::newRow("past the line bound") << qsizetype(8) << false << TMemo::MaxLines + 1 << false << 2 * TLogLines::BlockLines;
}

void TestDebugLog::clear_after_a_flood_leaves_the_next_lines_the_whole_room()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, wide);
    QFETCH(qsizetype, flood);
    QFETCH(bool, shown);
    QFETCH(qsizetype, after);
    const QChar fill = wide ? Zhe : QLatin1Char('x');
    TMemo log;
    Fill(log, 0, flood, size, fill);
    if (shown)
        QVERIFY(ViewShowsNumbered(log, log.Line(0) == TMemo::TrimmedNotice, flood - (log.LineCount() - 1), size, fill));
    log.Clear();
    QCOMPARE(log.LineCount(), 0);
    QVERIFY(ViewInStep(log));
    const qsizetype first = 1000000;
    Fill(log, first, after, size, fill);
    QCOMPARE(log.LineCount(), after);
    QCOMPARE(log.Line(0), Numbered(first, size, fill));
    QCOMPARE(log.Line(after - 1), Numbered(first + after - 1, size, fill));
    QVERIFY(ViewShowsNumbered(log, false, first, size, fill));
}

void TestDebugLog::lines_reach_the_view_once_per_pass_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("lines appended") << false;
    QTest::newRow("lines replaced and appended") << true;
}

void TestDebugLog::lines_reach_the_view_once_per_pass()
{
    QFETCH(bool, replace);
    TMemo log;
    Fill(log, 0, 20, 30);
    QVERIFY(ViewInStep(log));
    const QString before = log.toPlainText();
    QSignalSpy changes(log.document(), &QTextDocument::contentsChange);
    if (replace) {
        for (int i = 0; i < 10; ++i)
            log.SetLine(2 * i, Numbered(500 + i, 30, QLatin1Char('r')));
    }
    // more lines than a store block holds, in one pass
    Fill(log, 20, TLogLines::BlockLines + 500, 30);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(log.toPlainText(), before);
    // once the pass is over they are all there
    QTRY_VERIFY(changes.count() > 0);
    if (!replace)
        QCOMPARE(changes.count(), 1);
    QVERIFY(ViewInStep(log));
    QCOMPARE(log.LineCount(), 20 + TLogLines::BlockLines + 500);
    QCOMPARE(log.Line(2), replace ? Numbered(501, 30, QLatin1Char('r')) : Numbered(2, 30));
}

void TestDebugLog::every_trim_keeps_the_notice_first_in_the_view_data()
{
    // lines of 1 MiB, a store block each: each past 64 takes one trim; the view is brought up to date after each round
    QTest::addColumn<QList<int>>("rounds");
    QTest::addColumn<bool>("scrolledUp");  // a reader scrolled up after the first round
    QTest::newRow("each trim shown before the next") << QList<int>{65, 1, 1, 3} << false;
    QTest::newRow("two trims in one pass, then more") << QList<int>{64, 2, 1, 2} << false;
    QTest::newRow("a reader scrolled up keeps the same lines") << QList<int>{65, 1, 2} << true;
}

void TestDebugLog::every_trim_keeps_the_notice_first_in_the_view()
{
    QFETCH(QList<int>, rounds);
    QFETCH(bool, scrolledUp);
    TMemo log;
    if (scrolledUp) {
        log.resize(400, 300);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
    }
    auto top = [&log] { return log.cursorForPosition(QPoint(log.fontMetrics().averageCharWidth(), 2)).block().text().left(8); };
    QString reading;
    const qsizetype kept = TMemo::MaxBytes / (2 * MiBLineChars);
    qsizetype appended = 0;
    for (const int lines : rounds) {
        Fill(log, appended, lines, MiBLineChars, Zhe);
        appended += lines;
        const bool trimmed = appended > kept;
        QCOMPARE(log.Line(0), trimmed ? TMemo::TrimmedNotice : Numbered(0, MiBLineChars, Zhe));
        QCOMPARE(log.LineCount(), trimmed ? kept + 1 : appended);
        const qsizetype first = trimmed ? appended - kept : 0;
        QCOMPARE(log.Line(trimmed ? 1 : 0), Numbered(first, MiBLineChars, Zhe));
        QVERIFY(ViewShowsNumbered(log, trimmed, first, MiBLineChars, Zhe));
        if (!scrolledUp)
            continue;
        if (reading.isEmpty()) {
            log.verticalScrollBar()->setValue(log.document()->findBlockByNumber(30).firstLineNumber());
            reading = top();
            QVERIFY(reading.endsWith(QLatin1Char(':')));
        }
        QCOMPARE(top(), reading);
        QVERIFY(!log.AtEnd());
    }
}

void TestDebugLog::a_replaced_line_counts_its_new_size_in_the_bounds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("bytes");  // the store's byte bound, else the view's
    QTest::newRow("short lines grown past the byte bound") << "grow" << true;
    QTest::newRow("short lines grown past the view bound") << "grow" << false;
    QTest::newRow("long lines shrunk leave room in the store") << "shrink" << true;
    QTest::newRow("cut lines shrunk leave room in the view") << "shrink" << false;
}

void TestDebugLog::a_replaced_line_counts_its_new_size_in_the_bounds()
{
    QFETCH(QString, change);
    QFETCH(bool, bytes);
    TMemo log;
    // replacements in one pass: more, and the log would show them as it goes
    const qsizetype replacements = 64;
    const qsizetype fillSize = bytes ? MiBLineChars : 5000;
    const QChar fill = bytes ? Zhe : QLatin1Char('x');
    const QChar grown = QLatin1Char('g');
    if (change == QLatin1String("shrink")) {
        const qsizetype near = bytes ? TMemo::MaxBytes / (2 * MiBLineChars) - 1 : CutLinesThatFit;
        Fill(log, 0, near, fillSize, fill);
        for (qsizetype i = 0; i < replacements && i < near; ++i)
            log.SetLine(i, Numbered(i, 8, QLatin1Char('s')));
        // lines that fit only in the room the shrunk lines left: in the view as many as fit in it
        const qint64 cutUnits = TMemo::ShownChars + 2;
        const qsizetype more = bytes ? 2 : (ShownRoom - near * cutUnits + replacements * (cutUnits - 9)) / cutUnits;
        Fill(log, near, more, fillSize, fill);
        QCOMPARE(log.LineCount(), near + more);
        QCOMPARE(log.Line(0), Numbered(0, 8, QLatin1Char('s')));
        QCOMPARE(log.Line(near + more - 1), Numbered(near + more - 1, fillSize, fill));
        if (bytes)
            QVERIFY(ViewInStep(log));
        return;
    }
    // the oldest block holds short progress lines; the lines after it bring
    // the log so near its bound that the last replacement passes it
    const qsizetype progress = TLogLines::BlockLines;
    Fill(log, 0, progress, 8);
    qsizetype after = 0;
    qsizetype size = 0;
    if (bytes) {
        after = TMemo::MaxBytes / (2 * MiBLineChars) - 1;
        const qint64 room = TMemo::MaxBytes - progress * 8 - after * 2 * MiBLineChars;
        size = 8 + room / replacements + 1;
        QVERIFY((replacements - 1) * (size - 8) <= room && replacements * (size - 8) > room);
    } else {
        // a short line takes its characters and its line break, a cut line the shown length and two
        const qint64 cutUnits = TMemo::ShownChars + 2;
        auto units = [&](qsizetype grownLines) { return (after + grownLines) * cutUnits + (progress - grownLines) * 9; };
        after = (ShownRoom - (progress - replacements + 1) * 9) / cutUnits - (replacements - 1);
        size = fillSize;
        QVERIFY(units(replacements - 1) <= ShownRoom && units(replacements) > ShownRoom);
    }
    Fill(log, progress, after, fillSize, fill);
    for (qsizetype i = 0; i < replacements; ++i) {
        QCOMPARE(log.LineCount(), progress + after);
        log.SetLine(i, Numbered(i, size, grown));
    }
    // the oldest block went with the replacement that passed the bound, and only it
    QCOMPARE(log.Line(0), TMemo::TrimmedNotice);
    QCOMPARE(log.LineCount(), 1 + after);
    QCOMPARE(log.Line(1), Numbered(progress, fillSize, fill));
    if (bytes)
        QVERIFY(ViewInStep(log));
}

QTEST_MAIN(TestDebugLog)
#include "test_debuglog.moc"
