/*
 * Static access to preferences under one shared base key. A read returns the default when the key
 * will not open, and writes the default back when reading throws; a write creates the key if it is
 * missing.
 */
#pragma once
#include <QString>
#include <cstdint>

// The tool's per-user preferences; class-level operations only.
class TReg1 {
public:
    TReg1() = delete;

    static void SetBaseKey(const QString &key);
    static QString ReadString(const QString &name, const QString &def);
    static int32_t ReadInteger(const QString &name, int32_t def);
    static bool ReadBoolean(const QString &name, bool def);
    static void WriteString(const QString &name, const QString &value);
    static void WriteInteger(const QString &name, int32_t value);
    static void WriteBoolean(const QString &name, bool value);

private:
    static QString BaseKey;
};
