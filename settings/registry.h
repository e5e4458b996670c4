#pragma once
// A registry-style key-value store kept in one XML file: backslash-separated
// keys under the current user's root, values typed as string or 32-bit integer.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/exception.h"

class ERegistryError : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();  // closes the key; a write has already reached the file

    // false, raising nothing, when the key does not exist
    bool OpenKeyReadOnly(const QString &key);
    // makes the key and every missing key above it; false when neither possible
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();

    // Raise ERegistryError when the value is missing or of another type;
    // ReadString gives "" for a missing value.
    QString ReadString(const QString &name);
    int32_t ReadInteger(const QString &name);
    bool ReadBool(const QString &name);

    // Replace a value of the same name whatever its type; reach the file
    // atomically before returning. Raise ERegistryError when the file cannot be written.
    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, int32_t value);
    void WriteBool(const QString &name, bool value);

    // The backing file; the user's config folder unless a test points it elsewhere.
    static QString StoreFile();
    static void SetStoreFile(const QString &path);  // empty: back to the default

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
