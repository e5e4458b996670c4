// Preference store: TReg1 over TRegistry, both against real files in a temporary folder.
#include "settings/reg1.h"
#include "settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <limits>
#include <memory>

namespace {

// The base key as TReg1 and TRegistry take it; the leading separator makes it a path from the root
// of the store.
const QString kBaseKey = QStringLiteral("\\SOFTWARE\\Morvelex\\Veloranthe");
// The same key spelled without the leading separator, which is how dumpKey writes key paths, so
// valuesOf can look up the base key's values with it.
const QString kKeyPath = QStringLiteral("SOFTWARE\\Morvelex\\Veloranthe");
// Every key a first write has to make, parent before child, in the order dumpKey lists keys from
// the file.
const QStringList kKeyChain = {QStringLiteral("SOFTWARE"), QStringLiteral("SOFTWARE\\Morvelex"),
                               kKeyPath};

// Flattened view of a store file: one line per key ("A\B") and one per value
// ("A\B:Name=type:text"), in file order. Empty list plus ok=false when unparsable.
struct Dump {
    // False also when the walk stopped partway; keys and values then still hold whatever was read
    // before the stop, so tests check ok before trusting the lists.
    bool ok = false;
    QStringList keys;
    QStringList values;
};

// Walks one level recursively. Each start element is either a key, whose path is added to keys
// before its children so parents always come first, or a value, recorded with its key's path, type
// and text. readNextStartElement returns false at the end element of the current level, which ends
// this loop and hands control back to the parent level. Example: <key name="A"><value name="N"
// type="integer">1</value></key> under the root gives the key "A" and the value "A:N=integer:1".
bool dumpKey(QXmlStreamReader &xml, const QString &path, Dump &out)
{
    while (xml.readNextStartElement()) {
        const QString name = xml.attributes().value(QLatin1String("name")).toString();
        if (xml.name() == QLatin1String("key")) {
            // Keys directly under the root get no leading separator, so "A" then "B" below it
            // gives "A\B", the spelling kKeyPath uses.
            const QString child = path.isEmpty() ? name : path + u'\\' + name;
            out.keys << child;
            // Returns at once so that a fault found deep inside stops every level, not just the
            // inner one.
            if (!dumpKey(xml, child, out))
                return false;
        } else if (xml.name() == QLatin1String("value")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // readElementText also consumes the value's end element, so the next
            // readNextStartElement moves on to the value's siblings.
            out.values << path + u':' + name + u'=' + type + u':' + xml.readElementText();
        } else {
            // Anything other than a key or a value fails the dump instead of being skipped.
            return false;
        }
    }
    // A truncated file ends the loop through a reader error rather than an end element; hasError
    // turns that into false.
    return !xml.hasError();
}

// Reads the whole store; a missing or unreadable file or a root element other than registry leaves
// ok false with empty lists. Reading stops at the root's end element, so content after it is never
// looked at here.
Dump dumpStore(const QString &file)
{
    Dump out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&f);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("registry"))
        return out;
    // An empty path at the root level makes the top-level keys plain names.
    out.ok = dumpKey(xml, QString(), out);
    return out;
}

// The values of one key as "Name=type:text".
QStringList valuesOf(const QString &file, const QString &keyPath)
{
    // The prefix "path:" matches values of that key only: a child's values carry another separator
    // before the colon, so "A\B:N=..." does not start with "A:".
    QStringList result;
    const QString prefix = keyPath + u':';
    for (const QString &line : dumpStore(file).values)
        if (line.startsWith(prefix))
            result << line.mid(prefix.size());
    return result;
}

// A missing file gives an empty array, so a before/after comparison treats a missing file and an
// empty one alike.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Makes the parent folders first so tests can place a file anywhere under the temporary folder.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed check returns from this helper only; the failure is still recorded for the running
    // test.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Stores one value directly, bypassing TReg1's rules.
void seed(const QString &name, const QString &type, const QString &text)
{
    // Goes through TRegistry so a value can be stored with a type TReg1 would not choose, and
    // without TReg1's write-back; OpenKey with create set makes the base key chain if it is
    // missing.
    TRegistry reg;
    QVERIFY(reg.OpenKey(kBaseKey, true));
    // A type other than "string" or "integer" opens the key but stores no value.
    if (type == QLatin1String("string"))
        reg.WriteString(name, text);
    else if (type == QLatin1String("integer"))
        reg.WriteInteger(name, text.toInt());
}

// Calls the TReg1 read of the given type; the result rendered as text.
QString readAs(const QString &type, const QString &name, const QString &def)
{
    // Every type other than "string" and "integer" is read as a boolean, and only the default text
    // "true" maps to true. Results come back as text so each test can compare them in one QString
    // column.
    if (type == QLatin1String("string"))
        return TReg1::ReadString(name, def);
    if (type == QLatin1String("integer"))
        return QString::number(TReg1::ReadInteger(name, def.toInt()));
    const bool b = TReg1::ReadBoolean(name, def == QLatin1String("true"));
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Same split as readAs; a boolean is written true only for the exact text "true".
void writeAs(const QString &type, const QString &name, const QString &value)
{
    if (type == QLatin1String("string"))
        TReg1::WriteString(name, value);
    else if (type == QLatin1String("integer"))
        TReg1::WriteInteger(name, value.toInt());
    else
        TReg1::WriteBoolean(name, value == QLatin1String("true"));
}

} // namespace

