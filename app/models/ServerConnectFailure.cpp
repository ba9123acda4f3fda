/*
 * Picks the text shown after a failed connection test; the two optional results are none when the
 * failure is not theirs to explain, leaving the choice of another text to the caller.
 */
#include "models/ServerConnectFailure.h"

#include "l10n/AppLocalizations.h"
#include "l10n/TransportFailureText.h"
#include "models/ConnectionTestResult.h"
#include "utils/UnslothLoad.h"

namespace ServerConnectFailure
{

QString forLmStudio(const ConnectionTestResult &result, const QString &fallback)
{
    // Tested before result.error, so the key hint wins when both are set.
    if (result.authError) return AppLocalizations::instance().text(QStringLiteral("connectSheetNeedsKey"));
    return result.error ? TransportFailureText::shown(*result.error) : fallback;
}

std::optional<QString> unslothKeyText(CloudApiType type, const std::optional<QString> &lastError, bool keyGiven)
{
    // keyGiven plays no part in this test; it only chooses between the two wordings below.
    if (type != CloudApiType::unsloth || !UnslothLoad::connectionNeedsApiKey(lastError)) return std::nullopt;
    return AppLocalizations::instance().text(keyGiven ? QStringLiteral("connectSheetUnslothKeyRejected")
                                                      : QStringLiteral("connectSheetUnslothNeedsKey"));
}

std::optional<QString> optionalKeyText(CloudApiType type, const std::optional<QString> &lastError, bool keyGiven)
{
    // With a key given, a message that one is required would mislead, so that case gives none.
    if (keyGiven || (type != CloudApiType::openaiCompatible && type != CloudApiType::omlx)) return std::nullopt;
    // The same reading of an authentication refusal as Unsloth's (401, 403 or its words).
    if (!UnslothLoad::connectionNeedsApiKey(lastError)) return std::nullopt;
    return AppLocalizations::instance().text(QStringLiteral("serverConnectKeyRequired"));
}

} // namespace ServerConnectFailure
