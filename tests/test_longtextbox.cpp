// The box for a message too long for a message box, on a screen of 800 x 600:
// what it holds of the text, what a screen reader reads of it, what a user
// selects and copies, and that it fits the screen with its buttons.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "accessibletext.h"
#include "mainwindow/longtextbox.h"
#include "mainwindow/qtdialogs.h"

namespace {

const QChar Ellipsis(0x2026);
const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
const QString Question = QStringLiteral("\n\nDo you want to download & update Veloranthe?");

// Numbered words ("w0 w1 ..."), cut to `size`, so that a cut shows where it falls.
QString Words(QChar letter, qsizetype size)
{
    QString words;
    for (int i = 0; words.size() < size; ++i)
        words += letter + QString::number(i) + QLatin1Char(' ');
    words.truncate(size);
    return words;
}

bool PairsWhole(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return false;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return false;
    }
    return true;
}

// What the box showed and what a user could do with it.
struct Seen {
    QAccessible::Role role = QAccessible::NoRole;
    bool readOnly = false;
    bool multiLine = false;
    QString read;       // what a screen reader reads
    QString all;        // Ctrl+A, Ctrl+C
    QString firstRow;   // Ctrl+Home, Shift+End, Ctrl+C
    QRect placed;
    QList<QRect> buttons;
    bool shown = false;
};

// Asks the update question with this text and hands the box it shows to
// `look`, which answers it.
void AskAndLook(const QString &text, const std::function<void(QWidget *box)> &look)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            timer.stop();
            look(box);
        }
    });
    timer.start(20);
    TQtDialogs dialogs;
    dialogs.MessageDlg(QStringLiteral("New Version"), text, TMsgDlgType::mtConfirmation, mbYes | mbNo);
}

Seen ShowAndLook(const QString &text)
{
    Seen seen;
    AskAndLook(text, [&](QWidget *box) {
        seen.shown = QTest::qWaitForWindowExposed(box);
        auto *view = box->findChild<QPlainTextEdit *>(QStringLiteral("messageText"));
        if (view) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view);
            seen.role = face->role();
            seen.readOnly = face->state().readOnly;
            seen.multiLine = face->state().multiLine;
            seen.read = AccessibleText(view);
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            seen.all = QGuiApplication::clipboard()->text();
            QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            seen.firstRow = QGuiApplication::clipboard()->text();
        }
        seen.placed = box->frameGeometry();
        QPushButton *no = nullptr;
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            seen.buttons << QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (button->text() == QLatin1String("&No"))
                no = button;
        }
        if (no)
            no->click();
        else
            box->close();
    });
    return seen;
}

// What a screen reader reads of the message box or the long-text box that
// asks the question, and what Ctrl+A, Ctrl+C copies of the long-text box.
struct Read {
    QString text;       // the message's text as read: the label's name, or the view's text
    QString value;      // the short box's own value; the long-text box's copy
    bool longBox = false;
};

Read ReadQuestion(const QString &text)
{
    Read read;
    AskAndLook(text, [&](QWidget *box) {
        if (auto *view = box->findChild<QPlainTextEdit *>(QStringLiteral("messageText"))) {
            read.longBox = true;
            read.text = AccessibleText(view);
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            read.value = QGuiApplication::clipboard()->text();
        } else if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            read.text = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            read.value = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value);
        }
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&No"))
                button->click();
        }
    });
    return read;
}

}  // namespace

class TestLongTextBox : public QObject {
    Q_OBJECT

private slots:
    void long_text_keeps_its_head_and_last_paragraph_data();
    void long_text_keeps_its_head_and_last_paragraph();
    void box_reads_out_selects_copies_and_fits_the_screen_data();
    void box_reads_out_selects_copies_and_fits_the_screen();
    void a_reader_reads_a_message_to_its_end_whatever_it_holds_data();
    void a_reader_reads_a_message_to_its_end_whatever_it_holds();
    void markup_in_a_message_reads_as_written_data();
    void markup_in_a_message_reads_as_written();
    void a_line_break_where_the_tail_starts_keeps_its_paragraph_data();
    void a_line_break_where_the_tail_starts_keeps_its_paragraph();
    void the_last_paragraph_shows_whatever_run_of_breaks_closes_the_text_data();
    void the_last_paragraph_shows_whatever_run_of_breaks_closes_the_text();
};

