/*
 * Unit tests for TRGBWColour, the ScaleRound helper and the colour text parser, run as QTest
 * data-driven slots. Each `name_data` slot fills a table that its namesake reads with QFETCH, and
 * some `_data` slots reuse another slot's table. Tracing is checked by attaching a RecordingSink
 * through SetMemo; OperationNamed turns a row's label into one call on the colour. Most checks
 * build the starting state with Make and compare stored raw channels, so percentage rounding,
 * saturation, the GetRGB packing, the saber corrections and the parse failures can each be traced
 * to exact numbers.
 */
#include <QTest>

#include <functional>
#include <limits>

#include "colour/rgbwcolour.h"
#include "platform/convert.h"

namespace {

// The int32 bounds are the edge inputs: scaling at them must saturate instead of wrapping, and raw
// storage must pass them through unchanged.
constexpr int kMax = std::numeric_limits<int32_t>::max();
constexpr int kMin = std::numeric_limits<int32_t>::min();

// Keeps every trace line it is given, in order.
class RecordingSink : public ITraceSink {
public:
    void AppendLine(const QString &line) override { lines << line; }
    // Public so the tests can compare the whole ordered sequence with QCOMPARE; an empty message
    // is stored as its own empty entry, as wrMemo checks.
    QStringList lines;
};

// Sets all four channels to the raw values given, so a test starts from an exact state with no
// percentage rounding; it is also used on the expected side of some comparisons.
TRGBWColour Make(int r, int g, int b, int w)
{
    TRGBWColour c;
    c.SetColour(r, g, b, w);
    return c;
}

// Builds the exact EConvertError text expected for a rejected piece, with the piece wrapped in
// double quotes.
QString InvalidMessage(const QString &text)
{
    return u'"' + text + QStringLiteral("\" is an invalid integer");
}

// One call of a tracing or non-tracing operation, returning the value it gives
// or, for a setter, the channel it stores.
using Operation = std::function<int(TRGBWColour &)>;

// The labels must match the strings in the `_data` tables character for character. An unknown
// label returns an empty std::function, which each test rejects with QVERIFY(op) before calling
// it. Setters return the stored raw channel, so one int shows the effect of both percentage and
// raw mode.
Operation OperationNamed(const QString &name)
{
    if (name == u"SetRedValue %50")
        return [](TRGBWColour &c) { c.SetRedValue(50, true); return c.GetRed(); };
    if (name == u"SetRedValue raw 50")
        return [](TRGBWColour &c) { c.SetRedValue(50, false); return c.GetRed(); };
    if (name == u"SetGreenValue %30")
        return [](TRGBWColour &c) { c.SetGreenValue(30, true); return c.GetGreen(); };
    if (name == u"SetGreenValue raw -7")
        return [](TRGBWColour &c) { c.SetGreenValue(-7, false); return c.GetGreen(); };
    if (name == u"GetRedValue %")
        return [](TRGBWColour &c) { return c.GetRedValue(true); };
    if (name == u"GetRedValue raw")
        return [](TRGBWColour &c) { return c.GetRedValue(false); };
    if (name == u"GetRGB")
        return [](TRGBWColour &c) { return int(c.GetRGB()); };
    if (name == u"SetBlueValue %50")
        return [](TRGBWColour &c) { c.SetBlueValue(50, true); return c.GetBlue(); };
    if (name == u"SetWhiteValue %50")
        return [](TRGBWColour &c) { c.SetWhiteValue(50, true); return c.GetWhite(); };
    if (name == u"GetGreenValue %")
        return [](TRGBWColour &c) { return c.GetGreenValue(true); };
    if (name == u"GetBlueValue %")
        return [](TRGBWColour &c) { return c.GetBlueValue(true); };
    if (name == u"GetWhiteValue %")
        return [](TRGBWColour &c) { return c.GetWhiteValue(true); };
    if (name == u"SetPercentage")
        return [](TRGBWColour &c) { c.SetPercentage(50, 50, 50, 50); return c.GetRed(); };
    if (name == u"SetColourValues %")
        return [](TRGBWColour &c) { c.SetColourValues(50, 50, 50, 50, true); return c.GetRed(); };
    if (name == u"SetColourValues raw")
        return [](TRGBWColour &c) { c.SetColourValues(9, 8, 7, 6, false); return c.GetRed(); };
    if (name == u"SetColour text")
        return [](TRGBWColour &c) { c.SetColour(QStringLiteral("1,2,3,4")); return c.GetRed(); };
    if (name == u"SetRGB")
        return [](TRGBWColour &c) { c.SetRGB(255, 0, 0); return c.GetRed(); };
    if (name == u"CorrectToSaber")
        return [](TRGBWColour &c) { return c.CorrectToSaber()->GetRed(); };
    if (name == u"CorrectFromSaber")
        return [](TRGBWColour &c) { return c.CorrectFromSaber()->GetRed(); };
    if (name == u"ToCSV")
        return [](TRGBWColour &c) { return int(c.ToCSV().size()); };
    return {};
}

} // namespace

// QTest runs the private slots in declaration order, and each `_data` slot feeds the slot of the
// same name without the suffix.
class TestColour : public QObject {
    Q_OBJECT

private slots:
    void newColourIsBlack();

