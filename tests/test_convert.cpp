/*
 * Checks how TryStrToInt and StrToInt from platform/convert.h turn text into a 32-bit integer,
 * using row tables. One table lists texts that parse, with their values; another lists texts that
 * must fail. Each table drives two tests. TryStrToInt must return true and write the value, or
 * return false and leave its target alone. StrToInt must return the value, or throw EConvertError
 * with a message that quotes the text. A last test checks that the error is a std::runtime_error
 * and that what() carries the message as UTF-8.
 */
#include <QTest>

#include "platform/convert.h"

class TestConvert : public QObject {
    Q_OBJECT

private slots:
    void tryStrToIntAccepts_data();
    void tryStrToIntAccepts();
    void strToIntReturnsValue_data();
    void strToIntReturnsValue();
    void tryStrToIntRejects_data();
    void tryStrToIntRejects();
    void strToIntRaisesNamingText_data();
    void strToIntRaisesNamingText();
    void errorIsRuntimeErrorWithMessage();
};

void TestConvert::tryStrToIntAccepts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("plain") << "255" << 255;
    QTest::newRow("plus sign") << "+42" << 42;
    QTest::newRow("minus sign") << "-3" << -3;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading zeros") << "000128" << 128;
    QTest::newRow("many leading zeros") << "000000000000000000000007" << 7;
    QTest::newRow("leading blanks") << "   12" << 12;
    QTest::newRow("leading tab") << "\t12" << 12;
    QTest::newRow("blanks and tabs then sign") << " \t -12" << -12;
    QTest::newRow("decimal max") << "2147483647" << 2147483647;
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int, so negating it would produce a wider type.
    QTest::newRow("decimal min") << "-2147483648" << int(-2147483647 - 1);

    // Hex takes $, x, X, 0x or 0X before the digits, in any letter case, with any sign placed
    // before the prefix; for example "$aB" is 10*16+11 = 171.
    QTest::newRow("dollar hex") << "$FF" << 255;
    QTest::newRow("dollar hex lower") << "$ff" << 255;
    QTest::newRow("dollar hex mixed") << "$aB" << 171;
    QTest::newRow("x hex") << "x1F" << 31;
    QTest::newRow("X hex") << "X1f" << 31;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("0X hex") << "0XfF" << 255;
    QTest::newRow("hex leading zeros") << "$0000000000FF" << 255;
    QTest::newRow("sign before dollar") << "-$10" << -16;
    QTest::newRow("plus before 0x") << "+0x10" << 16;
    QTest::newRow("blank, sign, x") << "  -x7F" << -127;
    QTest::newRow("hex max") << "$7FFFFFFF" << 2147483647;
    QTest::newRow("hex min") << "-$80000000" << int(-2147483647 - 1);

    // A % prefix means binary, so "-%11" is -3. The min row is a 1 followed by 31 zeros (2^31),
    // which is accepted only when negated.
    QTest::newRow("binary") << "%101" << 5;
    QTest::newRow("binary negative") << "-%11" << -3;
    QTest::newRow("binary max") << "%1111111111111111111111111111111" << 2147483647;
    QTest::newRow("binary min") << "-%10000000000000000000000000000000" << int(-2147483647 - 1);

    // An & prefix means octal, so "&17" is 8+7 = 15, and &17777777777 is 2^31-1.
    QTest::newRow("octal") << "&17" << 15;
    QTest::newRow("octal negative") << "-&777" << -511;
    QTest::newRow("octal max") << "&17777777777" << 2147483647;
    QTest::newRow("octal min") << "-&20000000000" << int(-2147483647 - 1);
}

void TestConvert::tryStrToIntAccepts()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    // No row expects -99, so comparing afterwards proves the call really wrote the value.
    int32_t value = -99;
    QVERIFY(TryStrToInt(text, value));
    QCOMPARE(value, expected);
}

void TestConvert::strToIntReturnsValue_data()
{
    // Reusing the accept rows holds both entry points to the same values for every text.
    tryStrToIntAccepts_data();
}

void TestConvert::strToIntReturnsValue()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    QCOMPARE(StrToInt(text), expected);
}