// Both the store file of TRegistry and the base key of TReg1 are static settings shared by all
// objects, so init sets them for each test and cleanup clears them, keeping one test's paths from
// reaching the next.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Made anew in init for each test; resetting it deletes the folder with every file the test
    // left.
    std::unique_ptr<QTemporaryDir> tmp;
    QString store;  // the store file of the current test

private slots:
    // Runs once before all tests, while init and cleanup run around each one.
    void initTestCase();
    void init();
    void cleanup();

    void defaultStoreFile();

    // The tests from here to persistsAcrossObjects go through TReg1 with its defaults and
    // write-backs; the registry tests after atomicWriteLeavesNoTempFiles use TRegistry on its own.
    void firstRunReadStoresNothing_data();
    void firstRunReadStoresNothing();
    void firstWriteMakesKeyAndLaterReadsFillIn();
    void readRestoresDefault_data();
    void readRestoresDefault();
    void booleanFromInteger_data();
    void booleanFromInteger();
    void writeThenReadReturnsValue_data();
    void writeThenReadReturnsValue();
    void corruptFileReadsDefaults_data();
    void corruptFileReadsDefaults();
    void corruptFileReplacedByNextWrite_data();
    void corruptFileReplacedByNextWrite();
    void writeWhenKeyCannotBeMadeChangesNothing_data();
    void writeWhenKeyCannotBeMadeChangesNothing();
    void emptyBaseKeyNamesNoKey_data();
    void emptyBaseKeyNamesNoKey();
    void writeBackErrorReachesCaller_data();
    void writeBackErrorReachesCaller();
    void writeErrorReachesCaller_data();
    void writeErrorReachesCaller();
    void persistsAcrossObjects();
    void atomicWriteLeavesNoTempFiles();

    // These call TRegistry directly, whose reads throw or return empty instead of falling back to
    // a default.
    void registryOpenKeyReadOnlyMissing_data();
    void registryOpenKeyReadOnlyMissing();
    void registryOpenKeyCreatesParents();
    void registryOpenKeyFailsWhenStoreCannotBeWritten();
    void registryNamesCaseInsensitive();
    void registryTypedReads_data();
    void registryTypedReads();
    void registryWriteReplacesAnyType();
    void registryNestedWriteSurvivesOuterClose_data();
    void registryNestedWriteSurvivesOuterClose();
    void registryReadOnlyHandleRejectsWrites();
    void registryNoOpenKeyRaises();
    void registryRelativeKey();
};

void TestSettings::initTestCase()
{
    // Keeps the user's real configuration out of reach should a test miss SetStoreFile.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSettings::init()
{
    // A fresh folder per test, so a file written by one test is never read by another.
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // A folder that does not exist yet: the first write has to make it.
    store = tmp->filePath(QStringLiteral("config/Morvelex/Veloranthe.xml"));
    // Set before any TRegistry or TReg1 call in the test, so no call can reach the default
    // location.
    TRegistry::SetStoreFile(store);
    TReg1::SetBaseKey(kBaseKey);
}

void TestSettings::cleanup()
{
    // An empty path returns TRegistry to its default location, as defaultStoreFile checks.
    TRegistry::SetStoreFile(QString());
    TReg1::SetBaseKey(QString());
    tmp.reset();
}

// With test mode on, GenericConfigLocation is a test folder, so the default path is worked out
// there; the default is that folder plus a fixed relative path, and a path set afterwards comes
// back unchanged.
void TestSettings::defaultStoreFile()
{
    TRegistry::SetStoreFile(QString());
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QCOMPARE(TRegistry::StoreFile(), config + QStringLiteral("/Morvelex/Veloranthe.xml"));
    QVERIFY(TRegistry::StoreFile().endsWith(QStringLiteral("Morvelex/Veloranthe.xml")));

    TRegistry::SetStoreFile(store);
    QCOMPARE(TRegistry::StoreFile(), store);
}

void TestSettings::firstRunReadStoresNothing_data()
{
    // False leaves the store missing; true first makes a sibling of the base key holding a value,
    // so the file and the shared parent exist.
    QTest::addColumn<bool>("otherKeyPresent");
    QTest::addColumn<QString>("readType");
    QTest::addColumn<QString>("def");

    QTest::newRow("no file, boolean AutoPreview") << false << "boolean" << "true";
    QTest::newRow("no file, integer") << false << "integer" << "42";
    QTest::newRow("no file, string") << false << "string" << "dflt";
    QTest::newRow("other key only, boolean") << true << "boolean" << "true";
    QTest::newRow("other key only, integer") << true << "integer" << "-8";
    QTest::newRow("parent key only, string") << true << "string" << "dflt";
}

// A read whose base key is missing returns the default and makes nothing, unlike
// readRestoresDefault, where a missing value in an existing key is written back. Boolean rows read
// AutoPreview, the name the sibling holds as 0, so a read looking in the wrong key would give
// false instead of the default true.
void TestSettings::firstRunReadStoresNothing()
{
    QFETCH(bool, otherKeyPresent);
    QFETCH(QString, readType);
    QFETCH(QString, def);

    if (otherKeyPresent) {
        // The parent exists, the preference key itself does not.
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Morvelex\\Other"), true));
        reg.WriteInteger(QStringLiteral("AutoPreview"), 0);
    }
    const QByteArray before = fileBytes(store);

    const QString name = readType == QLatin1String("boolean") ? QStringLiteral("AutoPreview")
                                                              : QStringLiteral("Value");
    QCOMPARE(readAs(readType, name, def), def);

    // The file exists only when the setup made it; the read must not create it.
    QCOMPARE(QFileInfo::exists(store), otherKeyPresent);
    QCOMPARE(fileBytes(store), before);
    TRegistry reg;
    // The failed read-only open shows the read did not make the base key either.
    QVERIFY(!reg.OpenKeyReadOnly(kBaseKey));
}

// A write makes the whole key chain and stores a boolean as integer 1 or 0. Once the key exists, a
// boolean read of a missing name writes its default back, appended after the values already there,
// while a read of a present name changes nothing.
void TestSettings::firstWriteMakesKeyAndLaterReadsFillIn()
{
    TReg1::WriteBoolean(QStringLiteral("Show255"), true);

    Dump dump = dumpStore(store);
    QVERIFY(dump.ok);
    // The store folder did not exist before; this first write made it and the three keys.
    QCOMPARE(dump.keys, kKeyChain);
    QCOMPARE(valuesOf(store, kKeyPath), QStringList{QStringLiteral("Show255=integer:1")});

    // AutoPreview is missing, so the default true is returned and written back as 1.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("AutoPreview"), true), true);
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("Show255=integer:1"),
                          QStringLiteral("AutoPreview=integer:1")}));

    // A later start-up reads all three preferences; afterwards all are present.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("AutoPreview"), true), true);
    // Missing, so false is returned and "AdvancedOptions=integer:0" is appended last.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("AdvancedOptions"), false), false);
    // The stored 1 wins over the default false, and nothing is added.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("Show255"), false), true);
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("Show255=integer:1"),
                          QStringLiteral("AutoPreview=integer:1"),
                          QStringLiteral("AdvancedOptions=integer:0")}));
    dump = dumpStore(store);
    QCOMPARE(dump.keys, kKeyChain);
}