    void scaleRound_data();
    void scaleRound();

    void percentageToRaw_data();
    void percentageToRaw();
    void rawToPercentage_data();
    void rawToPercentage();
    void percentageRoundTripIsExact();
    void rawRoundTrip_data();
    void rawRoundTrip();
    void rawModePassesValuesUnchanged_data();
    void rawModePassesValuesUnchanged();

    void traceWithSink_data();
    void traceWithSink();
    void noTraceWithoutSink_data();
    void noTraceWithoutSink();
    void silentOperations_data();
    void silentOperations();
    void editorReadTracesFourLines();
    void wrMemo();

    void setRgb_data();
    void setRgb();
    void setRgbPureRedReadsAsPercentages();
    void getRgb_data();
    void getRgb();

    void correctFromSaber_data();
    void correctFromSaber();
    void correctToSaber_data();
    void correctToSaber();
    void correctionRoundTrip_data();
    void correctionRoundTrip();
    void copiesCarryNoSink();

    void toCsv_data();
    void toCsv();

    void setColourText_data();
    void setColourText();
    void setColourTextFails_data();
    void setColourTextFails();
    void getColour_data();
    void getColour();
    void getColourFails_data();
    void getColourFails();
};

// A default-constructed colour has all four channels at zero, and ToCSV writes them with no
// spaces.
void TestColour::newColourIsBlack()
{
    const TRGBWColour c;
    QCOMPARE(c.GetRed(), 0);
    QCOMPARE(c.GetGreen(), 0);
    QCOMPARE(c.GetBlue(), 0);
    QCOMPARE(c.GetWhite(), 0);
    QCOMPARE(c.ToCSV(), QStringLiteral("0,0,0,0"));
}

// Expected value is x*m/d rounded half to even and then clamped to the int32 range.
void TestColour::scaleRound_data()
{
    QTest::addColumn<qlonglong>("x");
    QTest::addColumn<qlonglong>("m");
    QTest::addColumn<qlonglong>("d");
    QTest::addColumn<int>("expected");

    QTest::newRow("exact") << 100LL << 255LL << 100LL << 255;
    // 10*255/100 = 25.5 goes to the even 26, while 30*255/100 = 76.5 goes down to the even 76, not
    // 77.
    QTest::newRow("half up to even") << 10LL << 255LL << 100LL << 26;
    QTest::newRow("half down to even") << 30LL << 255LL << 100LL << 76;
    QTest::newRow("negative half to even 26") << -10LL << 255LL << 100LL << -26;
    QTest::newRow("negative half to even 76") << -30LL << 255LL << 100LL << -76;
    QTest::newRow("below half") << 1LL << 100LL << 255LL << 0;
    QTest::newRow("above half") << 2LL << 100LL << 255LL << 1;
    // 170*256/170 is 256, so ScaleRound itself applies no 255 ceiling.
    QTest::newRow("display red 256 not 255") << 170LL << 256LL << 170LL << 256;
    // 1431655764*255/170 is exactly 2147483646. One more gives 2147483647.5, whose even neighbour
    // 2147483648 is out of range, so it saturates to kMax. On the negative side, -2147483647.5
    // rounds to the even -2147483648, which is exactly kMin.
    QTest::newRow("largest fitting") << 1431655764LL << 255LL << 170LL << 2147483646;
    QTest::newRow("half above max saturates") << 1431655765LL << 255LL << 170LL << kMax;
    QTest::newRow("above max saturates") << 2147483647LL << 255LL << 170LL << kMax;
    QTest::newRow("min exactly") << -1431655765LL << 255LL << 170LL << kMin;
    QTest::newRow("below min saturates") << -2147483648LL << 255LL << 170LL << kMin;
    // The 64-bit product x*m overflows here, yet the result must still saturate by its sign rather
    // than wrap.
    QTest::newRow("beyond 64-bit product") << std::numeric_limits<qint64>::max() << 4LL << 1LL << kMax;
    QTest::newRow("beyond 64-bit product negative") << std::numeric_limits<qint64>::min() << 4LL << 1LL << kMin;
}

void TestColour::scaleRound()
{
    QFETCH(qlonglong, x);
    QFETCH(qlonglong, m);
    QFETCH(qlonglong, d);
    QFETCH(int, expected);

    QCOMPARE(ScaleRound(x, m, d), expected);
}

// Raw value is p*255/100 rounded half to even: 50 gives 127.5, which becomes 128; 67 gives 170.85,
// which becomes 171. Percentages above 100 or below 0 are scaled, not clamped.
void TestColour::percentageToRaw_data()
{
    QTest::addColumn<int>("percentage");
    QTest::addColumn<int>("raw");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 3;
    QTest::newRow("10 halfway") << 10 << 26;
    QTest::newRow("30 halfway") << 30 << 76;
    QTest::newRow("50 halfway") << 50 << 128;
    QTest::newRow("67") << 67 << 171;
    QTest::newRow("70 halfway") << 70 << 178;
    QTest::newRow("90 halfway") << 90 << 230;
    QTest::newRow("99") << 99 << 252;
    QTest::newRow("100") << 100 << 255;
    QTest::newRow("above 100 not clamped") << 200 << 510;
    QTest::newRow("negative not clamped") << -10 << -26;
    QTest::newRow("saturates high") << kMax << kMax;
    QTest::newRow("saturates low") << kMin << kMin;
}

