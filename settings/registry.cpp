/*
 * Keeps a registry-like tree of keys and typed values in one XML file, reloading the whole file
 * for each operation and rewriting it whole for each write. LoadStore parses the file into a Key
 * tree with depth, duplicate-name and type checks, and SaveStore serialises the tree through
 * QSaveFile. TRegistry's Impl holds only the open key's path and whether writes are allowed. Reads
 * reload the file and look that path up; writes reload, patch the tree through EnsureKey and save,
 * so separate handles see each other's writes. Key and value names match without regard to case.
 */
#include "settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

// File layout (one file per user, only the current user's root is kept):
//
//   <registry version="1" root="HKEY_CURRENT_USER">
//     <key name="SOFTWARE">
//       <key name="Morvelex">
//         <key name="Veloranthe">
//           <value name="Show255" type="integer">1</value>
//           <value name="Title" type="string">text</value>
//
// A string that XML text cannot carry unchanged (control characters, CR,
// unpaired surrogates) is kept as base64 of its UTF-16LE code units with
// encoding="utf16le-base64".

namespace {

// The root name and the format version are both written on save, but on load they are compared
// only when the attribute is present.
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QString kFormatVersion = QStringLiteral("1");
const QString kBase64Encoding = QStringLiteral("utf16le-base64");
// Deeper than any key path the tool writes; keeps a hostile file from
// exhausting the stack while it is parsed.
constexpr int kMaxDepth = 512;

// Only these two types exist; WriteBool stores booleans as the integers 1 and 0.
enum class ValueType { String, Integer };

// One named value; type says whether text or number holds the data, and the other keeps its
// default.
struct Value {
    QString name;
    ValueType type = ValueType::String;
    QString text;
    int32_t number = 0;
};

// A node of the in-memory tree. The root loaded from the file has an empty name and its children
// are the top-level keys. Child vectors own their keys, so pointers into them go stale once a
// vector grows.
struct Key {
    QString name;
    std::vector<Key> keys;
    std::vector<Value> values;
};

// Used for key names and value names alike, so "Show255" and "show255" name the same entry.
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True when every code point is allowed in XML 1.0 text.
bool XmlSafe(const QString &s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        // A high surrogate is accepted only when a low surrogate follows it, and the pair is then
        // stepped over as one code point.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s.at(i + 1).unicode()))
                return false;
            ++i;
            continue;
        }
        // A low surrogate reached here had no high surrogate before it.
        if (QChar::isLowSurrogate(c))
            return false;
        // Tab, LF and CR are the only control characters XML 1.0 text allows.
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        // U+FFFE and U+FFFF are excluded from XML text.
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

// Names go into attributes, which the writer escapes fully, so only characters
// XML cannot hold at all are refused.
bool StorableName(const QString &name)
{
    return XmlSafe(name);
}

bool StorableKeyName(const QString &name)
{
    // Backslash separates path components, so it cannot be part of a name. Empty names are refused
    // because Resolve drops empty components.
    return !name.isEmpty() && !name.contains(u'\\') && StorableName(name);
}

// The reader folds CR and CRLF into LF, so text holding CR is encoded too.
bool PlainTextKeepsString(const QString &s)
{
    return XmlSafe(s) && !s.contains(u'\r');
}

// Writes the low byte and then the high byte of each UTF-16 unit, copying units as they are so
// that unpaired surrogates survive. For example, "A" gives the bytes 41 00.
QByteArray utf16leBytes(const QString &s)
{
    QByteArray bytes;
    bytes.reserve(s.size() * 2);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

bool fromUtf16leBytes(const QByteArray &bytes, QString &out)
{
    // An odd byte count cannot hold whole UTF-16 units, so the value and the file are refused.
    if (bytes.size() % 2 != 0)
        return false;
    out.clear();
    out.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const auto lo = uchar(bytes.at(i));
        const auto hi = uchar(bytes.at(i + 1));
        out.append(QChar(char16_t(lo | (hi << 8))));
    }
    return true;
}

// ---- reading ----------------------------------------------------------------

bool ParseKeyBody(QXmlStreamReader &xml, Key &key, int depth);

// Adds one value element to key. A missing attribute, duplicate name, unknown type or encoding, or
// unparsable text returns false, and that false travels up through ParseKeyBody until LoadStore
// rejects the whole file.
bool ParseValue(QXmlStreamReader &xml, Key &key)
{
    const QXmlStreamAttributes attrs = xml.attributes();
    if (!attrs.hasAttribute(QLatin1String("name")) || !attrs.hasAttribute(QLatin1String("type")))
        return false;
    Value v;
    v.name = attrs.value(QLatin1String("name")).toString();
    const QString type = attrs.value(QLatin1String("type")).toString();
    const QString encoding = attrs.value(QLatin1String("encoding")).toString();
    // readElementText consumes input up to the end tag, so the caller's loop resumes at the next
    // sibling. An element nested inside the value makes it fail.
    const QString text = xml.readElementText();
    if (xml.hasError())
        return false;
    // Duplicates are compared without regard to case, as lookups are, so a file holding both "A"
    // and "a" is refused.
    for (const Value &other : key.values)
        if (SameName(other.name, v.name))
            return false;

    if (type == QLatin1String("integer")) {
        if (!encoding.isEmpty())
            return false;
        bool ok = false;
        // trimmed() allows the whitespace that auto-formatting may add. toInt fails on anything
        // outside int, for example "2147483648".
        const int number = text.trimmed().toInt(&ok, 10);
        if (!ok)
            return false;
        v.type = ValueType::Integer;
        v.number = int32_t(number);
    } else if (type == QLatin1String("string")) {
        v.type = ValueType::String;
        if (encoding.isEmpty()) {
            v.text = text;
        } else if (encoding == kBase64Encoding) {
            // With this option a stray character fails the decode instead of being skipped.
            const auto decoded = QByteArray::fromBase64Encoding(
                text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || !fromUtf16leBytes(*decoded, v.text))
                return false;
        } else {
            return false;
        }
    } else {
        return false;
    }
    key.values.push_back(std::move(v));
    return true;
}

bool ParseKey(QXmlStreamReader &xml, Key &parent, int depth)
{
    // depth counts nested key elements; beyond kMaxDepth the file is refused before the recursion
    // goes any deeper.
    if (depth > kMaxDepth)
        return false;
    const QXmlStreamAttributes attrs = xml.attributes();
    if (!attrs.hasAttribute(QLatin1String("name")))
        return false;
    Key child;
    child.name = attrs.value(QLatin1String("name")).toString();
    // Key names get the same check that Resolve applies to path parts, so every key that is loaded
    // can also be named in an open call.
    if (!StorableKeyName(child.name))
        return false;
    for (const Key &other : parent.keys)
        if (SameName(other.name, child.name))
            return false;
    if (!ParseKeyBody(xml, child, depth))
        return false;
    parent.keys.push_back(std::move(child));
    return true;
}

bool ParseKeyBody(QXmlStreamReader &xml, Key &key, int depth)
{
    // Returns false at this element's end tag and also on an error; the hasError check below tells
    // the two apart.
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("key")) {
            if (!ParseKey(xml, key, depth + 1))
                return false;
        } else if (name == QLatin1String("value")) {
            if (!ParseValue(xml, key))
                return false;
        } else {
            // Unknown elements are not skipped; any one of them makes the file unreadable.
            return false;
        }
    }
    return !xml.hasError();
}