void TestLongTextBox::long_text_keeps_its_head_and_last_paragraph_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");  // what the kept text ends with
    const QString a(LongestShown, QLatin1Char('a'));
    QTest::newRow("at the bound: whole") << a << a.right(10);
    QTest::newRow("past the bound: the question whole") << a + a + Question << Ellipsis + Question;
    QTest::newRow("past the bound, no line break") << a + QString(3 * TailShown, QLatin1Char('z'))
                                                   << Ellipsis + QString(TailShown, QLatin1Char('z'));
    // pairs where the head ends and where the tail starts
    QString pairs = a.left(LongestShown - TailShown - 1) + Smile + Smile + a;
    pairs += Smile + QString(TailShown - 1, QLatin1Char('z'));
    QTest::newRow("a pair at each cut") << pairs << Ellipsis + QString(TailShown - 1, QLatin1Char('z'));
}

void TestLongTextBox::long_text_keeps_its_head_and_last_paragraph()
{
    QFETCH(QString, text);
    QFETCH(QString, tail);
    const QString kept = LongTextShown(text);
    QVERIFY(kept.size() <= LongestShown);
    QVERIFY(kept.endsWith(tail));
    QVERIFY(PairsWhole(kept));
    if (text.size() <= LongestShown) {
        QCOMPARE(kept, text);
        return;
    }
    // the head and the tail, each as the text has it, around one ellipsis
    const qsizetype cut = kept.lastIndexOf(Ellipsis);
    QVERIFY(text.startsWith(kept.left(cut)));
    QVERIFY(text.endsWith(kept.mid(cut + 1)));
    QVERIFY(cut > LongestShown - TailShown - 3);
}

void TestLongTextBox::box_reads_out_selects_copies_and_fits_the_screen_data()
{
    QTest::addColumn<QString>("text");
    QString lines;
    for (int i = 0; i < 60; ++i)
        lines += QStringLiteral("Line %1 of the changes\n").arg(i);
    QString wide;
    while (wide.size() < 5000)
        wide += QStringLiteral("caf\u00E9 \u0436\u0443\u043A ") + Smile + QLatin1Char(' ');
    QString huge;
    while (huge.size() < 1000000)
        huge += QStringLiteral("Better colours, ");
    QTest::newRow("taller than the screen") << lines + Question.mid(2);
    QTest::newRow("5,000 characters, Latin-1, Cyrillic and pairs") << QStringLiteral("New Features:\n") + wide + Question;
    QTest::newRow("1,000,000 characters") << QStringLiteral("New Features:\n") + huge + Question;
}

void TestLongTextBox::box_reads_out_selects_copies_and_fits_the_screen()
{
    QFETCH(QString, text);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(800, 600));
    const Seen seen = ShowAndLook(text);
    QVERIFY(seen.shown);
    QCOMPARE(seen.role, QAccessible::EditableText);
    QVERIFY(seen.readOnly);
    QVERIFY(seen.multiLine);
    const QString kept = LongTextShown(text);
    QCOMPARE(seen.read, kept);
    QVERIFY(seen.read.endsWith(Question.mid(2)));
    if (text.size() <= LongestShown)
        QCOMPARE(seen.read, text);
    QCOMPARE(seen.all, kept);
    QVERIFY(!seen.firstRow.isEmpty());
    QVERIFY(kept.startsWith(seen.firstRow));
    QVERIFY(seen.firstRow.size() < 200);
    QVERIFY2(screen.contains(seen.placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(seen.placed.x()).arg(seen.placed.y())
                                                          .arg(seen.placed.width()).arg(seen.placed.height())));
    QCOMPARE(seen.buttons.size(), 2);
    for (const QRect &button : seen.buttons)
        QVERIFY(screen.contains(button));
}