void TestSettings::readRestoresDefault_data()
{
    // The rows show that a missing or differently typed value is replaced by the default in the
    // read's own type, except that a missing string read writes nothing and returns empty even
    // with default "dflt"; an integer read as a boolean is kept. Example: a string "12" read as an
    // integer gives 7 and becomes "Pref=integer:7", since the text is not parsed.
    QTest::addColumn<QString>("storedType");  // "none": the value is missing
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<QString>("readType");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("storedAfter");  // empty: still missing

    QTest::newRow("missing, string read") << "none" << "" << "string" << "dflt" << "" << "";
    QTest::newRow("missing, integer read")
        << "none" << "" << "integer" << "7" << "7" << "Pref=integer:7";
    QTest::newRow("missing, boolean read, default true")
        << "none" << "" << "boolean" << "true" << "true" << "Pref=integer:1";
    QTest::newRow("missing, boolean read, default false")
        << "none" << "" << "boolean" << "false" << "false" << "Pref=integer:0";
    QTest::newRow("string, string read")
        << "string" << "abc" << "string" << "dflt" << "abc" << "Pref=string:abc";
    QTest::newRow("string '12', integer read")
        << "string" << "12" << "integer" << "7" << "7" << "Pref=integer:7";
    QTest::newRow("string '1', boolean read, default false")
        << "string" << "1" << "boolean" << "false" << "false" << "Pref=integer:0";
    QTest::newRow("string '1', boolean read, default true")
        << "string" << "1" << "boolean" << "true" << "true" << "Pref=integer:1";
    QTest::newRow("integer, string read")
        << "integer" << "5" << "string" << "dflt" << "dflt" << "Pref=string:dflt";
    QTest::newRow("integer, string read, empty default")
        << "integer" << "0" << "string" << "" << "" << "Pref=string:";
    QTest::newRow("integer, integer read")
        << "integer" << "-3" << "integer" << "7" << "-3" << "Pref=integer:-3";
    QTest::newRow("integer, boolean read")
        << "integer" << "1" << "boolean" << "false" << "true" << "Pref=integer:1";
}

void TestSettings::readRestoresDefault()
{
    QFETCH(QString, storedType);
    QFETCH(QString, storedText);
    QFETCH(QString, readType);
    QFETCH(QString, def);
    QFETCH(QString, expected);
    QFETCH(QString, storedAfter);

    // Other exists first, so the key is already there and the write-back must leave Other's value
    // in place.
    seed(QStringLiteral("Other"), QStringLiteral("string"), QStringLiteral("keep"));
    if (storedType != QLatin1String("none"))
        seed(QStringLiteral("Pref"), storedType, storedText);
    const QByteArray before = fileBytes(store);
    // readable covers a matching type or an integer read as a boolean; untouched adds the missing
    // string. In those cases the file must keep its exact bytes, not just the same values.
    // Example: integer stored, string read, is neither, so only the value list is compared, giving
    // "Pref=string:dflt".
    const bool readable = storedType == readType
        || (storedType == QLatin1String("integer") && readType == QLatin1String("boolean"));
    const bool untouched = readable || (storedType == QLatin1String("none")
                                        && readType == QLatin1String("string"));

    QCOMPARE(readAs(readType, QStringLiteral("Pref"), def), expected);

    QStringList values{QStringLiteral("Other=string:keep")};
    if (!storedAfter.isEmpty())
        values << storedAfter;
    QCOMPARE(valuesOf(store, kKeyPath), values);
    if (untouched)
        QCOMPARE(fileBytes(store), before);
}

