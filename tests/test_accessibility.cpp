// The main window as a screen reader meets it: every control a keyboard user
// reaches has a name taken from the caption a sighted user reads beside it,
// asked the way the accessibility bridge asks, through each control's
// accessibility interface.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "accessibletext.h"
#include "formharness.h"

namespace {

// The texts of the labels tied to the control as its labels.
QStringList LabelledBy(QAccessibleInterface *face)
{
    QStringList labels;
    for (const auto &[label, relation] : face->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    return labels;
}

// Why a reader would say nothing of use for the control; empty when it names it.
QString Unnamed(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return QStringLiteral("no accessibility interface");
    if (face->role() == QAccessible::PageTabList) {
        // a tab bar is read by its tabs
        for (int i = 0; i < face->childCount(); ++i) {
            if (face->child(i)->text(QAccessible::Name).trimmed().isEmpty())
                return QStringLiteral("tab %1 unnamed").arg(i);
        }
        return {};
    }
    if (face->role() == QAccessible::ComboBox) {
        // Qt on X11 names a combo box by its value; a reader speaks the label tied to it
        for (const QString &label : LabelledBy(face)) {
            if (!label.trimmed().isEmpty())
                return {};
        }
        return QStringLiteral("no label tied to it");
    }
    return face->text(QAccessible::Name).trimmed().isEmpty() ? QStringLiteral("no name") : QString();
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void every_control_a_keyboard_reaches_has_a_name();
    void controls_read_their_captions_data();
    void controls_read_their_captions();
    void combo_boxes_read_their_value_and_are_labelled_by_their_caption_data();
    void combo_boxes_read_their_value_and_are_labelled_by_their_caption();
    void labels_and_lists_read_a_text_from_outside_whole_data();
    void labels_and_lists_read_a_text_from_outside_whole();
};

void TestAccessibility::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

void TestAccessibility::every_control_a_keyboard_reaches_has_a_name()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // the debug log and the advanced controls shown, the colour buttons too
    form.miDebug->trigger();
    form.miAdvancedOptions->trigger();
    SetRawDisplay(form, true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList checked;  // the object names
    QStringList unnamed;
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        // the window's own controls; a combo box's list is a pop-up window of its own
        if (widget->window() != &form || widget->focusPolicy() == Qt::NoFocus)
            continue;
        // a tab widget hands its focus to its tab bar, which is read in its place
        if (widget->focusProxy() && widget->isAncestorOf(widget->focusProxy()))
            continue;
        checked << widget->objectName();
        const QString why = Unnamed(widget);
        if (!why.isEmpty())
            unnamed << QStringLiteral("%1 (%2): %3").arg(widget->objectName(), widget->metaObject()->className(), why);
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    // the walk reached the controls it is meant for
    for (const char *name : {"ledCRed", "TrackSwWhite", "chSmoothB", "Memo1", "ComboBox1", "ComboBank", "btnUpload"})
        QVERIFY2(checked.contains(QLatin1String(name)), name);
    QVERIFY2(checked.size() >= 24 + 7 + 3, qPrintable(checked.join(QStringLiteral(", "))));
}

void TestAccessibility::controls_read_their_captions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");  // the caption above it; empty: none
    QTest::addColumn<bool>("tied");      // the caption is tied to it as its label
    struct Page {
        const char *letters;  // as the controls' names spell the page
        const char *caption;  // the first word of its row captions
        const char *labelWord;
        const char *tab;
    };
    const Page pages[] = {{"C", "Color", "Colour", "Main Colour"},
                          {"Sw", "Swing", "Swing", "Swing Colour"},
                          {"F", "Clash", "Clash", "Clash Colour"}};
    const char *const channels[] = {"Red", "Green", "Blue", "White"};
    for (const Page &page : pages) {
        for (const char *channel : channels) {
            const QString name = QLatin1String(page.caption) + QLatin1Char(' ') + QLatin1String(channel);
            const QString label = QStringLiteral("lab") + QLatin1String(page.labelWord) + QLatin1String(channel);
            const QString box = QStringLiteral("led") + QLatin1String(page.letters) + QLatin1String(channel);
            // the red bar's name starts in lower case, the others in upper case
            QString bar = QStringLiteral("Track") + QLatin1String(page.letters) + QLatin1String(channel);
            if (QLatin1String(channel) == QLatin1String("Red"))
                bar[0] = u't';
            QTest::newRow(qPrintable(box)) << box << name << QString::fromLatin1(page.tab) << label << true;
            QTest::newRow(qPrintable(bar)) << bar << name << QString::fromLatin1(page.tab) << label << false;
        }
    }
    const std::pair<const char *, const char *> lists[] = {
        {"chOn", "On Sounds"},       {"chOff", "Off Sounds"},         {"chHum", "Hum Sounds"},
        {"chSwing", "Swing Sounds"}, {"chClash", "Clash Sounds"},     {"chSmoothA", "Smooth Swing A"},
        {"chSmoothB", "Smooth Swing B"},
    };
    for (const auto &[list, caption] : lists) {
        const QString label = QStringLiteral("lab") + QLatin1String(list + 2);
        // a list view reports no label relation: its name is its caption
        QTest::newRow(list) << QString::fromLatin1(list) << QString::fromLatin1(caption) << QString() << label << false;
    }
    QTest::newRow("debug log") << "Memo1" << "Debug Log" << QString() << QString() << false;
    // the edit box inside the port's combo box
    QTest::newRow("port edit box") << "ComboBox1/edit" << "Serial Port" << QString() << "Label1" << false;
}

void TestAccessibility::controls_read_their_captions()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, label);
    QFETCH(bool, tied);
    FormHarness h;
    TForm1 &form = h.Start();
    QWidget *widget = control == QLatin1String("ComboBox1/edit")
                          ? static_cast<QWidget *>(form.ComboBox1->lineEdit())
                          : form.findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(face->text(QAccessible::Description), description);
    if (label.isEmpty())
        return;
    // the name is the caption beside it, as the display mode leaves it
    auto *caption = form.findChild<QLabel *>(label);
    QVERIFY(caption);
    QVERIFY2(caption->text() == name || caption->text().startsWith(name + QStringLiteral("  ")),
             qPrintable(caption->text()));
    if (tied) {
        QCOMPARE(caption->buddy(), widget);
        QCOMPARE(LabelledBy(face), QStringList{caption->text()});
    }
}

