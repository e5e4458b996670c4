#pragma once
// File digests as upper-case hex text, the form the release information
// carries. A file that cannot be opened shows "Unable to open file" and
// gives empty text; a file that cannot be read to its end gives empty text.
#include <QString>
#include <cstdint>

QString SHA1Encrypt(const QString &fileName);
QString SHA256Encrypt(const QString &fileName);
QString MD5Encrypt(const QString &fileName);

// The SHA-256 digest text of a file open for reading, from its first byte;
// empty text, without a box, when it cannot be read to its end.
QString SHA256OfHandle(int handle);

// Fills the buffer with zero bytes.
void ZeroMemory(void *buffer, uint32_t length);
