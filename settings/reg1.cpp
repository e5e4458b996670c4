#include "settings/reg1.h"

#include "settings/registry.h"

#include <exception>

QString TReg1::BaseKey;

namespace {

// A read that finds the key but not a readable value stores the default in the
// value's place, so the store fills itself in with every preference read.
// The write-back runs while the read's handle is still open; an error from it
// is left to reach the caller.
template <typename T, typename Read, typename WriteBack>
T ReadOrRestore(const QString &baseKey, const QString &name, const T &def, Read read,
                WriteBack writeBack)
{
    T result = def;
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(baseKey))
        return result;
    bool failed = false;
    try {
        result = read(reg, name);
    } catch (const std::exception &) {
        failed = true;
    }
    if (failed)
        writeBack(name, def);
    return result;
}

template <typename Write>
void WriteValue(const QString &baseKey, Write write)
{
    TRegistry reg;
    // A key that can be neither opened nor made is not reported.
    if (reg.OpenKey(baseKey, true))
        write(reg);
}

} // namespace

void TReg1::SetBaseKey(const QString &key)
{
    BaseKey = key;
}

QString TReg1::ReadString(const QString &name, const QString &def)
{
    return ReadOrRestore(
        BaseKey, name, def,
        [](TRegistry &reg, const QString &n) { return reg.ReadString(n); },
        [](const QString &n, const QString &v) { WriteString(n, v); });
}

int32_t TReg1::ReadInteger(const QString &name, int32_t def)
{
    return ReadOrRestore(
        BaseKey, name, def,
        [](TRegistry &reg, const QString &n) { return reg.ReadInteger(n); },
        [](const QString &n, int32_t v) { WriteInteger(n, v); });
}

bool TReg1::ReadBoolean(const QString &name, bool def)
{
    return ReadOrRestore(
        BaseKey, name, def,
        [](TRegistry &reg, const QString &n) { return reg.ReadBool(n); },
        [](const QString &n, bool v) { WriteBoolean(n, v); });
}

void TReg1::WriteString(const QString &name, const QString &value)
{
    WriteValue(BaseKey, [&](TRegistry &reg) { reg.WriteString(name, value); });
}

void TReg1::WriteInteger(const QString &name, int32_t value)
{
    WriteValue(BaseKey, [&](TRegistry &reg) { reg.WriteInteger(name, value); });
}

void TReg1::WriteBoolean(const QString &name, bool value)
{
    WriteValue(BaseKey, [&](TRegistry &reg) { reg.WriteBool(name, value); });
}
