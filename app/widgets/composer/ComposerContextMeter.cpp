/*
 * Holds the arithmetic behind the context meter: choosing the limit, taking the fraction used, and
 * turning that fraction into a colour band or text.
 */
#include "widgets/composer/ComposerContextMeter.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "models/ProviderKind.h"

#include <algorithm>
#include <cmath>

qint64 ComposerContextMeter::maxContextLength(const AppSettings &settings, std::optional<qint64> loadedContextLength)
{
    // Tested first, so on-device back-ends get this limit even when a loaded length is passed in.
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(settings.activeProviderKind))) return 8192;
    if (loadedContextLength && *loadedContextLength > 0) return *loadedContextLength;
    return settings.contextWindow;
}

double ComposerContextMeter::fraction(qint64 used, qint64 max)
{
    if (max < 1) return 0.0;
    return double(used) / double(max);
}

ComposerContextMeter::Band ComposerContextMeter::band(double fraction)
{
    // Both limits are exclusive: exactly 0.8 is still Primary, and exactly 0.6 still Muted.
    if (fraction > 0.8) return Error;
    if (fraction > 0.6) return Primary;
    return Muted;
}

QString ComposerContextMeter::percentText(double fraction)
{
    return QString::number(std::llround(fraction * 100.0)) + QLatin1Char('%');
}

QString ComposerContextMeter::ringTooltip(double fraction)
{
    // Clamped before formatting, so a fraction of 1.34 reads 100% here while percentText alone
    // gives 134%.
    return l10nText("contextRingTooltip", {{QStringLiteral("percent"), percentText(std::clamp(fraction, 0.0, 1.0))}});
}

QString ComposerContextMeter::groupedNumber(qint64 value)
{
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    // Works from the right so that earlier insertions do not shift later positions: 1234567
    // becomes 1234,567 at i = 4 and 1,234,567 at i = 1. Three digits or fewer skip the loop.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}