// Gives false when the file exists but is not a store this code can read;
// a missing file is an empty store.
bool LoadStore(const QString &path, Key &root)
{
    // Emptied first, so every failure leaves root as an empty tree, which Store and OpenKey treat
    // as a fresh store.
    root = Key{};
    QFile file(path);
    // A missing file counts as a readable empty store, while an existing file that will not open
    // counts as unreadable.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("registry"))
        return false;
    const QXmlStreamAttributes attrs = xml.attributes();
    if (attrs.hasAttribute(QLatin1String("version"))
        && attrs.value(QLatin1String("version")) != kFormatVersion)
        return false;
    if (attrs.hasAttribute(QLatin1String("root"))
        && attrs.value(QLatin1String("root")) != kRootName)
        return false;
    Key parsed;
    if (!ParseKeyBody(xml, parsed, 0))
        return false;
    // Reading on to the end catches malformed content after the root element.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return false;
    // Parsing into a local tree keeps a half-read file from ever reaching root.
    root = std::move(parsed);
    return true;
}

// ---- writing ----------------------------------------------------------------

void WriteKeyBody(QXmlStreamWriter &xml, const Key &key)
{
    // Values are written before subkeys; ParseKeyBody accepts the two in any mix, so the order is
    // not required on load.
    for (const Value &v : key.values) {
        xml.writeStartElement(QStringLiteral("value"));
        xml.writeAttribute(QStringLiteral("name"), v.name);
        if (v.type == ValueType::Integer) {
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("integer"));
            xml.writeCharacters(QString::number(v.number));
        } else {
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
            // Text holding CR, such as "a\rb", takes the base64 path and gets the encoding
            // attribute.
            if (PlainTextKeepsString(v.text)) {
                xml.writeCharacters(v.text);
            } else {
                xml.writeAttribute(QStringLiteral("encoding"), kBase64Encoding);
                xml.writeCharacters(QString::fromLatin1(utf16leBytes(v.text).toBase64()));
            }
        }
        xml.writeEndElement();
    }
    for (const Key &child : key.keys) {
        xml.writeStartElement(QStringLiteral("key"));
        xml.writeAttribute(QStringLiteral("name"), child.name);
        WriteKeyBody(xml, child);
        xml.writeEndElement();
    }
}

