#include "SigningKey.h"

#include "Durable.h"

#include <QFile>
#include <QTemporaryFile>

#include <sodium.h>

namespace
{
constexpr int SeedSize = crypto_sign_SEEDBYTES;
constexpr char Begin[] = "-----BEGIN PRIVATE KEY-----\n";
constexpr char End[] = "\n-----END PRIVATE KEY-----\n";

/// What stands before the seed in the file: the kind of key.
QByteArray header()
{
    return QByteArray::fromHex("302e020100300506032b657004220420");
}

unsigned char *bytesOf(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytesOf(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

/// The file may hold the key alone, with lines of any length and end.
std::optional<QByteArray> seedIn(QByteArray file)
{
    file.replace('\r', "");
    const int begin = file.indexOf(Begin), end = file.indexOf(QByteArray(End).trimmed());
    if (begin < 0 || end < begin)
        return std::nullopt;
    const int start = begin + int(qstrlen(Begin));
    const QByteArray text = file.mid(start, end - start).replace('\n', "");
    const auto key = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!key.decoded.startsWith(header()) || key.decoded.size() != header().size() + SeedSize)
        return std::nullopt;
    return key.decoded.right(SeedSize);
}
} // namespace

SigningKey::SigningKey(const QByteArray &seed) : m_secret(crypto_sign_SECRETKEYBYTES, '\0')
{
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_seed_keypair(bytesOf(publicKey), bytesOf(m_secret), bytesOf(seed));
}

std::optional<SigningKey> SigningKey::create(const QString &path, QString *error)
{
    if (sodium_init() < 0) {
        *error = QStringLiteral("the signature library can't be used");
        return std::nullopt;
    }
    QByteArray seed(SeedSize, '\0');
    randombytes_buf(seed.data(), size_t(seed.size()));
    // A temporary file is its owner's alone from its first moment on, and a name that is taken
    // stays as it is.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    const QByteArray text = Begin + (header() + seed).toBase64() + End;
    if (!file.open() || file.write(text) != text.size() || !Durable::sync(file) ||
        !file.rename(path)) {
        *error =
            QStringLiteral("cannot write %1: %2")
                .arg(path, QFile::exists(path) ? QStringLiteral("it exists") : file.errorString());
        return std::nullopt;
    }
    file.setAutoRemove(false);
    return SigningKey(seed);
}

std::optional<SigningKey> SigningKey::load(const QString &path, QString *error)
{
    constexpr qint64 MaxSize = 10000; // bytes, with room for comments
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const auto seed = seedIn(file.read(MaxSize));
    if (seed && sodium_init() >= 0)
        return SigningKey(*seed);
    *error = QStringLiteral("%1 holds no private key").arg(path);
    return std::nullopt;
}

QByteArray SigningKey::publicKey() const
{
    return m_secret.right(crypto_sign_PUBLICKEYBYTES);
}

QByteArray SigningKey::signatureOf(const QByteArray &bytes) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(bytesOf(signature), nullptr, bytesOf(bytes), quint64(bytes.size()),
                         bytesOf(m_secret));
    return signature;
}