void TestSettings::booleanFromInteger_data()
{
    // Any non-zero integer reads as true, the negative ones and the smallest 32-bit value
    // included; only 0 is false.
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("expected");

    QTest::newRow("5 is true") << 5 << true;
    QTest::newRow("1 is true") << 1 << true;
    QTest::newRow("-1 is true") << -1 << true;
    QTest::newRow("smallest is true") << std::numeric_limits<int32_t>::min() << true;
    QTest::newRow("0 is false") << 0 << false;
}

void TestSettings::booleanFromInteger()
{
    QFETCH(int, stored);
    QFETCH(bool, expected);

    seed(QStringLiteral("Show255"), QStringLiteral("integer"), QString::number(stored));
    const QByteArray before = fileBytes(store);

    // The default is the opposite answer, so only the stored value can give the result.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("Show255"), !expected), expected);
    // The unchanged bytes show an integer read as a boolean writes nothing back.
    QCOMPARE(fileBytes(store), before);
}

void TestSettings::writeThenReadReturnsValue_data()
{
    // The rows cover both ends of the 32-bit range and strings that must come back unchanged:
    // empty, edge spaces, markup characters, every line-break form, a control character, a
    // character outside the basic plane and a lone surrogate.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("def");

    QTest::newRow("integer 0") << "integer" << "0" << "9";
    QTest::newRow("integer 42") << "integer" << "42" << "9";
    QTest::newRow("integer -1") << "integer" << "-1" << "9";
    QTest::newRow("integer largest")
        << "integer" << QString::number(std::numeric_limits<int32_t>::max()) << "9";
    QTest::newRow("integer smallest")
        << "integer" << QString::number(std::numeric_limits<int32_t>::min()) << "9";
    QTest::newRow("boolean true") << "boolean" << "true" << "false";
    QTest::newRow("boolean false") << "boolean" << "false" << "true";
    QTest::newRow("string plain") << "string" << "Ulvarind" << "dflt";
    QTest::newRow("string empty") << "string" << "" << "dflt";
    QTest::newRow("string surrounding spaces") << "string" << "  two  " << "dflt";
    QTest::newRow("string markup characters") << "string" << "<a href=\"x\">&amp;</a>'" << "dflt";
    QTest::newRow("string line breaks") << "string" << "one\r\ntwo\rthree\nfour" << "dflt";
    QTest::newRow("string control character")
        << "string" << QStringLiteral("bell\u0007tab\tend") << "dflt";
    QTest::newRow("string non-ASCII") << "string" << QStringLiteral("Grüße € \U0001F600") << "dflt";
    QTest::newRow("string lone surrogate") << "string" << QString(QChar(0xD800)) << "dflt";
}

void TestSettings::writeThenReadReturnsValue()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, def);

    // The first read uses def and the second uses value as default, so each read passes only if
    // the stored value, not the default, is returned.
    writeAs(type, QStringLiteral("Pref"), value);
    QCOMPARE(readAs(type, QStringLiteral("Pref"), def), value);
    // Written again with another value: replaced, not added.
    writeAs(type, QStringLiteral("Pref"), def);
    QCOMPARE(readAs(type, QStringLiteral("Pref"), value), def);
    // A single value left shows the second write replaced the first rather than adding to it.
    QCOMPARE(valuesOf(store, kKeyPath).size(), 1);
}

void TestSettings::corruptFileReadsDefaults_data()
{
    QTest::addColumn<QByteArray>("content");

    // A well-formed start holding Show255, Count and Name; each row damages it another way, so a
    // read taking anything from a damaged file would return 1, 3 or "n" instead of the defaults.
    const QByteArray open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>"
                            "<key name=\"SOFTWARE\"><key name=\"Morvelex\">"
                            "<key name=\"Veloranthe\">"
                            "<value name=\"Show255\" type=\"integer\">1</value>"
                            "<value name=\"Count\" type=\"integer\">3</value>"
                            "<value name=\"Name\" type=\"string\">n</value>";
    const QByteArray close = "</key></key></key></registry>\n";

    QTest::newRow("not XML") << QByteArray("this is not a store\n\x01\x02");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("truncated") << open;
    QTest::newRow("other root element")
        << QByteArray(open + close).replace("registry", "settings");
    QTest::newRow("integer that is not a number")
        << open + "<value name=\"Bad\" type=\"integer\">x1</value>" + close;
    QTest::newRow("integer out of range")
        << open + "<value name=\"Bad\" type=\"integer\">4294967296</value>" + close;
    QTest::newRow("unknown value type")
        << open + "<value name=\"Bad\" type=\"binary\">00</value>" + close;
    // Closes the base key and opens a sibling whose name differs only in case, so the file holds
    // the same key twice under the case-insensitive matching shown by
    // registryNamesCaseInsensitive.
    QTest::newRow("same key twice")
        << open + "</key><key name=\"VELORANTHE\">" + close;
    // dumpStore stops at the first root's end and would pass this file; the store reader rejects
    // it.
    QTest::newRow("content after the root") << open + close + "<registry/>";
}

void TestSettings::corruptFileReadsDefaults()
{
    QFETCH(QByteArray, content);
    writeBytes(store, content);

    // Each read returns its default, and no write-back reaches the damaged file, as the byte
    // comparison below shows.
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("Show255"), false), false);
    QCOMPARE(TReg1::ReadInteger(QStringLiteral("Count"), 9), 9);
    QCOMPARE(TReg1::ReadString(QStringLiteral("Name"), QStringLiteral("dflt")),
             QStringLiteral("dflt"));
    QCOMPARE(fileBytes(store), content);
}