// A release's notes as the server sent them: characters that Qt's text
// views or the accessibility bus would take as an end or a bound of their own
// show as visible stand-ins, and the question after them is read.
void TestLongTextBox::a_reader_reads_a_message_to_its_end_whatever_it_holds_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("longBox");
    const QChar replacement = QChar::ReplacementCharacter;
    auto around = [](QChar c) { return QStringLiteral("Better") + c + QStringLiteral("colours"); };
    QString many;
    while (many.size() < 5000)
        many += QStringLiteral("Better colours, ");
    const std::pair<const char *, std::pair<QChar, QChar>> marks[] = {
        {"a NUL", {QChar(0x0000), QChar(0x2400)}},
        {"a paragraph separator", {QChar::ParagraphSeparator, replacement}},
        {"a frame's start", {QChar(0xFDD0), replacement}},
        {"a frame's end", {QChar(0xFDD1), replacement}},
        {"an object replacement", {QChar::ObjectReplacementCharacter, replacement}},
        // a message's CR is its line break
        {"a lone CR", {QLatin1Char('\r'), QLatin1Char('\n')}},
    };
    for (const bool longBox : {false, true}) {
        for (const auto &[name, mark] : marks) {
            const QString tail = longBox ? QStringLiteral(", long-text box") : QStringLiteral(", message box");
            const QString more = longBox ? many : QString();
            QTest::newRow(qPrintable(QLatin1String(name) + tail))
                << around(mark.first) + more << around(mark.second) + more << longBox;
        }
    }
}

void TestLongTextBox::a_reader_reads_a_message_to_its_end_whatever_it_holds()
{
    QFETCH(QString, changes);
    QFETCH(QString, shown);
    QFETCH(bool, longBox);
    auto question = [](const QString &notes, const QString &lineBreak) {
        return QStringLiteral("There is a new version available,v= 9.9") + lineBreak + lineBreak +
               QStringLiteral("New Features include...") + lineBreak + notes + lineBreak + lineBreak +
               QStringLiteral("You have version 1.0") + lineBreak + lineBreak +
               QStringLiteral("Do you want to download & update Veloranthe?");
    };
    const Read read = ReadQuestion(question(changes, QStringLiteral("\r")));
    QCOMPARE(read.longBox, longBox);
    const QString expected = question(shown, QStringLiteral("\n"));
    QCOMPARE(read.text, expected);
    QVERIFY(read.text.endsWith(QStringLiteral("Do you want to download & update Veloranthe?")));
    // the message box's value and the long-text box's copy read the same
    QCOMPARE(read.value, expected);
}

// A message's first line can hold a file's name or a release's version, which
// looks like markup to a guess: it is read as written, tags and entities too.
void TestLongTextBox::markup_in_a_message_reads_as_written_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tags") << QStringLiteral("<b>New</b> colours and <i>sounds</i>\rDo you want to update?");
    QTest::newRow("an image") << QStringLiteral("<img src=\"saber.png\"> v=2.0\rDo you want to update?");
    QTest::newRow("a break and an entity") << QStringLiteral("a<br>b &amp; c\rDo you want to update?");
}

void TestLongTextBox::markup_in_a_message_reads_as_written()
{
    QFETCH(QString, text);
    const Read read = ReadQuestion(text);
    QVERIFY(!read.longBox);
    QString expected = text;
    expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QCOMPARE(read.text, expected);
}

void TestLongTextBox::a_line_break_where_the_tail_starts_keeps_its_paragraph_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");  // what follows the ellipsis, exactly
    // numbered words, so that the head shows where it ends
    const QString words = Words(QLatin1Char('w'), 2 * LongestShown);
    auto ending = [&](const QString &last) { return words.left(2 * LongestShown - last.size()) + last; };
    // the last paragraph's lines after its line break: TailShown - 1 characters, a break 10 before their end
    const QString lines = QString(TailShown - 11, QLatin1Char('p')) + QLatin1Char('\n') + QString(9, QLatin1Char('p'));
    QTest::newRow("a break exactly where the last characters start") << ending(QLatin1Char('\n') + lines)
                                                                     << QLatin1Char('\n') + lines;
    QTest::newRow("a break one after") << ending(QStringLiteral("x\n") + lines.mid(1)) << QLatin1Char('\n') + lines.mid(1);
    QTest::newRow("a break one before: the tail starts at the next") << ending(QStringLiteral("\nx") + lines)
                                                                     << lines.mid(TailShown - 11);
    const QString alone(TailShown, QLatin1Char('p'));
    QTest::newRow("the only break exactly where the last characters start") << ending(QLatin1Char('\n') + alone.mid(1))
                                                                            << QLatin1Char('\n') + alone.mid(1);
    // no break among the last characters: they are kept as they are
    QTest::newRow("the only break one before") << ending(QLatin1Char('\n') + alone) << alone;
    // a text's closing line break starts no paragraph
    QTest::newRow("the only break the last character") << ending(alone + QLatin1Char('\n'))
                                                       << alone + QLatin1Char('\n');
    // however many breaks close the text, the tail still starts at the paragraph's
    for (const int closing : {1, 2, 3}) {
        const QString breaks(closing, QLatin1Char('\n'));
        QTest::newRow(qPrintable(QStringLiteral("%1 closing breaks after a paragraph").arg(closing)))
            << ending(QLatin1Char('\n') + lines.left(lines.size() - closing) + breaks)
            << QLatin1Char('\n') + lines.left(lines.size() - closing) + breaks;
        // the window is the characters before the closing breaks
        QTest::newRow(qPrintable(QStringLiteral("%1 closing breaks, no other").arg(closing)))
            << ending(alone + breaks) << alone + breaks;
    }
    // a run longer than the window would leave only breaks in it
    const QString run(3 * TailShown, QLatin1Char('\n'));
    QTest::newRow("closing breaks filling the window") << ending(QLatin1Char('\n') + lines + run)
                                                       << QLatin1Char('\n') + lines + QString(TailShown, QLatin1Char('\n'));
    QTest::newRow("closing breaks filling the window, no other break before them")
        << ending(QStringLiteral("x") + alone + run) << alone + QString(TailShown, QLatin1Char('\n'));
}