void TestAccessibility::combo_boxes_read_their_value_and_are_labelled_by_their_caption_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("label");
    QTest::newRow("port") << "ComboBox1" << "Serial Port";
    QTest::newRow("bank") << "ComboBank" << "Active Colour Bank";
}

// Qt on X11 gives a combo box its value as its name and ties the label to it
// through the labelled-by relation, which a screen reader speaks with it.
void TestAccessibility::combo_boxes_read_their_value_and_are_labelled_by_their_caption()
{
    QFETCH(QString, control);
    QFETCH(QString, label);
    FormHarness h;
    TForm1 &form = h.Start();
    auto *combo = form.findChild<QComboBox *>(control);
    QVERIFY(combo);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(combo);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::ComboBox);
    QCOMPARE(face->text(QAccessible::Value), combo->currentText());
    QCOMPARE(LabelledBy(face), QStringList{label});
    auto *caption = qobject_cast<QLabel *>(face->relations(QAccessible::Label).value(0).first->object());
    QVERIFY(caption);
    QCOMPARE(caption->buddy(), combo);
}

// The build and serial labels and the sound lists show a text from outside
// with the characters a reader would stop at as their stand-ins, one for one,
// and keep the text as it came. A long text is shown cut; a reader reads it whole.
void TestAccessibility::labels_and_lists_read_a_text_from_outside_whole_data()
{
    QTest::addColumn<QString>("text");   // as it came
    QTest::addColumn<QString>("shown");  // as the control shows it
    QTest::addColumn<QString>("read");   // as a reader reads it
    const QChar replacement = QChar::ReplacementCharacter;
    auto around = [](QChar c) { return QStringLiteral("V=1.9.20") + c + QStringLiteral("tail.raw"); };
    auto row = [](const char *name, const QString &text, const QString &shown) {
        QTest::newRow(name) << text << shown << shown;
    };
    row("a NUL", around(QChar(0x0000)), around(QChar(0x2400)));
    row("a paragraph separator", around(QChar::ParagraphSeparator), around(replacement));
    row("a frame's start", around(QChar(0xFDD0)), around(replacement));
    row("a frame's end", around(QChar(0xFDD1)), around(replacement));
    row("an object replacement", around(QChar::ObjectReplacementCharacter), around(replacement));
    row("markup", QStringLiteral("<b>a</b>&amp;"), QStringLiteral("<b>a</b>&amp;"));

    const QChar ellipsis(0x2026);
    const QString letters(MaxShownChars, u'a');
    row("at the shown bound", letters, letters);
    QTest::newRow("one past the shown bound") << letters + u'b' << letters + ellipsis << letters + u'b';
    // a character outside the basic plane that the cut would split goes whole
    const QString face = QString::fromUtf8("\U0001F600");
    const QString head = letters.left(MaxShownChars - 1);
    QTest::newRow("a surrogate pair at the cut") << head + face + u'z' << head + ellipsis << head + face + u'z';
    QTest::newRow("a surrogate pair before the cut")
        << head.left(MaxShownChars - 2) + face + u'y' + u'z' << head.left(MaxShownChars - 2) + face + ellipsis
        << head.left(MaxShownChars - 2) + face + u'y' + u'z';
    const qsizetype line = 64 * 1024;
    QTest::newRow("NULs past the shown bound") << QString(line, QChar(0x0000))
                                               << QString(MaxShownChars, QChar(0x2400)) + ellipsis
                                               << QString(line, QChar(0x2400));
}

void TestAccessibility::labels_and_lists_read_a_text_from_outside_whole()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, read);
    FormHarness h;
    TForm1 &form = h.Start();
    for (TClickLabel *label : {form.labBuild, form.labSerial}) {
        label->SetCaption(text);
        QCOMPARE(label->text(), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), read);
        QCOMPARE(label->Caption(), text);
        // a short text after it is read as it is shown
        label->SetCaption(QStringLiteral("Build: 1"));
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), QStringLiteral("Build: 1"));
        label->SetCaption(text);
    }
    for (TCheckListBox *list : {form.chOn, form.chSmoothB}) {
        list->AddItem(QStringLiteral("first.raw"));
        list->AddItem(text, true, 1);
        QCOMPARE(list->item(1)->text(), shown);
        QCOMPARE(AccessibleItemName(list, 1), read);
        QCOMPARE(list->ItemText(1), text);
        QCOMPARE(list->Tag(1), 1);
        QVERIFY(list->Checked(1));
        QCOMPARE(AccessibleItemName(list, 0), QStringLiteral("first.raw"));
    }
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
