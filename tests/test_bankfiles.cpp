// Bank files: the bytes Save Bank writes, the name it gives the file, and
// what Load Bank reads back onto the colour pages.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "filesharness.h"
#include "mainwindow/qtdialogs.h"
#include "platform/paths.h"

namespace {

const QString BankHeader = QStringLiteral("#filetype=Velorante Saber Bank");

QString DocumentsFolderOf(const QString &home) { return home + QStringLiteral("/Documents/"); }

}  // namespace

// Each test below drives a form started unlinked through FilesHarness, using scripted dialogs,
// except the last, which runs the real Qt save dialog; the _data slots feed their table rows to
// the matching test.
class TestBankFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void save_bank_writes_the_raw_colours_exactly_data();
    void save_bank_writes_the_raw_colours_exactly();
    void save_name_gets_the_extension_unless_it_ends_with_it_data();
    void save_name_gets_the_extension_unless_it_ends_with_it();
    void appended_extension_asks_before_replacing_a_file_data();
    void appended_extension_asks_before_replacing_a_file();
    void saved_bank_reads_back_into_the_same_colours_data();
    void saved_bank_reads_back_into_the_same_colours();
    void load_bank_applies_colour_lines_in_file_order_data();
    void load_bank_applies_colour_lines_in_file_order();
    void real_save_dialog_completes_only_a_name_without_a_dot_data();
    void real_save_dialog_completes_only_a_name_without_a_dot();
};

void TestBankFiles::initTestCase()
{
    // Tests open and close real dialogs and forms, so the application must not quit when the last
    // window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// Each row holds the display mode, four bar values for each of the three pages, and the exact
// bytes the bank file must contain; the save writes the main page as c=, clash as f= and swing as
// w=.
void TestBankFiles::save_bank_writes_the_raw_colours_exactly_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QList<int>>("main");
    QTest::addColumn<QList<int>>("clash");
    QTest::addColumn<QList<int>>("swing");
    QTest::addColumn<QByteArray>("bytes");

    // percentages convert half to even: 50 % is 127.5, written 128; 10 % is 25.5, written 26
    QTest::newRow("percentage, half to even")
        << false << QList<int>{50, 10, 30, 70} << QList<int>{90, 100, 0, 1} << QList<int>{0, 0, 0, 0}
        << QByteArray("#filetype=Velorante Saber Bank\nc=128,26,76,178\nf=230,255,0,3\nw=0,0,0,0\n");
    // no red correction, whichever channels are lit
    QTest::newRow("raw, uncorrected")
        << true << QList<int>{255, 1, 2, 3} << QList<int>{0, 0, 0, 255} << QList<int>{9, 8, 7, 6}
        << QByteArray("#filetype=Velorante Saber Bank\nc=255,1,2,3\nf=0,0,0,255\nw=9,8,7,6\n");
}

void TestBankFiles::save_bank_writes_the_raw_colours_exactly()
{
    QFETCH(bool, raw);
    QFETCH(QList<int>, main);
    QFETCH(QList<int>, clash);
    QFETCH(QList<int>, swing);
    QFETCH(QByteArray, bytes);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    SetRawDisplay(form, raw);
    SetBars(form, "main", main);
    SetBars(form, "clash", clash);
    SetBars(form, "swing", swing);
    // The swing tab is hidden, yet its bars are still written as the w= line, so saving does not
    // depend on which tabs are visible.
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    // The settings buffer is set to Pending before saving so that the later compare shows the save
    // left it untouched.
    FormProbe::SettingsBuffer(form) = Pending;
    // The log length is taken before the save so LogSince can show that the save added no lines.
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("bank.ulvarindBank")};
    form.miSaveBank->trigger();

    QCOMPARE(Contents(h.Path("bank.ulvarindBank")), bytes);
    QCOMPARE(FilesIn(h.Documents()), QStringList{"bank.ulvarindBank"});
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // no box and no log line report the result
    QCOMPARE(h.dialogs.Calls.size(), 1);
    QCOMPARE(h.LogSince(before), QStringList());
}

