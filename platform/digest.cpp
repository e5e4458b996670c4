#include "platform/digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <array>
#include <cstring>

#include "platform/dialogs.h"

namespace {

// The whole of an open file's contents, from where it stands, as digest text.
QString DigestOf(QFile &file, QCryptographicHash::Algorithm algorithm)
{
    std::array<char, 64> digest;
    ZeroMemory(digest.data(), uint32_t(digest.size()));
    // streamed, so an installer never has to fit in memory
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file) || !file.atEnd())
        return {};
    const QByteArray result = hash.result();
    std::memcpy(digest.data(), result.constData(), size_t(result.size()));
    return QString::fromLatin1(QByteArray(digest.data(), result.size()).toHex().toUpper());
}

QString Digest(const QString &fileName, QCryptographicHash::Algorithm algorithm)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // an error box with the platform's own caption
        Dialogs().MessageDlg(QString(), QStringLiteral("Unable to open file"), TMsgDlgType::mtError, mbOK);
        return {};
    }
    return DigestOf(file, algorithm);
}

}  // namespace

QString SHA1Encrypt(const QString &fileName) { return Digest(fileName, QCryptographicHash::Sha1); }

QString SHA256Encrypt(const QString &fileName) { return Digest(fileName, QCryptographicHash::Sha256); }

QString MD5Encrypt(const QString &fileName) { return Digest(fileName, QCryptographicHash::Md5); }

QString SHA256OfHandle(int handle)
{
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
        return {};
    return DigestOf(file, QCryptographicHash::Sha256);
}

void ZeroMemory(void *buffer, uint32_t length) { std::memset(buffer, 0, length); }
