/*
 * Compares versions as numbers part by part, so "1.10.0" is newer than "1.9.0", which a plain text
 * comparison would reverse.
 */
#include "utils/Semver.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace
{
QList<qint64> semverParts(const QString &version)
{
    QString core = version;
    // The suffix must go before the split because it can hold dots itself: "1.3.0-beta.2" becomes
    // "1.3.0", not four parts.
    const qsizetype cut = core.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    if (cut >= 0) core.truncate(cut);
    QList<qint64> parts;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        // A number too large for 64 bits also fails to parse and becomes 0.
        parts.append(ok ? n : 0);
    }
    return parts;
}
} // namespace

int compareSemver(const QString &a, const QString &b)
{
    const QList<qint64> left = semverParts(a);
    const QList<qint64> right = semverParts(b);
    const qsizetype n = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool semverLess(const QString &a, const QString &b)
{
    return compareSemver(a, b) < 0;
}