void TestConvert::tryStrToIntRejects_data()
{
    QTest::addColumn<QString>("text");

    // Only blanks and tabs may come before the number, and a sign may only come before the prefix.
    // Nothing may follow the digits, and a bare sign or prefix with no digits fails.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("tab only") << "\t";
    QTest::newRow("sign only") << "-";
    QTest::newRow("plus only") << "+";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("x only") << "x";
    QTest::newRow("0x only") << "0x";
    QTest::newRow("percent only") << "%";
    QTest::newRow("ampersand only") << "&";
    QTest::newRow("sign then prefix only") << "-$";
    QTest::newRow("trailing blank") << "4 ";
    QTest::newRow("trailing CR") << "4\r";
    QTest::newRow("trailing LF") << "4\n";
    QTest::newRow("trailing letter") << "12a";
    QTest::newRow("decimal point") << "1.0";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("letters") << "GG";
    // Without a prefix, text is read as decimal, so letter digits are rejected.
    QTest::newRow("hex digits without prefix") << "FF";
    QTest::newRow("two signs") << "+-5";
    QTest::newRow("blank after sign") << "- 5";
    QTest::newRow("blank inside") << "1 2";
    QTest::newRow("leading CR") << "\r1";
    QTest::newRow("leading LF") << "\n1";
    QTest::newRow("sign after prefix") << "$-10";
    // A prefix counts only at the start, after any sign, and never after digits.
    QTest::newRow("prefix after leading zero") << "00x1";
    QTest::newRow("two prefixes") << "$$1";
    QTest::newRow("bad hex digit") << "$1G";
    QTest::newRow("bad binary digit") << "%102";
    QTest::newRow("bad octal digit") << "&8";
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa1");
    QTest::newRow("full-width digit") << QString::fromUtf8("\xef\xbc\x91");
    // These rows pass each base's range by exactly one; the 23-digit row shows that a value past
    // 64 bits is still rejected.
    QTest::newRow("decimal above max") << "2147483648";
    QTest::newRow("decimal below min") << "-2147483649";
    QTest::newRow("far beyond 64 bits") << "99999999999999999999999";
    QTest::newRow("hex above max") << "$80000000";
    // A pattern with all 32 bits set is rejected rather than read as -1.
    QTest::newRow("hex all ones") << "$FFFFFFFF";
    QTest::newRow("hex below min") << "-$80000001";
    QTest::newRow("binary above max") << "%10000000000000000000000000000000";
    QTest::newRow("binary below min") << "-%10000000000000000000000000000001";
    QTest::newRow("octal above max") << "&20000000000";
    QTest::newRow("octal below min") << "-&20000000001";
    // Text after an embedded NUL still counts, so the row must fail.
    QTest::newRow("a NUL after the digits") << QStringLiteral("12") + QChar(0x0000) + QStringLiteral("tail");
}

void TestConvert::tryStrToIntRejects()
{
    QFETCH(QString, text);

    int32_t value = -99;
    QVERIFY(!TryStrToInt(text, value));
    QCOMPARE(value, -99); // a failed conversion leaves the target alone
}

void TestConvert::strToIntRaisesNamingText_data()
{
    tryStrToIntRejects_data();
}

void TestConvert::strToIntRaisesNamingText()
{
    QFETCH(QString, text);

    try {
        StrToInt(text);
        QFAIL("no EConvertError raised");
    } catch (const EConvertError &e) {
        // The expected message is the text in double quotes followed by " is an invalid integer",
        // so empty text gives "" is an invalid integer.
        const QString message = u'"' + text + QStringLiteral("\" is an invalid integer");
        QCOMPARE(e.Message(), message);
        // what() holds its UTF-8 form, which as a C string ends at a NUL
        QCOMPARE(QByteArray(e.what()), message.toUtf8().split('\0').first());
    }
}

void TestConvert::errorIsRuntimeErrorWithMessage()
{
    try {
        // "%12" fails because 2 is not a binary digit; catching std::runtime_error shows that
        // EConvertError derives from it.
        StrToInt(QStringLiteral("%12"));
        QFAIL("no error raised");
    } catch (const std::runtime_error &e) {
        // The text is quoted as is, without any placeholder substitution.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("\"%12\" is an invalid integer"));
    }
    // When built directly, the message is kept as given, without quotes; the é checks that what()
    // is UTF-8 encoded.
    const EConvertError direct(QStringLiteral("caf\u00e9"));
    QCOMPARE(QString::fromUtf8(direct.what()), QStringLiteral("caf\u00e9"));
}

// No application object is created, since these tests need no widgets or event loop.
QTEST_APPLESS_MAIN(TestConvert)
#include "test_convert.moc"