// Checks the four per-channel setters, SetPercentage and SetColourValues. The fixed 0 and 100 in
// the other slots (100 gives 255) prove that each argument lands in its own channel.
void TestColour::percentageToRaw()
{
    QFETCH(int, percentage);
    QFETCH(int, raw);

    TRGBWColour c;
    c.SetRedValue(percentage, true);
    c.SetGreenValue(percentage, true);
    c.SetBlueValue(percentage, true);
    c.SetWhiteValue(percentage, true);
    QCOMPARE(c.GetRed(), raw);
    QCOMPARE(c.GetGreen(), raw);
    QCOMPARE(c.GetBlue(), raw);
    QCOMPARE(c.GetWhite(), raw);

    TRGBWColour p;
    p.SetPercentage(percentage, 0, percentage, 100);
    QCOMPARE(p.GetRed(), raw);
    QCOMPARE(p.GetGreen(), 0);
    QCOMPARE(p.GetBlue(), raw);
    QCOMPARE(p.GetWhite(), 255);

    TRGBWColour v;
    v.SetColourValues(0, percentage, 100, percentage, true);
    QCOMPARE(v.GetRed(), 0);
    QCOMPARE(v.GetGreen(), raw);
    QCOMPARE(v.GetBlue(), 255);
    QCOMPARE(v.GetWhite(), raw);
}

// Percentage is raw*100/255 rounded: 1 gives 0.39, so 0; 2 gives 0.78, so 1; 254 gives 99.6, so
// 100. Distinct raw values can therefore read as the same percentage.
void TestColour::rawToPercentage_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("percentage");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("128") << 128 << 50;
    QTest::newRow("129") << 129 << 51;
    QTest::newRow("170") << 170 << 67;
    QTest::newRow("254") << 254 << 100;
    QTest::newRow("255") << 255 << 100;
    QTest::newRow("382 not clamped") << 382 << 150;
    QTest::newRow("negative not clamped") << -255 << -100;
    // kMax*100/255 is about 842150449.8, so the result fits in range and is rounded, not
    // saturated.
    QTest::newRow("max") << kMax << 842150450;
    QTest::newRow("min") << kMin << -842150450;
}

void TestColour::rawToPercentage()
{
    QFETCH(int, raw);
    QFETCH(int, percentage);

    const TRGBWColour c = Make(raw, raw, raw, raw);
    QCOMPARE(c.GetRedValue(true), percentage);
    QCOMPARE(c.GetGreenValue(true), percentage);
    QCOMPARE(c.GetBlueValue(true), percentage);
    QCOMPARE(c.GetWhiteValue(true), percentage);
}

// For every whole percentage from 0 to 100, percent to raw to percent gives back the same value:
// the raw rounding error of at most 0.5 is under 0.2 percent after dividing by 2.55.
void TestColour::percentageRoundTripIsExact()
{
    for (int p = 0; p <= 100; ++p) {
        TRGBWColour c;
        c.SetRedValue(p, true);
        c.SetWhiteValue(p, true);
        QCOMPARE(c.GetRedValue(true), p);
        QCOMPARE(c.GetWhiteValue(true), p);
    }
}

// Raw to percent to raw is lossy: 1 reads as 0% and is stored back as 0, while 129 reads as 51%
// and is stored back as 130.05, rounded to 130.
void TestColour::rawRoundTrip_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("back");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1 lost") << 1 << 0;
    QTest::newRow("128") << 128 << 128;
    QTest::newRow("129 moves") << 129 << 130;
    QTest::newRow("255") << 255 << 255;
}

void TestColour::rawRoundTrip()
{
    QFETCH(int, raw);
    QFETCH(int, back);

    const TRGBWColour source = Make(0, raw, 0, 0);
    TRGBWColour c;
    c.SetGreenValue(source.GetGreenValue(true), true);
    QCOMPARE(c.GetGreen(), back);
}

// With the flag false, setters and getters copy values unchanged, including negatives and both
// int32 bounds.
void TestColour::rawModePassesValuesUnchanged_data()
{
    QTest::addColumn<int>("value");

    QTest::newRow("0") << 0;
    QTest::newRow("50") << 50;
    QTest::newRow("382") << 382;
    QTest::newRow("negative") << -1;
    QTest::newRow("max") << kMax;
    QTest::newRow("min") << kMin;
}

void TestColour::rawModePassesValuesUnchanged()
{
    QFETCH(int, value);

    TRGBWColour c;
    c.SetRedValue(value, false);
    c.SetGreenValue(value, false);
    c.SetBlueValue(value, false);
    c.SetWhiteValue(value, false);
    QCOMPARE(c.GetRedValue(false), value);
    QCOMPARE(c.GetGreenValue(false), value);
    QCOMPARE(c.GetBlueValue(false), value);
    QCOMPARE(c.GetWhiteValue(false), value);

    TRGBWColour v;
    // The distinct 1 and 2 for green and white catch any mix-up in argument order.
    v.SetColourValues(value, 1, value, 2, false);
    QCOMPARE(v.GetRed(), value);
    QCOMPARE(v.GetGreen(), 1);
    QCOMPARE(v.GetBlue(), value);
    QCOMPARE(v.GetWhite(), 2);
}

