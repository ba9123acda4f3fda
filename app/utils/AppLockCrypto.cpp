#include "utils/AppLockCrypto.h"

#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include "utils/LazyModule.h"
#include "utils/lazy/CryptoModule.h"

#include <qcoro/qcorofuture.h>

namespace
{

const QString kVerifierScheme = QStringLiteral("pbkdf2-sha256");

// OpenSSL comes with the module, loaded by the first PIN; null when it is missing.
const CryptoModule *crypto(QString *why)
{
    return ModuleLoader::shared().interface<CryptoModule>(why);
}

QByteArray derivePinKey(const QString &pin, const QByteArray &salt, int iterations)
{
    QString why;
    const CryptoModule *module = crypto(&why);
    if (!module) return {};
    const std::optional<QByteArray> key =
        module->pbkdf2Sha256(pin.toUtf8(), salt, iterations, AppLockCrypto::kKeyBytes);
    // This runs on a pool thread: its OpenSSL state (error queue, random
    // generators) is released now rather than at the thread's exit, which may
    // come after OpenSSL's own exit handler has stopped tracking threads.
    module->releaseThreadState();
    return key.value_or(QByteArray());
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
    QString why;
    const CryptoModule *module = crypto(&why);
    if (!module) throw std::runtime_error("no secure random source: " + why.toStdString());
    const std::optional<QByteArray> random = module->randomBytes(kSaltBytes);
    if (!random) throw std::runtime_error("no secure random source");
    const QByteArray salt = *random;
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
    QString why;
    const CryptoModule *module = crypto(&why);
    if (!module) return false;
    const std::optional<QByteArray> mac = module->hmacSha256(*salt, pin.toUtf8());
    return mac && constantTimeEquals(*mac, *hash);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size()) return false;
    // Here rather than in the crypto module: every proxied request checks its
    // token this way, and a comparison needs no OpenSSL. Volatile keeps the
    // compiler from ending the loop at the first difference.
    volatile unsigned char accumulator = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        accumulator = accumulator | (static_cast<unsigned char>(a.at(i)) ^ static_cast<unsigned char>(b.at(i)));
    return accumulator == 0;
}

} // namespace AppLockCrypto