// Replaces the file in one rename, so a crash leaves either the old or the new store.
bool SaveStore(const QString &path, const Key &root)
{
    const QFileInfo info(path);
    // The folder is created first, since QSaveFile writes a temporary file beside the target.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("registry"));
    xml.writeAttribute(QStringLiteral("version"), kFormatVersion);
    xml.writeAttribute(QStringLiteral("root"), kRootName);
    WriteKeyBody(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    // On an XML error the temporary file is discarded and the old store stays as it was.
    if (xml.hasError()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---- navigation -------------------------------------------------------------

Key *FindKey(Key &root, const QStringList &path)
{
    // An empty path gives root itself. The pointer returned points into root and is valid only
    // until root's vectors change.
    Key *key = &root;
    for (const QString &part : path) {
        Key *next = nullptr;
        for (Key &child : key->keys)
            if (SameName(child.name, part)) {
                next = &child;
                break;
            }
        if (!next)
            return nullptr;
        key = next;
    }
    return key;
}

Key &EnsureKey(Key &root, const QStringList &path)
{
    Key *key = &root;
    for (const QString &part : path) {
        Key *next = nullptr;
        for (Key &child : key->keys)
            if (SameName(child.name, part)) {
                next = &child;
                break;
            }
        if (!next) {
            // A missing component is created with the caller's spelling, while existing ones keep
            // their own.
            key->keys.push_back(Key{part, {}, {}});
            next = &key->keys.back();
        }
        key = next;
    }
    return *key;
}

// The names a found key is stored under, so later lookups follow the same
// spelling even if the caller's case differed.
QStringList StoredPath(Key &root, const QStringList &path)
{
    QStringList names;
    Key *key = &root;
    for (const QString &part : path) {
        // Callers run this only after FindKey or EnsureKey has confirmed or created the whole
        // path.
        for (Key &child : key->keys)
            if (SameName(child.name, part)) {
                key = &child;
                break;
            }
        names << key->name;
    }
    return names;
}

const Value *FindValue(const Key &key, const QString &name)
{
    for (const Value &v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

QString &StoreFileOverride()
{
    // A function-local static, so the override exists on first use regardless of the order in
    // which files are initialised.
    static QString path;
    return path;
}

[[noreturn]] void Raise(const QString &message)
{
    throw ERegistryError(message);
}

} // namespace

// Holds no tree: only which key is open and whether it may be written. All data lives in the file.
struct TRegistry::Impl {
    bool open = false;
    bool writable = false;
    QStringList path;  // components of the open key from the root

    // Empty components are skipped, so "A\\B\" names the same key as "A\B".
    bool Resolve(const QString &key, QStringList &out) const
    {
        // A leading backslash makes the path absolute; otherwise it is relative to the open key,
        // or to the root when no key is open. For example, with A\B open, "C" resolves to A, B, C
        // and "\C" resolves to C.
        const bool fromRoot = key.startsWith(u'\\');
        QStringList parts;
        for (const QString &part : key.split(u'\\', Qt::SkipEmptyParts))
            parts << part;
        // A key made only of backslashes, or an empty one, names nothing and is refused.
        if (parts.isEmpty())
            return false;
        for (const QString &part : parts)
            if (!StorableKeyName(part))
                return false;
        out = (fromRoot || !open) ? parts : path + parts;
        return true;
    }

    void RequireOpen() const
    {
        if (!open)
            Raise(QStringLiteral("No registry key is open"));
    }

    // Re-reads the file on every call: another handle may have written since.
    const Value *Lookup(Key &root, const QString &name) const
    {
        // The tree belongs to the caller, so the returned pointer stays valid for as long as the
        // caller keeps root.
        RequireOpen();
        // An unreadable store reads like a missing value instead of raising.
        if (!LoadStore(TRegistry::StoreFile(), root))
            return nullptr;
        const Key *key = FindKey(root, path);
        return key ? FindValue(*key, name) : nullptr;
    }

    void Store(const QString &name, const Value &value)
    {
        RequireOpen();
        // Writes need a handle opened by OpenKey; a handle from OpenKeyReadOnly raises here.
        if (!writable)
            Raise(QStringLiteral("Registry key \\%1 is open read-only").arg(path.join(u'\\')));
        if (!StorableName(name))
            Raise(QStringLiteral("Invalid registry value name"));
        const QString file = TRegistry::StoreFile();
        Key root;
        if (!LoadStore(file, root))
            root = Key{};  // an unreadable store is replaced by a fresh one
        // Also recreates the open key's path, which a fresh store, or one changed through another
        // handle, may lack.
        Key &key = EnsureKey(root, path);
        bool replaced = false;
        for (Value &v : key.values)
            if (SameName(v.name, name)) {
                // Only the data changes, and the stored name keeps its first spelling: writing
                // "title" over "Title" leaves the name "Title".
                v.type = value.type;
                v.text = value.text;
                v.number = value.number;
                replaced = true;
                break;
            }
        if (!replaced) {
            key.values.push_back(value);
            key.values.back().name = name;
        }
        if (!SaveStore(file, root))
            Raise(QStringLiteral("Failed to write registry value \"%1\" to %2").arg(name, file));
    }
};

TRegistry::TRegistry() : d(std::make_unique<Impl>()) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    QStringList target;
    if (!d->Resolve(key, target))
        return false;
    Key root;
    // The key must already exist; the store is read here and read again at every later read.
    if (!LoadStore(StoreFile(), root) || !FindKey(root, target))
        return false;
    // Keeps the file's spelling of each component, so Lookup and Store find the same key.
    d->path = StoredPath(root, target);
    d->open = true;
    d->writable = false;
    return true;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    QStringList target;
    if (!d->Resolve(key, target))
        return false;
    const QString file = StoreFile();
    Key root;
    const bool readable = LoadStore(file, root);
    // With canCreate set, an unreadable store is replaced by a tree that holds only the requested
    // path.
    if (!readable || !FindKey(root, target)) {
        if (!canCreate)
            return false;
        if (!readable)
            root = Key{};
        EnsureKey(root, target);
        if (!SaveStore(file, root))
            return false;
    }
    // An existing key also gets a writable handle; the file is saved here only when the key had to
    // be made.
    d->path = StoredPath(root, target);
    d->open = true;
    d->writable = true;
    return true;
}

// Nothing to flush: every write has reached the file already, and writing
// here would overwrite what a nested handle stored meanwhile.
void TRegistry::CloseKey()
{
    d->open = false;
    d->writable = false;
    d->path.clear();
}

QString TRegistry::ReadString(const QString &name)
{
    Key root;
    const Value *v = d->Lookup(root, name);
    // A missing value or an unreadable store gives an empty string, so unlike ReadInteger this
    // does not raise for absence.
    if (!v)
        return QString();
    if (v->type != ValueType::String)
        Raise(QStringLiteral("Invalid data type for \"%1\"").arg(name));
    return v->text;
}

int32_t TRegistry::ReadInteger(const QString &name)
{
    Key root;
    const Value *v = d->Lookup(root, name);
    if (!v)
        Raise(QStringLiteral("Registry value \"%1\" does not exist").arg(name));
    if (v->type != ValueType::Integer)
        Raise(QStringLiteral("Invalid data type for \"%1\"").arg(name));
    return v->number;
}

bool TRegistry::ReadBool(const QString &name)
{
    // Any nonzero integer reads as true, and a string value raises ReadInteger's type error.
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    Value v;
    v.type = ValueType::String;
    v.text = value;
    d->Store(name, v);
}

void TRegistry::WriteInteger(const QString &name, int32_t value)
{
    Value v;
    v.type = ValueType::Integer;
    v.number = value;
    d->Store(name, v);
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    // Stored as the integers 1 and 0, so ReadInteger reads these values too.
    WriteInteger(name, value ? 1 : 0);
}

QString TRegistry::StoreFile()
{
    const QString &path = StoreFileOverride();
    if (!path.isEmpty())
        return path;
    // GenericConfigLocation is the user's configuration folder, such as ~/.config on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Morvelex/Veloranthe.xml");
}

void TRegistry::SetStoreFile(const QString &path)
{
    // Takes effect at the next load or save, including for handles already open, because every
    // operation calls StoreFile again.
    StoreFileOverride() = path;
}