void TestSettings::corruptFileReplacedByNextWrite_data()
{
    // The same damaged files as corruptFileReadsDefaults.
    corruptFileReadsDefaults_data();
}

void TestSettings::corruptFileReplacedByNextWrite()
{
    QFETCH(QByteArray, content);
    writeBytes(store, content);

    // The write replaces the damaged file with a new one holding only this value; Show255,
    // readable in the well-formed part, is not carried over.
    TReg1::WriteBoolean(QStringLiteral("AutoPreview"), false);

    const Dump dump = dumpStore(store);
    QVERIFY(dump.ok);
    QCOMPARE(dump.keys, kKeyChain);
    QCOMPARE(valuesOf(store, kKeyPath), QStringList{QStringLiteral("AutoPreview=integer:0")});
    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("AutoPreview"), true), false);
}

void TestSettings::writeWhenKeyCannotBeMadeChangesNothing_data()
{
    // True puts a folder where the store file should be; false puts a regular file where one of
    // its parent folders should be.
    QTest::addColumn<bool>("storeIsFolder");
    QTest::addColumn<QString>("type");

    QTest::newRow("folder under a regular file, boolean") << false << "boolean";
    QTest::newRow("folder under a regular file, integer") << false << "integer";
    QTest::newRow("folder under a regular file, string") << false << "string";
    QTest::newRow("store path is a folder, boolean") << true << "boolean";
}

void TestSettings::writeWhenKeyCannotBeMadeChangesNothing()
{
    QFETCH(bool, storeIsFolder);
    QFETCH(QString, type);

    const QString blocker = tmp->filePath(QStringLiteral("blocker"));
    QString target;
    if (storeIsFolder) {
        target = tmp->filePath(QStringLiteral("Veloranthe.xml"));
        QVERIFY(QDir().mkpath(target));
        writeBytes(target + QStringLiteral("/inside"), "keep");
    } else {
        writeBytes(blocker, "keep");
        target = blocker + QStringLiteral("/Morvelex/Veloranthe.xml");
    }
    TRegistry::SetStoreFile(target);

    // The failure to make the key is silent here, unlike writeErrorReachesCaller, where the key is
    // made and the failing value raises.
    QVERIFY_THROWS_NO_EXCEPTION(writeAs(type, QStringLiteral("Show255"), QStringLiteral("1")));

    if (storeIsFolder) {
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("inside")});
        QCOMPARE(fileBytes(target + QStringLiteral("/inside")), QByteArray("keep"));
    } else {
        QVERIFY(QFileInfo(blocker).isFile());
        QCOMPARE(fileBytes(blocker), QByteArray("keep"));
    }
    // The temporary folder holds only the blocker or the folder, so the failed write left no file
    // beside them.
    QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(storeIsFolder ? target : blocker).fileName()});
}

void TestSettings::emptyBaseKeyNamesNoKey_data()
{
    QTest::addColumn<QString>("baseKey");

    // An unset base key and one that is only a separator both name no key.
    QTest::newRow("never set") << QString();
    QTest::newRow("only a separator") << QStringLiteral("\\");
}

// With no key named, writes are dropped and reads return their defaults without any write-back, so
// the store file never appears.
void TestSettings::emptyBaseKeyNamesNoKey()
{
    QFETCH(QString, baseKey);
    TReg1::SetBaseKey(baseKey);

    TReg1::WriteBoolean(QStringLiteral("Show255"), true);
    TReg1::WriteInteger(QStringLiteral("Count"), 5);
    TReg1::WriteString(QStringLiteral("Name"), QStringLiteral("n"));
    QVERIFY(!QFileInfo::exists(store));

    QCOMPARE(TReg1::ReadBoolean(QStringLiteral("Show255"), false), false);
    QCOMPARE(TReg1::ReadInteger(QStringLiteral("Count"), 9), 9);
    QCOMPARE(TReg1::ReadString(QStringLiteral("Name"), QStringLiteral("dflt")),
             QStringLiteral("dflt"));
    QVERIFY(!QFileInfo::exists(store));
}

void TestSettings::writeBackErrorReachesCaller_data()
{
    QTest::addColumn<QString>("readType");
    QTest::addColumn<bool>("raises");

    // Boolean and integer reads of a missing value write the default back, and it is that write
    // which raises.
    QTest::newRow("boolean") << "boolean" << true;
    QTest::newRow("integer") << "integer" << true;
    // A missing string is not written back, so there is nothing to fail.
    QTest::newRow("string") << "string" << false;
}

void TestSettings::writeBackErrorReachesCaller()
{
    QFETCH(QString, readType);
    QFETCH(bool, raises);

    // The key and file exist first, so the failure comes from the value name and not from making
    // the key.
    seed(QStringLiteral("Other"), QStringLiteral("integer"), QStringLiteral("1"));
    const QByteArray before = fileBytes(store);
    // A name the store cannot hold: the value is missing and its write-back fails.
    const QString badName = QStringLiteral("bad\u0001name");

    if (raises)
        QVERIFY_THROWS_EXCEPTION(ERegistryError, readAs(readType, badName, QStringLiteral("1")));
    else
        QCOMPARE(readAs(readType, badName, QStringLiteral("dflt")), QString());
    QCOMPARE(fileBytes(store), before);

    // Both handles are gone: the next read and its write-back work as usual.
    QCOMPARE(TReg1::ReadInteger(QStringLiteral("Count"), 4), 4);
    // Count is appended after Other, showing the read after the failure opened and wrote the key
    // as usual.
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("Other=integer:1"), QStringLiteral("Count=integer:4")}));
}

