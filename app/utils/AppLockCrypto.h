#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// The PIN verifier: PBKDF2-HMAC-SHA256 over the PIN with a random 16-byte salt and
// many iterations, so a copied verifier does not give up a 4-digit PIN at once.
// Derivations run on the thread pool. The text form is
// "pbkdf2-sha256$<iterations>$<Base64 salt>$<Base64 key>".
namespace AppLockCrypto
{
inline constexpr int kDefaultIterations = 600'000;
inline constexpr int kSaltBytes = 16;
inline constexpr int kKeyBytes = 32;

struct Verifier {
    int iterations = kDefaultIterations;
    QByteArray salt;
    QByteArray key;
    QString toText() const;
    static std::optional<Verifier> fromText(const QString &text);
};

QCoro::Task<Verifier> hashPin(QString pin, int iterations = kDefaultIterations);
// False for a wrong PIN and for any damaged verifier.
QCoro::Task<bool> verifyPin(QString pin, QString verifierText);
// The earlier form: one HMAC-SHA256 keyed with the salt (both Base64). Only read,
// so that a lock set up that way still opens and can be moved to the verifier.
bool verifyLegacyPin(const QString &pin, const QString &saltBase64, const QString &hashBase64);
// Compares every byte whatever the first difference; false when the lengths differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
} // namespace AppLockCrypto