// Each row gives the starting channels, the returned value and the exact trace lines. Setters
// trace the input and then the stored value; GetRedValue traces the stored raw value and then the
// value it returns; GetRGB traces the four channels and then the three packed bytes.
void TestColour::traceWithSink_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("SetRedValue percentage")
        << "SetRedValue %50" << 0 << 0 << 0 << 0 << 128
        << QStringList{"setRed 1,50", "setRed 2,128"};
    QTest::newRow("SetRedValue raw")
        << "SetRedValue raw 50" << 0 << 0 << 0 << 0 << 50
        << QStringList{"setRed 1,50", "setRed 2,50"};
    QTest::newRow("SetGreenValue percentage")
        << "SetGreenValue %30" << 0 << 0 << 0 << 0 << 76
        << QStringList{"setGreen 1,30", "setGreen 2,76"};
    QTest::newRow("SetGreenValue raw negative")
        << "SetGreenValue raw -7" << 0 << 0 << 0 << 0 << -7
        << QStringList{"setGreen 1,-7", "setGreen 2,-7"};
    QTest::newRow("GetRedValue percentage")
        << "GetRedValue %" << 128 << 0 << 0 << 0 << 50
        << QStringList{"getRedV 1,128", "getRedV 2,50"};
    QTest::newRow("GetRedValue raw")
        << "GetRedValue raw" << 382 << 0 << 0 << 0 << 382
        << QStringList{"getRedV 1,382", "getRedV 2,382"};
    // 201 is 151 + 50, where 151 is 100*256/170 rounded. Green is 50 + 50 = 100 and blue is 0 + 50
    // = 50. Red sits in the low byte.
    QTest::newRow("GetRGB")
        << "GetRGB" << 100 << 50 << 0 << 50 << int(201 | (100 << 8) | (50 << 16))
        << QStringList{"RGBW : 100, 50, 0, 50", "-> RGB : 201, 100, 50"};
    // Green -3 appears as -3 in the trace but as its low byte 0xFD in the packed value.
    QTest::newRow("GetRGB negative channels")
        << "GetRGB" << 0 << -3 << 0 << 0 << int(0 | (0xFD << 8))
        << QStringList{"RGBW : 0, -3, 0, 0", "-> RGB : 0, -3, 0"};
}

void TestColour::traceWithSink()
{
    QFETCH(QString, operation);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(int, result);
    QFETCH(QStringList, lines);

    // The sink is declared before the colour, so it is destroyed after it and outlives every trace
    // call.
    RecordingSink sink;
    TRGBWColour c = Make(red, green, blue, white);
    c.SetMemo(&sink);
    const Operation op = OperationNamed(operation);
    QVERIFY(op);
    QCOMPARE(op(c), result);
    QCOMPARE(sink.lines, lines);
}

// Reuses the trace table; its lines column is fetched by neither slot here, only by traceWithSink.
void TestColour::noTraceWithoutSink_data()
{
    traceWithSink_data();
}

// Each operation must return the same result whether or not it traces, so attaching a sink never
// changes values.
void TestColour::noTraceWithoutSink()
{
    QFETCH(QString, operation);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(int, result);

    // A sink attached to another colour must stay untouched.
    RecordingSink sink;
    TRGBWColour other;
    other.SetMemo(&sink);

    TRGBWColour c = Make(red, green, blue, white);
    const Operation op = OperationNamed(operation);
    QVERIFY(op);
    QCOMPARE(op(c), result);
    QVERIFY(sink.lines.isEmpty());

    // Detaching the sink silences a colour again.
    TRGBWColour detached = Make(red, green, blue, white);
    // SetMemo(nullptr) detaches the sink; a colour that once had a sink must then stay silent.
    detached.SetMemo(&sink);
    detached.SetMemo(nullptr);
    QCOMPARE(op(detached), result);
    QVERIFY(sink.lines.isEmpty());
}