void TestSettings::writeErrorReachesCaller_data()
{
    QTest::addColumn<QString>("type");

    QTest::newRow("boolean") << "boolean";
    QTest::newRow("integer") << "integer";
    QTest::newRow("string") << "string";
}

void TestSettings::writeErrorReachesCaller()
{
    QFETCH(QString, type);

    // The key chain is made before the value is written; the bad name then raises.
    QVERIFY_THROWS_EXCEPTION(ERegistryError,
                             writeAs(type, QStringLiteral("bad\u0001name"), QStringLiteral("1")));
    // The key was made before the value failed; no value was stored.
    QCOMPARE(dumpStore(store).keys, kKeyChain);
    QVERIFY(dumpStore(store).values.isEmpty());
}

void TestSettings::persistsAcrossObjects()
{
    // Values written through TReg1 are read below through a separate TRegistry handle, so they
    // live in the file and not in either object.
    TReg1::WriteBoolean(QStringLiteral("AutoPreview"), false);
    TReg1::WriteInteger(QStringLiteral("Count"), 12);
    TReg1::WriteString(QStringLiteral("Name"), QStringLiteral("saber"));

    {
        TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kBaseKey));
        QCOMPARE(reg.ReadBool(QStringLiteral("AutoPreview")), false);
        QCOMPARE(reg.ReadInteger(QStringLiteral("Count")), 12);
        QCOMPARE(reg.ReadString(QStringLiteral("Name")), QStringLiteral("saber"));
    }

    // Another program's store dropped in place is what the next read sees.
    const QString other = tmp->filePath(QStringLiteral("other.xml"));
    // Builds another store holding only Count, then puts it in place of the real file.
    TRegistry::SetStoreFile(other);
    TReg1::WriteInteger(QStringLiteral("Count"), 77);
    TRegistry::SetStoreFile(store);
    // Removed first because QFile::copy does not replace an existing file.
    QVERIFY(QFile::remove(store));
    QVERIFY(QFile::copy(other, store));

    // The read sees the new file's 77, so nothing is kept from earlier calls; Name is missing
    // there and a missing string reads empty.
    QCOMPARE(TReg1::ReadInteger(QStringLiteral("Count"), 0), 77);
    QCOMPARE(TReg1::ReadString(QStringLiteral("Name"), QStringLiteral("dflt")), QString());
}

void TestSettings::atomicWriteLeavesNoTempFiles()
{
    // 60 writes, each of which must finish without leaving a file beside the store.
    for (int i = 0; i < 20; ++i) {
        TReg1::WriteInteger(QStringLiteral("Count"), i);
        TReg1::WriteBoolean(QStringLiteral("Show255"), i % 2 == 0);
        TReg1::WriteString(QStringLiteral("Name"), QString::number(i));
    }
    // A write-back through a read goes the same way.
    QCOMPARE(TReg1::ReadString(QStringLiteral("Count"), QStringLiteral("s")),
             QStringLiteral("s"));

    const QDir folder = QFileInfo(store).dir();
    // Hidden and System are included so that dot-named temporary files are counted too.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                              | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Veloranthe.xml")});
    QVERIFY(dumpStore(store).ok);
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("Count=string:s"), QStringLiteral("Show255=integer:0"),
                          QStringLiteral("Name=string:19")}));

    // The new file takes the old one's place whole: a reader that opened the
    // store before the write still reads the old file, never a mix.
    QFile stored(store);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray old = stored.readAll();
    // Opened before the write; reading it afterwards still gives the old bytes, which holds only
    // if the write put a new file in place rather than rewriting the old one.
    QFile held(store);
    QVERIFY(held.open(QIODevice::ReadOnly));
    TReg1::WriteString(QStringLiteral("Name"), QStringLiteral("after"));
    QCOMPARE(held.readAll(), old);
    // A file opened after the write sees the new content.
    QFile written(store);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() != old);
}

void TestSettings::registryOpenKeyReadOnlyMissing_data()
{
    // Each row makes a key first, except the no-file row. The parent, a sibling and a longer name
    // that starts with the base key's name must not count as the base key; an empty path and
    // separators alone must not open a key even when the base key exists.
    QTest::addColumn<QString>("existing");  // a key made first; empty: no file
    QTest::addColumn<QString>("key");

    QTest::newRow("no file") << QString() << kBaseKey;
    QTest::newRow("only the parent") << QStringLiteral("\\SOFTWARE\\Morvelex") << kBaseKey;
    QTest::newRow("a sibling") << QStringLiteral("\\SOFTWARE\\Morvelex\\Other") << kBaseKey;
    QTest::newRow("a longer name") << QStringLiteral("\\SOFTWARE\\Morvelex\\Veloranthe2")
                                   << kBaseKey;
    QTest::newRow("empty path") << kBaseKey << QString();
    QTest::newRow("separators only") << kBaseKey << QStringLiteral("\\\\");
}

void TestSettings::registryOpenKeyReadOnlyMissing()
{
    QFETCH(QString, existing);
    QFETCH(QString, key);

    if (!existing.isEmpty()) {
        TRegistry maker;
        QVERIFY(maker.OpenKey(existing, true));
    }
    const QByteArray before = fileBytes(store);

    TRegistry reg;
    // The failed open leaves no key open, so the read that follows raises.
    QVERIFY(!reg.OpenKeyReadOnly(key));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, reg.ReadInteger(QStringLiteral("X")));
    // A failed read-only open makes no file and changes none.
    QCOMPARE(QFileInfo::exists(store), !existing.isEmpty());
    QCOMPARE(fileBytes(store), before);
}