void TestLongTextBox::a_line_break_where_the_tail_starts_keeps_its_paragraph()
{
    QFETCH(QString, text);
    QFETCH(QString, tail);
    const QString kept = LongTextShown(text);
    QCOMPARE(kept.size(), LongestShown);
    QCOMPARE(kept.right(tail.size() + 1), Ellipsis + tail);
    QCOMPARE(kept, text.left(LongestShown - tail.size() - 1) + Ellipsis + tail);
}

void TestLongTextBox::the_last_paragraph_shows_whatever_run_of_breaks_closes_the_text_data()
{
    QTest::addColumn<int>("before");     // characters before the last paragraph's line break
    QTest::addColumn<int>("paragraph");  // the last paragraph's characters
    QTest::addColumn<int>("closing");    // the line breaks that close the text
    for (const int closing : {0, 1, 1901, 1950, 1999, 2000, 2001})
        QTest::newRow(qPrintable(QStringLiteral("100 characters, %1 breaks").arg(closing))) << 99000 << 100 << closing;
    QTest::newRow("1,500 characters, 1,000 breaks") << 99000 << 1500 << 1000;
    QTest::newRow("1,999 characters, 2,001 breaks") << 99000 << 1999 << 2001;
    QTest::newRow("after 99,000: 900 characters, 10,000 breaks") << 99000 << 900 << 10000;
    QTest::newRow("after 99,500: 100 characters, 3,000 breaks") << 99500 << 100 << 3000;
    QTest::newRow("after 1,000: 100 characters, 200,000 breaks") << 1000 << 100 << 200000;
    // longer than the window: its last characters
    QTest::newRow("2,500 characters, 1,999 breaks") << 99000 << 2500 << 1999;
}

void TestLongTextBox::the_last_paragraph_shows_whatever_run_of_breaks_closes_the_text()
{
    QFETCH(int, before);
    QFETCH(int, paragraph);
    QFETCH(int, closing);
    const QString head = Words(QLatin1Char('w'), before);
    const QString last = Words(QLatin1Char('p'), paragraph);
    const QString breaks(std::min<qsizetype>(closing, TailShown), QLatin1Char('\n'));
    const QString text = head + QLatin1Char('\n') + last + QString(closing, QLatin1Char('\n'));

    const QString kept = LongTextShown(text);
    QVERIFY(kept.size() <= LongestShown);
    if (text.size() <= LongestShown) {
        QCOMPARE(kept, text);
        return;
    }
    // the paragraph whole after its line break where it fits the window, else its last characters
    const QString tail = (paragraph < TailShown ? QLatin1Char('\n') + last : last.right(TailShown)) + breaks;
    if (before + 1 + paragraph + breaks.size() <= LongestShown)
        QCOMPARE(kept, head + QLatin1Char('\n') + last + breaks);
    else
        QCOMPARE(kept, text.left(LongestShown - tail.size() - 1) + Ellipsis + tail);
}

// The offscreen screen is 800 x 800 unless told otherwise.
int main(int argc, char **argv)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication application(argc, argv);
    TestLongTextBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_longtextbox.moc"