// Operations that must write no trace even when a sink is attached.
void TestColour::silentOperations_data()
{
    QTest::addColumn<QString>("operation");

    for (const char *name : {"SetBlueValue %50", "SetWhiteValue %50", "GetGreenValue %",
                             "GetBlueValue %", "GetWhiteValue %", "SetPercentage",
                             "SetColourValues %", "SetColourValues raw", "SetColour text",
                             "SetRGB", "CorrectToSaber", "CorrectFromSaber", "ToCSV"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestColour::silentOperations()
{
    QFETCH(QString, operation);

    RecordingSink sink;
    // Non-zero channels give the corrections and GetRGB real input; red 128 with other channels
    // set makes both saber corrections change red.
    TRGBWColour c = Make(128, 10, 20, 30);
    c.SetMemo(&sink);
    const Operation op = OperationNamed(operation);
    QVERIFY(op);
    op(c);
    // On failure, QVERIFY2 prints any unexpected trace lines joined by '|'.
    QVERIFY2(sink.lines.isEmpty(), qPrintable(sink.lines.join(u'|')));
}

// Only the red and green setters trace, two lines each. Blue and white are still stored: 70%
// becomes 178.5, rounded to 178, and 1% becomes 2.55, rounded to 3.
void TestColour::editorReadTracesFourLines()
{
    RecordingSink sink;
    TRGBWColour c;
    c.SetMemo(&sink);
    c.SetRedValue(10, true);
    c.SetGreenValue(90, true);
    c.SetBlueValue(70, true);
    c.SetWhiteValue(1, true);

    const QStringList expected{"setRed 1,10", "setRed 2,26", "setGreen 1,90", "setGreen 2,230"};
    QCOMPARE(sink.lines, expected);
    QCOMPARE(c.ToCSV(), QStringLiteral("26,230,178,3"));
}

// Without a sink, WrMemo does nothing. With a sink, every message is passed on in order, including
// an empty one.
void TestColour::wrMemo()
{
    TRGBWColour c;
    c.WrMemo(QStringLiteral("dropped")); // no sink: nothing happens

    RecordingSink sink;
    c.SetMemo(&sink);
    c.WrMemo(QStringLiteral("first"));
    c.WrMemo(QString());
    c.WrMemo(QStringLiteral("third"));
    QCOMPARE(sink.lines, (QStringList{"first", "", "third"}));
}

// In every row, white is the smallest of r, g and b, and it is taken off green and blue. Red is
// lowered too: 255 becomes 170 and 3 becomes 2.
void TestColour::setRgb_data()
{
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");

    QTest::newRow("pure red") << 255 << 0 << 0 << 170 << 0 << 0 << 0;
    QTest::newRow("white") << 255 << 255 << 255 << 0 << 0 << 0 << 255;
    QTest::newRow("darkest grey") << 1 << 1 << 1 << 0 << 0 << 0 << 1;
    QTest::newRow("mixed") << 200 << 100 << 50 << 100 << 50 << 0 << 50;
    QTest::newRow("orange") << 255 << 128 << 0 << 170 << 128 << 0 << 0;
    QTest::newRow("black") << 0 << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("cyan grey") << 10 << 200 << 255 << 0 << 190 << 245 << 10;
    QTest::newRow("red 3 rounds to 2") << 3 << 0 << 0 << 2 << 0 << 0 << 0;
}

void TestColour::setRgb()
{
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);

    // Starting from 9 in every channel proves that each channel is overwritten, including those
    // expected to be 0.
    TRGBWColour c = Make(9, 9, 9, 9);
    c.SetRGB(r, g, b);
    QCOMPARE(c.GetRed(), red);
    QCOMPARE(c.GetGreen(), green);
    QCOMPARE(c.GetBlue(), blue);
    QCOMPARE(c.GetWhite(), white);

    // The display-colour form gives the same, its top byte ignored.
    TRGBWColour d = Make(9, 9, 9, 9);
    // The TGraphicsColor form has red in the low byte, then green, then blue. The 0xAB top byte
    // must not affect the result.
    d.SetRGB(TGraphicsColor(0xAB000000u | uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16)));
    QCOMPARE(d.ToCSV(), c.ToCSV());
}

// 0x0000FF is red 255 in this layout. It is stored as red 170, which reads back as 170*100/255 =
// 66.67, rounded to 67.
void TestColour::setRgbPureRedReadsAsPercentages()
{
    TRGBWColour c;
    c.SetRGB(TGraphicsColor(0x0000FF));
    QCOMPARE(c.GetRedValue(true), 67);
    QCOMPARE(c.GetGreenValue(true), 0);
    QCOMPARE(c.GetBlueValue(true), 0);
    QCOMPARE(c.GetWhiteValue(true), 0);
}

// The rows expect red to be scaled up (170 becomes 256, capped at 255) and white added to every
// channel. Examples: "first clamp lowers green" takes green 128 down by the 1 over, to 127; in
// "green and white", 200/328/200 is 73 over, giving 127/255/127.
void TestColour::getRgb_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");

    QTest::newRow("saber red") << 170 << 0 << 0 << 0 << 255 << 0 << 0;
    QTest::newRow("first clamp lowers green") << 170 << 128 << 0 << 0 << 255 << 127 << 0;
    QTest::newRow("mixed") << 100 << 50 << 0 << 50 << 201 << 100 << 50;
    QTest::newRow("white only") << 0 << 0 << 0 << 255 << 255 << 255 << 255;
    QTest::newRow("second clamp removes white") << 170 << 0 << 0 << 255 << 255 << 0 << 0;
    QTest::newRow("all full") << 255 << 255 << 255 << 255 << 255 << 126 << 126;
    QTest::newRow("green and white") << 0 << 128 << 0 << 200 << 127 << 255 << 127;
    QTest::newRow("black") << 0 << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("first clamp floors at 0") << 255 << 0 << 10 << 0 << 255 << 0 << 0;
    QTest::newRow("extremes high") << kMax << kMax << kMax << kMax << 255 << 255 << 255;
    QTest::newRow("extremes low, low 8 bits") << 0 << kMin << 0 << kMin << 0 << 0 << 0;
    QTest::newRow("negative, low 8 bits") << 0 << -1 << 0 << 0 << 0 << 255 << 0;
}