// The extension check is case sensitive and looks only at the end of the name, so
// "bank.ULVARINDBANK" still gets ".ulvarindBank" appended and "bank.v2" becomes
// "bank.v2.ulvarindBank".
void TestBankFiles::save_name_gets_the_extension_unless_it_ends_with_it_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::newRow("bare name") << "bank" << "bank.ulvarindBank";
    QTest::newRow("exact extension") << "bank.ulvarindBank" << "bank.ulvarindBank";
    QTest::newRow("extension in other case") << "bank.ULVARINDBANK" << "bank.ULVARINDBANK.ulvarindBank";
    QTest::newRow("name with a dot") << "bank.v2" << "bank.v2.ulvarindBank";
}

void TestBankFiles::save_name_gets_the_extension_unless_it_ends_with_it()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    h.dialogs.Files = {h.Path(chosen)};
    // Calling the click handler directly, with the menu item as sender, must give the same result
    // as triggering the action.
    form.miSaveBankClick(form.miSaveBank);

    QCOMPARE(FilesIn(h.Documents()), QStringList{written});
    QVERIFY(Contents(h.Path(written)).startsWith("#filetype=Velorante Saber Bank\n"));
    QCOMPARE(h.dialogs.Calls.size(), 1);
}

// Each row is the answer scripted for the overwrite question and whether the existing file should
// then hold a bank.
void TestBankFiles::appended_extension_asks_before_replacing_a_file_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("yes replaces") << int(mrYes) << true;
    QTest::newRow("no keeps") << int(mrNo) << false;
}

void TestBankFiles::appended_extension_asks_before_replacing_a_file()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // A file already sits at the name the save will produce once the extension is appended.
    Put(h.Path("bank.v2.ulvarindBank"), "old\n");
    // the dialog asked about "bank.v2" only, so the tool asks about the name it writes
    h.dialogs.Files = {h.Path("bank.v2")};
    h.dialogs.Answers = {answer};
    form.miSaveBankClick(nullptr);

    const QList<ScriptedDialogs::Call> asked = h.dialogs.CallsOf("message");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).caption, QStringLiteral("Select an UlvarindBank File"));
    // The question names the completed file, and its two lines are split by a lone carriage
    // return.
    QCOMPARE(asked.at(0).text, QStringLiteral("bank.v2.ulvarindBank already exists.\rDo you want to replace it?"));
    QCOMPARE(asked.at(0).buttons, mbYes | mbNo);
    // On mrNo the file still holds "old\n", so only a replaced file starts with the header.
    QCOMPARE(Contents(h.Path("bank.v2.ulvarindBank")).startsWith(BankHeader.toLatin1()), replaced);
    QCOMPARE(FilesIn(h.Documents()), QStringList{"bank.v2.ulvarindBank"});

    // a name the dialog returned as it will be written was the dialog's own question
    h.dialogs.Calls.clear();
    Put(h.Path("other.ulvarindBank"), "old\n");
    h.dialogs.Files = {h.Path("other.ulvarindBank")};
    form.miSaveBankClick(nullptr);
    QCOMPARE(h.dialogs.CallsOf("message").size(), 0);
    QVERIFY(Contents(h.Path("other.ulvarindBank")).startsWith(BankHeader.toLatin1()));
}

void TestBankFiles::saved_bank_reads_back_into_the_same_colours_data()
{
    QTest::addColumn<bool>("savedRaw");
    QTest::addColumn<bool>("loadedRaw");
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("percentage to percentage") << false << false << QList<int>{50, 10, 30, 70};
    QTest::newRow("percentage to raw") << false << true << QList<int>{128, 26, 76, 178};
    QTest::newRow("raw to raw") << true << true << QList<int>{255, 1, 128, 254};
    QTest::newRow("raw to percentage") << true << false << QList<int>{100, 0, 50, 100};
}

