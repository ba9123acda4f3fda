/*
 * Hashes a certificate with SHA-256 and compares the result with a pin. The pin is normalised
 * first, so constantTimeEquals gets 64 lower-case hex digits on both sides and differences in
 * case, colons or spacing do not count as a mismatch.
 */
#include "utils/CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QRegularExpression>

QString certificateFingerprint(const QByteArray &der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> normalizeFingerprint(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    QString out;
    out.reserve(text->size());
    for (const QChar c : *text) {
        if (c.isSpace() || c == QLatin1Char(':')) continue;
        out.append(c.toLower());
    }
    // "$" alone would also accept a final line break, but the loop has already dropped white
    // space. "AB:CD" becomes "abcd", four digits, and gives nothing.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(out).hasMatch()) return std::nullopt;
    return out;
}

bool constantTimeEquals(const QString &a, const QString &b)
{
    // Volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned accumulator = unsigned(a.size()) ^ unsigned(b.size());
    const qsizetype shorter = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shorter; ++i)
        accumulator = accumulator | (a.at(i).unicode() ^ b.at(i).unicode());
    return accumulator == 0;
}

bool certificateMatchesPin(const QByteArray &der, const QString &pin)
{
    const std::optional<QString> normalised = normalizeFingerprint(pin);
    if (!normalised || der.isEmpty()) return false;
    return constantTimeEquals(certificateFingerprint(der), *normalised);
}