void TestColour::getRgb()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);

    const TRGBWColour c = Make(red, green, blue, white);
    const TGraphicsColor rgb = c.GetRGB();
    // The packed value is read byte by byte: red, green, blue, and a top byte that must be zero.
    QCOMPARE(int(rgb & 0xFF), r);
    QCOMPARE(int((rgb >> 8) & 0xFF), g);
    QCOMPARE(int((rgb >> 16) & 0xFF), b);
    QCOMPARE(int(rgb >> 24), 0);
    // Comparing with a fresh Make shows that GetRGB leaves the channels unchanged.
    QCOMPARE(c.ToCSV(), Make(red, green, blue, white).ToCSV()); // the colour itself is untouched
}

// When any of green, blue or white is non-zero, even negative, red becomes red*255/170 rounded
// half to even and saturated. With all three zero, red is unchanged even at kMax. Examples: 255
// gives 382.5, so 382; 1 gives 1.5, so 2; 3 gives 4.5, so 4.
void TestColour::correctFromSaber_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");
    QTest::addColumn<int>("corrected");

    QTest::newRow("255 with green, half to even") << 255 << 10 << 0 << 0 << 382;
    QTest::newRow("pure red unchanged") << 255 << 0 << 0 << 0 << 255;
    QTest::newRow("black unchanged") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("1 with green") << 1 << 1 << 0 << 0 << 2;
    QTest::newRow("3 with blue") << 3 << 0 << 1 << 0 << 4;
    QTest::newRow("7 with white") << 7 << 0 << 0 << 1 << 10;
    QTest::newRow("11 with all") << 11 << 5 << 5 << 5 << 16;
    QTest::newRow("170 with negative green") << 170 << -1 << 0 << 0 << 255;
    QTest::newRow("largest fitting") << 1431655764 << 1 << 0 << 0 << 2147483646;
    // 1431655765*1.5 = 2147483647.5 rounds to the even 2147483648, which is out of range, so the
    // result is kMax.
    QTest::newRow("halfway above max saturates") << 1431655765 << 1 << 0 << 0 << kMax;
    QTest::newRow("just above threshold saturates") << 1431655766 << 0 << 0 << 1 << kMax;
    QTest::newRow("2 billion saturates") << 2000000000 << 0 << 1 << 0 << kMax;
    QTest::newRow("max saturates") << kMax << 1 << 1 << 1 << kMax;
    QTest::newRow("smallest fitting") << -1431655765 << 1 << 0 << 0 << kMin;
    QTest::newRow("below min saturates") << -1431655766 << 1 << 0 << 0 << kMin;
    QTest::newRow("min saturates") << kMin << 1 << 0 << 0 << kMin;
    QTest::newRow("huge pure red unchanged") << kMax << 0 << 0 << 0 << kMax;
}

void TestColour::correctFromSaber()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(int, corrected);

    const TRGBWColour c = Make(red, green, blue, white);
    // The result is a new owned colour in which only red may differ; the check on c's red shows
    // the source is untouched.
    const std::unique_ptr<TRGBWColour> copy = c.CorrectFromSaber();
    QVERIFY(copy);
    QCOMPARE(copy->GetRed(), corrected);
    QCOMPARE(copy->GetGreen(), green);
    QCOMPARE(copy->GetBlue(), blue);
    QCOMPARE(copy->GetWhite(), white);
    QCOMPARE(c.GetRed(), red);
}

// Red becomes red*170/255 when another channel is non-zero. Examples: 128 gives 85.33, so 85; 382
// gives 254.67, so 255; kMax gives 1431655764.67, so 1431655765.
void TestColour::correctToSaber_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");
    QTest::addColumn<int>("corrected");

    QTest::newRow("255 with green") << 255 << 10 << 0 << 0 << 170;
    QTest::newRow("128 with white") << 128 << 0 << 0 << 1 << 85;
    QTest::newRow("pure red unchanged") << 255 << 0 << 0 << 0 << 255;
    QTest::newRow("black unchanged") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("101 with blue") << 101 << 0 << 3 << 0 << 67;
    QTest::newRow("382 with green") << 382 << 1 << 0 << 0 << 255;
    QTest::newRow("negative red") << -255 << 1 << 0 << 0 << -170;
    QTest::newRow("max") << kMax << 1 << 0 << 0 << 1431655765;
    QTest::newRow("min") << kMin << 1 << 0 << 0 << -1431655765;
}

void TestColour::correctToSaber()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(int, corrected);

    const TRGBWColour c = Make(red, green, blue, white);
    const std::unique_ptr<TRGBWColour> copy = c.CorrectToSaber();
    QVERIFY(copy);
    QCOMPARE(copy->GetRed(), corrected);
    QCOMPARE(copy->GetGreen(), green);
    QCOMPARE(copy->GetBlue(), blue);
    QCOMPARE(copy->GetWhite(), white);
    QCOMPARE(c.GetRed(), red);
}

// Red through CorrectToSaber and back does not always return: 101 becomes 67.33, so 67, then
// 100.5, which rounds to the even 100; 5 becomes 3.33, so 3, then 4.5, so 4.
void TestColour::correctionRoundTrip_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("towardsSaber");
    QTest::addColumn<int>("back");

    QTest::newRow("255") << 255 << 170 << 255;
    QTest::newRow("100") << 100 << 67 << 100;
    QTest::newRow("101, 100.5 to even") << 101 << 67 << 100;
    QTest::newRow("5") << 5 << 3 << 4;
}