void TestBankFiles::saved_bank_reads_back_into_the_same_colours()
{
    QFETCH(bool, savedRaw);
    QFETCH(bool, loadedRaw);
    QFETCH(QList<int>, shown);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    SetRawDisplay(form, savedRaw);
    const QList<int> saved = savedRaw ? QList<int>{255, 1, 128, 254} : QList<int>{50, 10, 30, 70};
    SetBars(form, "main", saved);
    // The clash page gets the four values reversed and swing gets them swapped in pairs, so each
    // page differs and a load onto the wrong page would fail the compares.
    SetBars(form, "clash", {saved[3], saved[2], saved[1], saved[0]});
    SetBars(form, "swing", {saved[1], saved[0], saved[3], saved[2]});
    h.dialogs.Files = {h.Path("round.ulvarindBank")};
    form.miSaveBankClick(nullptr);

    SetRawDisplay(form, loadedRaw);
    // All pages are zeroed before the load so every value shown afterwards can only have come from
    // the file.
    for (const char *page : {"main", "clash", "swing"})
        SetBars(form, page, {0, 0, 0, 0});
    h.dialogs.Files = {h.Path("round.ulvarindBank")};
    form.miLoadBankClick(nullptr);

    QCOMPARE(Bars(form, "main"), shown);
    QCOMPARE(Bars(form, "clash"), (QList<int>{shown[3], shown[2], shown[1], shown[0]}));
    QCOMPARE(Bars(form, "swing"), (QList<int>{shown[1], shown[0], shown[3], shown[2]}));
    // The edit box is compared with shown[2], the main page's third value, so it is checked to
    // follow the loaded bars as well.
    QCOMPARE(form.ledCBlue->text(), QString::number(shown[2]));
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
}

void TestBankFiles::load_bank_applies_colour_lines_in_file_order_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("main");
    QTest::addColumn<QList<int>>("clash");
    QTest::addColumn<QList<int>>("swing");
    QTest::addColumn<bool>("failed");

    // These match the values the test sets before loading, so a row that expects them says that
    // page was not touched.
    const QList<int> m{1, 1, 1, 1}, c{2, 2, 2, 2}, s{3, 3, 3, 3};  // as the editor held them
    QTest::newRow("as written")
        << QByteArray("#filetype=Velorante Saber Bank\nc=10,20,30,40\nf=50,60,70,80\nw=90,100,110,120\n")
        << QList<int>{10, 20, 30, 40} << QList<int>{50, 60, 70, 80} << QList<int>{90, 100, 110, 120} << false;
    // A leading byte order mark, CRLF and lone CR line ends, and a last line with no newline are
    // all accepted.
    QTest::newRow("mark, mixed line ends, last line open")
        << QByteArray("\xEF\xBB\xBF" "c=10,20,30,40\r\nf=50,60,70,80\rw=90,100,110,120") << QList<int>{10, 20, 30, 40}
        << QList<int>{50, 60, 70, 80} << QList<int>{90, 100, 110, 120} << false;
    // Key letters are matched in either case, and a later line for the same page replaces the
    // earlier one: c=5,6,7,8 overrides C=1,2,3,4.
    QTest::newRow("upper case and repeats, last wins")
        << QByteArray("C=1,2,3,4\nc=5,6,7,8\nF=9,9,9,9\nW=7,7,7,7\nw=6,6,6,6\n") << QList<int>{5, 6, 7, 8}
        << QList<int>{9, 9, 9, 9} << QList<int>{6, 6, 6, 6} << false;
    // A key followed by a digit, a line starting with a space, an unknown key and a blank line are
    // all skipped, so only f= changes a page.
    QTest::newRow("bank digit and other lines ignored")
        << QByteArray("c0=10,20,30,40\n c=4,4,4,4\nx=5,5,5,5\n\nf=50,60,70,80\n") << m << QList<int>{50, 60, 70, 80}
        << s << false;
    // A colour can also be eight hex digits of either case, two per channel: "00ff00Fe" gives 0,
    // 255, 0, 254.
    QTest::newRow("hex colours") << QByteArray("c=FF000080\nw=00ff00Fe\n") << QList<int>{255, 0, 0, 128} << c
                                 << QList<int>{0, 255, 0, 254} << false;
    QTest::newRow("header only") << QByteArray("#filetype=Velorante Saber Bank\n") << m << c << s << false;
    QTest::newRow("empty file") << QByteArray() << m << c << s << false;
    // Loading stops at the first bad line with one error box. The c= line before it has already
    // been applied, and the w= line after it never is.
    QTest::newRow("bad line part-way")
        << QByteArray("c=10,20,30,40\nf=zz\nw=90,100,110,120\n") << QList<int>{10, 20, 30, 40} << c << s << true;
}