void TestSettings::registryOpenKeyCreatesParents()
{
    TRegistry reg;
    // Create set to false fails on a missing key; an empty path fails even with create set.
    // Neither writes a file.
    QVERIFY(!reg.OpenKey(kBaseKey, false));
    QVERIFY(!QFileInfo::exists(store));
    QVERIFY(!reg.OpenKey(QString(), true));
    QVERIFY(!QFileInfo::exists(store));

    // Create set to true makes the missing parents along with the key, giving the three-key chain.
    QVERIFY(reg.OpenKey(kBaseKey, true));
    QCOMPARE(dumpStore(store).keys, kKeyChain);

    // Opening an existing key writes nothing.
    const QByteArray before = fileBytes(store);
    // Opening a key that exists writes nothing, whether or not create is set.
    TRegistry again;
    QVERIFY(again.OpenKey(kBaseKey, false));
    QVERIFY(again.OpenKey(kBaseKey, true));
    QCOMPARE(fileBytes(store), before);

    TRegistry reader;
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Morvelex")));
    QVERIFY(reader.OpenKeyReadOnly(kBaseKey));
}

void TestSettings::registryOpenKeyFailsWhenStoreCannotBeWritten()
{
    const QString blocker = tmp->filePath(QStringLiteral("blocker"));
    writeBytes(blocker, "keep");
    // The store's parent is a regular file, so the store cannot be made.
    TRegistry::SetStoreFile(blocker + QStringLiteral("/Veloranthe.xml"));

    TRegistry reg;
    // OpenKey reports the failure as false rather than raising; the write then raises since no key
    // is open.
    QVERIFY(!reg.OpenKey(kBaseKey, true));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, reg.WriteInteger(QStringLiteral("X"), 1));
    QCOMPARE(fileBytes(blocker), QByteArray("keep"));
    QVERIFY(QFileInfo(blocker).isFile());
}

// Key and value names match whatever their case, and the spelling stored first is kept. The second
// open finds the existing first two keys by other spellings and adds the third under them.
void TestSettings::registryNamesCaseInsensitive()
{
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\MorVelex"), true));
    }
    TRegistry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\morvelex\\Veloranthe"), true));
    QCOMPARE(dumpStore(store).keys,
             (QStringList{QStringLiteral("Software"), QStringLiteral("Software\\MorVelex"),
                          QStringLiteral("Software\\MorVelex\\Veloranthe")}));

    reg.WriteInteger(QStringLiteral("Show255"), 1);
    // SHOW255 matches Show255, so the string replaces the integer in place and the stored name
    // keeps its first spelling.
    reg.WriteString(QStringLiteral("SHOW255"), QStringLiteral("x"));
    QCOMPARE(valuesOf(store, QStringLiteral("Software\\MorVelex\\Veloranthe")),
             QStringList{QStringLiteral("Show255=string:x")});
    QCOMPARE(reg.ReadString(QStringLiteral("show255")), QStringLiteral("x"));

    TRegistry reader;
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("\\software\\MORVELEX\\VELORANTHE")));
    QCOMPARE(reader.ReadString(QStringLiteral("sHoW255")), QStringLiteral("x"));
}

void TestSettings::registryTypedReads_data()
{
    // TRegistry reads are strict: a missing string reads empty, a missing integer or boolean
    // raises, and a type mismatch raises, except an integer read as a boolean, where non-zero is
    // true.
    QTest::addColumn<QString>("storedType");  // "none": missing
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<QString>("readType");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing, string") << "none" << "" << "string" << false << "";
    QTest::newRow("missing, integer") << "none" << "" << "integer" << true << "";
    QTest::newRow("missing, boolean") << "none" << "" << "boolean" << true << "";
    QTest::newRow("string, string") << "string" << "abc" << "string" << false << "abc";
    QTest::newRow("string, integer") << "string" << "12" << "integer" << true << "";
    QTest::newRow("string, boolean") << "string" << "1" << "boolean" << true << "";
    QTest::newRow("integer, string") << "integer" << "12" << "string" << true << "";
    QTest::newRow("integer, integer") << "integer" << "12" << "integer" << false << "12";
    QTest::newRow("integer 7, boolean") << "integer" << "7" << "boolean" << false << "true";
    QTest::newRow("integer 0, boolean") << "integer" << "0" << "boolean" << false << "false";
}

// A read changes nothing in the file, including a read that raises.
void TestSettings::registryTypedReads()
{
    QFETCH(QString, storedType);
    QFETCH(QString, storedText);
    QFETCH(QString, readType);
    QFETCH(bool, raises);
    QFETCH(QString, expected);

    seed(QStringLiteral("Other"), QStringLiteral("integer"), QStringLiteral("1"));
    if (storedType != QLatin1String("none"))
        seed(QStringLiteral("V"), storedType, storedText);
    const QByteArray before = fileBytes(store);

    TRegistry reg;
    QVERIFY(reg.OpenKeyReadOnly(kBaseKey));
    // Renders the typed read as text so one column serves every read type.
    auto read = [&]() -> QString {
        if (readType == QLatin1String("string"))
            return reg.ReadString(QStringLiteral("V"));
        if (readType == QLatin1String("integer"))
            return QString::number(reg.ReadInteger(QStringLiteral("V")));
        return reg.ReadBool(QStringLiteral("V")) ? QStringLiteral("true") : QStringLiteral("false");
    };
    if (raises)
        QVERIFY_THROWS_EXCEPTION(ERegistryError, read());
    else
        QCOMPARE(read(), expected);
    QCOMPARE(fileBytes(store), before);
}