void TestColour::correctionRoundTrip()
{
    QFETCH(int, red);
    QFETCH(int, towardsSaber);
    QFETCH(int, back);

    // White 40 is non-zero, so both corrections act on red, and it must survive both copies.
    const TRGBWColour c = Make(red, 0, 0, 40);
    const auto saber = c.CorrectToSaber();
    QCOMPARE(saber->GetRed(), towardsSaber);
    const auto restored = saber->CorrectFromSaber();
    QCOMPARE(restored->GetRed(), back);
    QCOMPARE(restored->GetWhite(), 40);
}

// Colours from CorrectToSaber, CorrectFromSaber and GetColour start with no sink, so calls on them
// must not reach the source's sink.
void TestColour::copiesCarryNoSink()
{
    RecordingSink sink;
    TRGBWColour c = Make(100, 50, 0, 50);
    c.SetMemo(&sink);

    const auto toSaber = c.CorrectToSaber();
    const auto fromSaber = c.CorrectFromSaber();
    const auto parsed = TRGBWColour::GetColour(QStringLiteral("1,2,3,4"));
    toSaber->GetRGB();
    toSaber->SetRedValue(1, true);
    fromSaber->GetRedValue(true);
    parsed->SetGreenValue(1, true);
    QVERIFY(sink.lines.isEmpty());

    // The source keeps its sink.
    c.GetRedValue(false);
    QCOMPARE(sink.lines, (QStringList{"getRedV 1,100", "getRedV 2,100"}));
}

// Channels are written in decimal in the order red, green, blue, white, separated by commas with
// no spaces; negatives and the int32 bounds are written as they are.
void TestColour::toCsv_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");
    QTest::addColumn<QString>("csv");

    QTest::newRow("orange") << 255 << 128 << 0 << 0 << "255,128,0,0";
    QTest::newRow("negative") << 255 << 0 << -3 << 12 << "255,0,-3,12";
    QTest::newRow("black") << 0 << 0 << 0 << 0 << "0,0,0,0";
    QTest::newRow("corrected red") << 382 << 10 << 0 << 0 << "382,10,0,0";
    QTest::newRow("extremes") << kMax << kMin << 0 << 1 << "2147483647,-2147483648,0,1";
}

void TestColour::toCsv()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);
    QFETCH(QString, csv);

    const TRGBWColour c = Make(red, green, blue, white);
    QCOMPARE(c.ToCSV(), csv);

    // What is written reads back as the same colour.
    TRGBWColour back;
    // What ToCSV writes must parse back through SetColour to the same text.
    back.SetColour(csv);
    QCOMPARE(back.ToCSV(), csv);
}

// Text with a comma is read as four integer fields. Text without one is read as hex, two
// characters per channel.
void TestColour::setColourText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");

    QTest::newRow("csv") << "255,128,0,0" << 255 << 128 << 0 << 0;
    // Leading blanks and tabs are accepted, and fields after the fourth are not parsed, so "junk"
    // or a trailing CR there does no harm.
    QTest::newRow("csv leading blanks") << " 1, 2, 3, 4" << 1 << 2 << 3 << 4;
    QTest::newRow("csv leading tabs") << "\t1,\t2,3,4" << 1 << 2 << 3 << 4;
    QTest::newRow("csv extra fields ignored") << "1,2,3,4,5" << 1 << 2 << 3 << 4;
    QTest::newRow("csv bad extra field ignored") << "1,2,3,4,junk,\r" << 1 << 2 << 3 << 4;
    QTest::newRow("csv out of range") << "300,-1,0,0" << 300 << -1 << 0 << 0;
    QTest::newRow("csv signs and zeros") << "+007,-0,0000,+0" << 7 << 0 << 0 << 0;
    // "$FF", "x10" and "0x1f" are hex, "%101" is binary (5) and "&17" is octal (15); a sign may
    // precede a prefix, so "-$10" is -16.
    QTest::newRow("csv base prefixes") << "$FF,x10,0x1f,%101" << 255 << 16 << 31 << 5;
    QTest::newRow("csv octal and signed hex") << "&17,-$10,0,0" << 15 << -16 << 0 << 0;
    QTest::newRow("csv 32-bit limits") << "2147483647,-2147483648,0,0" << kMax << kMin << 0 << 0;
    // Hex pairs are taken in order. Seven characters leave white as the single "4", and characters
    // after the eighth are ignored.
    QTest::newRow("hex upper") << "FF800000" << 255 << 128 << 0 << 0;
    QTest::newRow("hex lower, short white") << "ff80004" << 255 << 128 << 0 << 4;
    QTest::newRow("hex extra ignored") << "ff8000007f" << 255 << 128 << 0 << 0;
    QTest::newRow("hex extra junk ignored") << "01020304 \r" << 1 << 2 << 3 << 4;
    QTest::newRow("hex mixed case") << "aBcDeF01" << 171 << 205 << 239 << 1;
}

void TestColour::setColourText()
{
    QFETCH(QString, text);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);

    TRGBWColour c = Make(9, 9, 9, 9);
    c.SetColour(text);
    QCOMPARE(c.GetRed(), red);
    QCOMPARE(c.GetGreen(), green);
    QCOMPARE(c.GetBlue(), blue);
    QCOMPARE(c.GetWhite(), white);
}

