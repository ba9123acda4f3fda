#include "utils/AppLockCrypto.h"

#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <qcoro/qcorofuture.h>

namespace
{

const QString kVerifierScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derivePinKey(const QString &pin, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = pin.toUtf8();
    QByteArray key(AppLockCrypto::kKeyBytes, Qt::Uninitialized);
    const bool derived =
        PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char *>(key.data())) == 1;
    // This runs on a pool thread: its OpenSSL state (error queue, random
    // generators) is released now rather than at the thread's exit, which may
    // come after OpenSSL's own exit handler has stopped tracking threads.
    OPENSSL_thread_stop();
    if (!derived) return {};
    return key;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

} // namespace

namespace AppLockCrypto
{

QString Verifier::toText() const
{
    return QStringList{kVerifierScheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(u'$');
}

std::optional<Verifier> Verifier::fromText(const QString &text)
{
    const QStringList parts = text.split(u'$');
    if (parts.size() != 4 || parts[0] != kVerifierScheme) return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    const auto salt = strictBase64(parts[2]);
    const auto key = strictBase64(parts[3]);
    if (!ok || iterations < 1 || !salt || salt->isEmpty() || !key || key->size() != kKeyBytes) return std::nullopt;
    return Verifier{.iterations = iterations, .salt = *salt, .key = *key};
}

QCoro::Task<Verifier> hashPin(QString pin, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw std::runtime_error("no secure random source");
    // The future lives in a variable: GCC 12 frees temporaries of a co_await expression too early.
    QFuture<QByteArray> derivation =
        QtConcurrent::run([pin, salt, iterations] { return derivePinKey(pin, salt, iterations); });
    const QByteArray key = co_await derivation;
    if (key.isEmpty()) throw std::runtime_error("PIN derivation failed");
    // Built in a variable: GCC 12 mishandles a braced initialiser in co_return.
    Verifier verifier;
    verifier.iterations = iterations;
    verifier.salt = salt;
    verifier.key = key;
    co_return verifier;
}

QCoro::Task<bool> verifyPin(QString pin, QString verifierText)
{
    const auto verifier = Verifier::fromText(verifierText);
    if (!verifier) co_return false;
    const Verifier v = *verifier;
    QFuture<QByteArray> derivation = QtConcurrent::run([pin, v] { return derivePinKey(pin, v.salt, v.iterations); });
    const QByteArray key = co_await derivation;
    co_return !key.isEmpty() && constantTimeEquals(key, v.key);
}

bool verifyLegacyPin(const QString &pin, const QString &saltBase64, const QString &hashBase64)
{
    const auto salt = strictBase64(saltBase64);
    const auto hash = strictBase64(hashBase64);
    if (!salt || !hash) return false;
    const QByteArray message = pin.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (!HMAC(EVP_sha256(), salt->constData(), int(salt->size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), mac, &macLength))
        return false;
    return constantTimeEquals(QByteArray(reinterpret_cast<const char *>(mac), int(macLength)), *hash);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace AppLockCrypto
