#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Pinning a self-signed certificate by its SHA-256 fingerprint, on both ends:
// the computer computes it, a phone normalises the pin it stored and compares.

// SHA-256 of the DER bytes as 64 lower-case hex digits.
QString certificateFingerprint(const QByteArray &der);
// White space and ":" removed, lower-cased; nothing unless 64 hex digits remain.
std::optional<QString> normalizeFingerprint(const std::optional<QString> &text);
// Equal texts, in a time that depends on the lengths only.
bool constantTimeEquals(const QString &a, const QString &b);
// Whether the certificate has the pinned fingerprint; false for an empty
// certificate or a pin that does not normalise.
bool certificateMatchesPin(const QByteArray &der, const QString &pin);