// A failed parse keeps the channels stored before the bad piece, while later ones stay 9. badPiece
// is the exact text quoted in the message.
void TestColour::setColourTextFails_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("badPiece");
    // Channels after the failed parse; the colour starts as (9, 9, 9, 9).
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("white");

    QTest::newRow("csv empty blue") << "1,2,,4" << "" << 1 << 2 << 9 << 9;
    // Unlike leading whitespace, a trailing blank or CR makes the last field fail.
    QTest::newRow("csv trailing blank") << "1,2,3,4 " << "4 " << 1 << 2 << 3 << 9;
    QTest::newRow("csv trailing CR") << "1,2,3,4\r" << "4\r" << 1 << 2 << 3 << 9;
    QTest::newRow("csv letters in red") << "abc,2,3,4" << "abc" << 9 << 9 << 9 << 9;
    QTest::newRow("csv over 32 bits") << "1,2147483648,3,4" << "2147483648" << 1 << 9 << 9 << 9;
    QTest::newRow("csv below 32 bits") << "1,2,-2147483649,4" << "-2147483649" << 1 << 2 << 9 << 9;
    QTest::newRow("csv decimal point") << "1.5,2,3,4" << "1.5" << 9 << 9 << 9 << 9;
    QTest::newRow("csv comma only") << "," << "" << 9 << 9 << 9 << 9;
    QTest::newRow("csv two fields") << "1,2" << "" << 1 << 2 << 9 << 9;
    QTest::newRow("csv three fields") << "1,2,3" << "" << 1 << 2 << 3 << 9;
    QTest::newRow("csv trailing comma") << "1,2,3," << "" << 1 << 2 << 3 << 9;
    // Six hex characters leave white empty, and the empty piece fails.
    QTest::newRow("hex missing white") << "FF8000" << "" << 255 << 128 << 0 << 9;
    QTest::newRow("hex six characters") << "ABCDEF" << "" << 171 << 205 << 239 << 9;
    QTest::newRow("empty text") << "" << "" << 9 << 9 << 9 << 9;
    QTest::newRow("hex bad red") << "GG000000" << "GG" << 9 << 9 << 9 << 9;
    QTest::newRow("hex bad green") << "FFgg0000" << "gg" << 255 << 9 << 9 << 9;
    QTest::newRow("hex half bad white") << "ff8000g0" << "g0" << 255 << 128 << 0 << 9;
    // A hex piece must be bare hex digits: a blank, sign or prefix is rejected, unlike in the CSV
    // form.
    QTest::newRow("hex blank in piece") << " 1000000" << " 1" << 9 << 9 << 9 << 9;
    QTest::newRow("hex sign in piece") << "-1000000" << "-1" << 9 << 9 << 9 << 9;
    QTest::newRow("hex prefix in piece") << "x1000000" << "x1" << 9 << 9 << 9 << 9;
    // "255" has no comma, so it is read as hex: "25" stores red 37, "5" stores green 5, and the
    // empty blue piece fails.
    QTest::newRow("single decimal number") << "255" << "" << 37 << 5 << 9 << 9;
    QTest::newRow("hex CR in piece") << "0102030\r" << "0\r" << 1 << 2 << 3 << 9;
}

void TestColour::setColourTextFails()
{
    QFETCH(QString, text);
    QFETCH(QString, badPiece);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);

    TRGBWColour c = Make(9, 9, 9, 9);
    // QFAIL is reached only if SetColour returns without throwing.
    try {
        c.SetColour(text);
        QFAIL("no EConvertError raised");
    } catch (const EConvertError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), InvalidMessage(badPiece));
    }
    QCOMPARE(c.GetRed(), red);
    QCOMPARE(c.GetGreen(), green);
    QCOMPARE(c.GetBlue(), blue);
    QCOMPARE(c.GetWhite(), white);
}

// Reuses the SetColour table, so GetColour must parse every accepted text the same way.
void TestColour::getColour_data()
{
    setColourText_data();
}

void TestColour::getColour()
{
    QFETCH(QString, text);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, white);

    const std::unique_ptr<TRGBWColour> c = TRGBWColour::GetColour(text);
    QVERIFY(c);
    QCOMPARE(c->GetRed(), red);
    QCOMPARE(c->GetGreen(), green);
    QCOMPARE(c->GetBlue(), blue);
    QCOMPARE(c->GetWhite(), white);
}

void TestColour::getColourFails_data()
{
    setColourTextFails_data();
}

// Reuses the failure table; the channels fetched there are not checked because no colour is
// returned.
void TestColour::getColourFails()
{
    QFETCH(QString, text);
    QFETCH(QString, badPiece);

    std::unique_ptr<TRGBWColour> result;
    try {
        result = TRGBWColour::GetColour(text);
        QFAIL("no EConvertError raised");
    } catch (const EConvertError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), InvalidMessage(badPiece));
    }
    // When GetColour throws, nothing is assigned, so no partly filled colour escapes.
    QVERIFY(!result);
}

// No QApplication is created. The moc include is needed because TestColour declares Q_OBJECT in
// this .cpp.
QTEST_APPLESS_MAIN(TestColour)
#include "test_colour.moc"