void TestBankFiles::load_bank_applies_colour_lines_in_file_order()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, main);
    QFETCH(QList<int>, clash);
    QFETCH(QList<int>, swing);
    QFETCH(bool, failed);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // Raw display is used so the bars show the file's numbers unchanged.
    SetRawDisplay(form, true);
    SetBars(form, "main", {1, 1, 1, 1});
    SetBars(form, "clash", {2, 2, 2, 2});
    SetBars(form, "swing", {3, 3, 3, 3});
    // Clash is made the active page so that the load can be shown to leave it active.
    ShowPage(form, QStringLiteral("clash"));
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("in.ulvarindBank"), bytes);

    h.dialogs.Files = {h.Path("in.ulvarindBank")};
    form.miLoadBank->trigger();

    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    QCOMPARE(form.ledSwWhite->text(), QString::number(swing[3]));
    QCOMPARE(h.dialogs.CallsOf("error").size(), failed ? 1 : 0);
    // a hidden page is filled and stays hidden; the active page stays
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    QCOMPARE(form.pageControl->ActivePage(), form.TabClash);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
}

void TestBankFiles::real_save_dialog_completes_only_a_name_without_a_dot_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("returned");

    QTest::newRow("bare name") << "bank" << "bank.ulvarindBank";
    QTest::newRow("name with a dot") << "bank.v2" << "bank.v2";
}

void TestBankFiles::real_save_dialog_completes_only_a_name_without_a_dot()
{
    QFETCH(QString, typed);
    QFETCH(QString, returned);

    // A temporary home with a Documents folder makes DocumentsFolder resolve inside it, and the
    // dialog opens there.
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    SetHomeFolder(home.path());
    TFileDialogSetup setup;
    setup.Title = QStringLiteral("Select an UlvarindBank File");
    setup.Filter = QStringLiteral("Ulvarind Bank|*.ulvarindBank");
    setup.InitialDir = DocumentsFolder();
    setup.FileName = QStringLiteral("unnamed.ulvarindBank");
    setup.DefaultExt = QStringLiteral("ulvarindBank");
    // Overwrite prompt and sizing are expected to appear on the Qt dialog as overwrite
    // confirmation and a size grip, and both are checked after it closes.
    setup.Options = ofOverwritePrompt | ofEnableSizing | ofDontAddToRecent;

    // the user types a name into the real dialog and confirms it; what the
    // dialog was given is looked at once it has closed
    QString title, folder, suffix;
    QStringList filters;
    bool saving = false, asks = false, sizable = false;
    QTimer typing;
    // ExecuteSave blocks in the dialog's own event loop, so the timer keeps polling until the file
    // dialog becomes the active modal widget.
    typing.setInterval(10);
    connect(&typing, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The timer is stopped at once so the name is typed and the dialog accepted only once.
        typing.stop();
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // A slash is appended so the folder compares directly with DocumentsFolderOf.
        folder = dialog->directory().absolutePath() + QLatin1Char('/');
        suffix = dialog->defaultSuffix();
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        asks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        sizable = dialog->isSizeGripEnabled();
        // typed into the name box (selectFile leaves a focused box alone)
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(typed);
        static_cast<QDialog *>(dialog)->accept();  // as the Save button does
    });
    typing.start();
    TQtDialogs real;
    const QString chosen = real.ExecuteSave(setup);
    // The home folder is reset before the compares so a failing check cannot leave later tests
    // pointing into the temporary directory, which is removed when it goes out of scope.
    SetHomeFolder({});

    QCOMPARE(title, setup.Title);
    QCOMPARE(filters, QStringList{"Ulvarind Bank (*.ulvarindBank)"});
    QCOMPARE(folder, DocumentsFolderOf(home.path()));
    QCOMPARE(suffix, QStringLiteral("ulvarindBank"));
    QVERIFY(saving && asks && sizable);
    // The dialog appends the default suffix only to a name without a dot; "bank.v2" comes back
    // unchanged, and the save handler itself then completes it, as the earlier tests show.
    QCOMPARE(chosen, DocumentsFolderOf(home.path()) + returned);
}

QTEST_MAIN(TestBankFiles)
#include "test_bankfiles.moc"