// A write replaces a value of any type in its place: V stays before W when its type changes.
void TestSettings::registryWriteReplacesAnyType()
{
    TRegistry reg;
    QVERIFY(reg.OpenKey(kBaseKey, true));
    reg.WriteString(QStringLiteral("V"), QStringLiteral("text"));
    reg.WriteInteger(QStringLiteral("W"), 3);
    reg.WriteInteger(QStringLiteral("V"), 5);
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("V=integer:5"), QStringLiteral("W=integer:3")}));
    // WriteBool stores an integer, so ReadInteger gives 1 and then 0.
    reg.WriteBool(QStringLiteral("V"), true);
    QCOMPARE(reg.ReadInteger(QStringLiteral("V")), 1);
    reg.WriteBool(QStringLiteral("V"), false);
    QCOMPARE(reg.ReadInteger(QStringLiteral("V")), 0);
    reg.WriteString(QStringLiteral("V"), QStringLiteral("back"));
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("V=string:back"), QStringLiteral("W=integer:3")}));
}

void TestSettings::registryNestedWriteSurvivesOuterClose_data()
{
    QTest::addColumn<bool>("outerWritable");

    QTest::newRow("outer read-only") << false;
    QTest::newRow("outer writable") << true;
}

// A handle opened on the key inside another handle's lifetime saves its write on its own; the
// outer handle, read-only or writable, sees it on its next read, and the outer handle closing
// keeps it.
void TestSettings::registryNestedWriteSurvivesOuterClose()
{
    QFETCH(bool, outerWritable);
    seed(QStringLiteral("Before"), QStringLiteral("integer"), QStringLiteral("1"));

    {
        TRegistry outer;
        QVERIFY(outerWritable ? outer.OpenKey(kBaseKey, false) : outer.OpenKeyReadOnly(kBaseKey));
        QCOMPARE(outer.ReadInteger(QStringLiteral("Before")), 1);
        {
            TRegistry inner;
            QVERIFY(inner.OpenKey(kBaseKey, true));
            inner.WriteInteger(QStringLiteral("Inner"), 3);
        }
        // The outer handle sees the nested write on its next read.
        QCOMPARE(outer.ReadInteger(QStringLiteral("Inner")), 3);
    }
    QCOMPARE(valuesOf(store, kKeyPath),
             (QStringList{QStringLiteral("Before=integer:1"), QStringLiteral("Inner=integer:3")}));
}

// A read-only handle raises on every write, leaves the file as it was and can still read.
void TestSettings::registryReadOnlyHandleRejectsWrites()
{
    seed(QStringLiteral("V"), QStringLiteral("integer"), QStringLiteral("1"));
    const QByteArray before = fileBytes(store);

    TRegistry reg;
    QVERIFY(reg.OpenKeyReadOnly(kBaseKey));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, reg.WriteInteger(QStringLiteral("V"), 2));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, reg.WriteString(QStringLiteral("S"), QString()));
    QCOMPARE(fileBytes(store), before);
    QCOMPARE(reg.ReadInteger(QStringLiteral("V")), 1);
}

// Reads and writes raise both on a handle that never opened a key and on one whose key was closed;
// the file does not change.
void TestSettings::registryNoOpenKeyRaises()
{
    seed(QStringLiteral("V"), QStringLiteral("integer"), QStringLiteral("1"));
    const QByteArray before = fileBytes(store);

    TRegistry fresh;
    QVERIFY_THROWS_EXCEPTION(ERegistryError, fresh.ReadString(QStringLiteral("V")));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, fresh.WriteInteger(QStringLiteral("V"), 2));

    TRegistry closed;
    QVERIFY(closed.OpenKey(kBaseKey, false));
    closed.CloseKey();
    QVERIFY_THROWS_EXCEPTION(ERegistryError, closed.ReadInteger(QStringLiteral("V")));
    QVERIFY_THROWS_EXCEPTION(ERegistryError, closed.WriteBool(QStringLiteral("V"), true));
    QCOMPARE(fileBytes(store), before);
}

// A path without a leading separator opens from the current key, or from the root when no key is
// open; a leading separator always starts at the root.
void TestSettings::registryRelativeKey()
{
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("Top"), true));  // nothing open: from the root
        QVERIFY(reg.OpenKey(QStringLiteral("Child\\Leaf"), true));
        reg.WriteInteger(QStringLiteral("V"), 1);
        QVERIFY(reg.OpenKey(QStringLiteral("\\Other"), true));
        // A failed open leaves the current key open.
        QVERIFY(!reg.OpenKeyReadOnly(QStringLiteral("Missing")));
        reg.WriteInteger(QStringLiteral("W"), 2);
    }
    // Keys come in file order: the whole Top chain first, then Other, made last.
    QCOMPARE(dumpStore(store).keys,
             (QStringList{QStringLiteral("Top"), QStringLiteral("Top\\Child"),
                          QStringLiteral("Top\\Child\\Leaf"), QStringLiteral("Other")}));
    QCOMPARE(valuesOf(store, QStringLiteral("Top\\Child\\Leaf")),
             QStringList{QStringLiteral("V=integer:1")});
    QCOMPARE(valuesOf(store, QStringLiteral("Other")), QStringList{QStringLiteral("W=integer:2")});
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
