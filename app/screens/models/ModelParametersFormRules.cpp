/*
 * Computes what the model parameters form shows and what an edit turns into, as stateless static
 * functions. The context functions turn a stored or dragged length into one within the model's
 * limits, and the commit functions turn typed text into a report plus the text to leave in the
 * field. The banners and the reasoning row follow the flags of a ModelParametersVisibility that
 * the caller has resolved beforehand. An edit enters through withField, which returns a changed
 * copy or none, and toVariantMap exposes a preset under string keys.
 */
#include "screens/models/ModelParametersFormRules.h"

#include "screens/models/ModelParametersVisibility.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "services/lmstudio/ReasoningSupportService.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// The whole trimmed text must be a number that fits an int: " 42 " gives 42, while "", "4x" and
// "3000000000" give none. toInt returns 0 on failure, so the ok flag is what tells a typed 0 from
// bad input.
std::optional<int> paramsParseInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QString paramsCloudEmoji(CloudApiType type)
{
    // There is no default case, so a compiler that checks enum switches can point out a type added
    // later; a value outside the cases falls through to an empty string.
    switch (type) {
    case CloudApiType::openai:
        return u"🤖"_s;
    case CloudApiType::openRouter:
        return u"🔀"_s;
    case CloudApiType::mistral:
        return u"🌬️"_s;
    case CloudApiType::deepSeek:
        return u"🔍"_s;
    case CloudApiType::gemini:
        return u"✨"_s;
    case CloudApiType::openaiCompatible:
        return u"🔌"_s;
    case CloudApiType::zAi:
        return u"🧠"_s;
    case CloudApiType::vercelAiGateway:
        return u"▲"_s;
    case CloudApiType::omlx:
        return u"🍏"_s;
    case CloudApiType::ollama:
        return u"🦙"_s;
    case CloudApiType::jan:
        return u"⚡"_s;
    case CloudApiType::unsloth:
        return u"🦥"_s;
    }
    return {};
}

} // namespace

int ModelParametersFormRules::contextUpperBound(qint64 maxContextLength)
{
    // Zero or a negative maximum means the length is unknown and selects the 131072 default. The
    // minimum is taken in 64 bits, because casting first could turn a huge maximum into a negative
    // int.
    return maxContextLength > 0 ? int(std::min<qint64>(maxContextLength, INT_MAX)) : kContextDefaultUpperBound;
}

int ModelParametersFormRules::contextShownValue(int contextWindow, qint64 maxContextLength)
{
    // std::clamp requires its low bound not to exceed its high bound. A model maximum of 300 would
    // break that, so the upper bound is raised to 512 and the shown value is then 512.
    return std::clamp(contextWindow, kContextLowerBound,
                      std::max(kContextLowerBound, contextUpperBound(maxContextLength)));
}

int ModelParametersFormRules::contextFromPosition(double position, qint64 maxContextLength)
{
    const long long rounded = std::llround(position);
    // Integer division drops the remainder, so a position of 4200.4 rounds to 4200, divides to 16
    // steps and becomes 4096. Clamping comes after stepping: position 300 steps to 256 and is then
    // lifted to 512.
    const long long stepped = (rounded / kContextStep) * kContextStep;
    const int upper = std::max(kContextLowerBound, contextUpperBound(maxContextLength));
    return int(std::clamp<long long>(stepped, kContextLowerBound, upper));
}

QString ModelParametersFormRules::contextDescriptionSuffix(qint64 maxContextLength)
{
    // Without a known maximum nothing is claimed in the text, even though contextUpperBound still
    // gives the slider its default limit.
    if (maxContextLength <= 0) return {};
    return u" · model up to "_s + ModelLoadConfigHelper::formatTokenCount(maxContextLength);
}

QString ModelParametersFormRules::sectionLabel(const QString &label)
{
    QStringList pieces = label.toLower().split(u' ');
    // Splitting on a single space yields empty pieces where spaces are doubled. They are kept so
    // that the join restores the spacing, and skipped here because piece[0] needs at least one
    // character.
    for (QString &piece : pieces)
        if (!piece.isEmpty()) piece[0] = piece[0].toUpper();
    return pieces.join(u' ');
}

QString ModelParametersFormRules::providerBanner(const ModelParametersVisibility &visibility)
{
    // A cloud kind whose provider could not be resolved has no cloudType, so it gets no banner and
    // the dereferences below are never reached.
    if (!visibility.isCloud || !visibility.cloudType) return {};
    return paramsCloudEmoji(*visibility.cloudType) + u' ' + CloudApiTypes::displayName(*visibility.cloudType) +
           u" — unsupported parameters are hidden"_s;
}

QString ModelParametersFormRules::onDeviceBanner(const ModelParametersVisibility &visibility)
{
    if (visibility.isOnDeviceMlx) return u"On-Device (MLX) — temperature, top-P, max tokens, repeat penalty"_s;
    if (visibility.isOnDeviceGguf)
        return u"On-Device (llama.cpp) — temperature, top-P, max tokens, repeat penalty — LM Studio-only model-load "
               u"options are hidden"_s;
    return {};
}

// Unparsable text and an unchanged number both report nothing and put the current value back. With
// current 40, "abc" restores "40", " 040 " is tidied to "40", and "50" reports 50.
ModelParametersFormRules::NumberCommit ModelParametersFormRules::commitRequiredNumber(const QString &text, int current)
{
    const std::optional<int> parsed = paramsParseInt(text);
    if (!parsed) return {std::nullopt, QString::number(current)};
    if (*parsed == current) return {std::nullopt, QString::number(current)};
    return {std::optional<int>(*parsed), QString::number(*parsed)};
}

// Differs from the required variant in that an empty field is a legal value meaning unset. With
// current 8, "" reports a clear, "x" restores "8" without a report, and "16" reports 16.
ModelParametersFormRules::NumberCommit ModelParametersFormRules::commitOptionalNumber(const QString &text,
                                                                                      std::optional<int> current)
{
    const QString trimmed = text.trimmed();
    const QString currentText = current ? QString::number(*current) : QString();
    if (trimmed.isEmpty()) {
        // The in_place form builds an outer optional that holds an empty inner one, which says
        // "cleared". A plain nullopt here would leave the outer one empty and mean "no report", so
        // the clear would be lost.
        if (current) return {std::optional<std::optional<int>>(std::in_place), QString()};
        return {std::nullopt, QString()};
    }
    const std::optional<int> parsed = paramsParseInt(trimmed);
    // The comparison is between two optionals: with no current value, a parsed number differs from
    // it and is reported, even when it is 0.
    if (!parsed || parsed == current) return {std::nullopt, currentText};
    return {std::optional<int>(*parsed), QString::number(*parsed)};
}

// Builds the row in order: whether it is enabled, its options, the option shown, then the help
// text. Exactly one of description and descriptionKey is filled, so the caller can tell fixed text
// from a catalogue key.
ModelParametersFormRules::ReasoningRow
ModelParametersFormRules::reasoningRow(const ParamPreset &preset, const QString &modelId,
                                       const ModelParametersVisibility &visibility, const QStringList &serviceOptions,
                                       bool looksLikeReasoning)
{
    ReasoningRow row;
    // An empty model id counts as a reasoning model, so the row stays enabled before a model is
    // chosen, even with an empty option list.
    const bool looks = modelId.isEmpty() || looksLikeReasoning;
    row.enabled =
        visibility.reasoningEffortLevels || visibility.reasoningOnOffOnly || looks || !serviceOptions.isEmpty();
    // On/off is tested first, so the narrower choice wins if both flags are set. The service's own
    // options count only when neither flag is set.
    if (visibility.reasoningOnOffOnly)
        row.options = {u"off"_s, u"on"_s};
    else if (visibility.reasoningEffortLevels)
        row.options = {u"off"_s, u"low"_s, u"medium"_s, u"high"_s, u"on"_s};
    else
        row.options = serviceOptions;
    // The stored setting is matched against the options just chosen, so the list must be filled
    // before this call.
    row.value = ReasoningSupportService::dropdownValue(preset.reasoning, row.options);
    if (visibility.reasoningEffortLevels)
        row.description = u"Controls reasoning effort for GPT-5 / o-series (and thinking for Z.AI)."_s;
    else if (visibility.reasoningOnOffOnly)
        row.description = u"Turns think on or off for llama.cpp / Ollama / oMLX. Levels are LM Studio only."_s;
    else if (!serviceOptions.isEmpty() || looks)
        row.descriptionKey = u"reasoningHelpShort"_s;
    else
        row.descriptionKey = u"reasoningNotExposedChatHint"_s;
    if (!row.enabled || row.options.isEmpty()) row.options.clear();
    return row;
}

QString ModelParametersFormRules::verbosityShown(const QString &stored)
{
    // Anything else, including an empty string, is shown as medium; the stored value itself is not
    // changed.
    if (stored == u"low" || stored == u"medium" || stored == u"high") return stored;
    return u"medium"_s;
}

QString ModelParametersFormRules::contextFitShown(const QString &stored)
{
    if (stored == u"roll" || stored == u"cutMiddle") return stored;
    return u"off"_s;
}

// Converts the value to the kind the named field needs, records it in a change set and copies the
// preset with that set. The input preset is not modified, and a none result means that nothing
// should be applied.
std::optional<ParamPreset> ModelParametersFormRules::withField(const ParamPreset &preset, const QString &field,
                                                               const QVariant &value)
{
    // QML undefined arrives as an invalid variant and null as a null one; both count as "no
    // value".
    const bool isNull = !value.isValid() || value.isNull();
    auto number = [&]() -> std::optional<double> {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Infinity and NaN convert to double successfully, so they need the separate isfinite test
        // to stay out of the preset.
        if (isNull || !ok || !std::isfinite(d)) return std::nullopt;
        return d;
    };
    auto integer = [&]() -> std::optional<int> {
        const auto d = number();
        // The range is checked while the value is still a double, since narrowing an out-of-range
        // number to int would not keep its value. Fractions round to the nearest integer, halves
        // away from zero: 2.5 becomes 3.
        if (!d || *d < INT_MIN || *d > INT_MAX) return std::nullopt;
        return int(std::llround(*d));
    };
    // Three outcomes are kept apart: null clears the field, a number sets it, and a value that is
    // not a usable number returns an empty outer optional, which rejects the edit.
    auto optionalInteger = [&]() -> std::optional<std::optional<int>> {
        if (isNull) return std::optional<std::optional<int>>(std::in_place); // cleared
        if (const auto i = integer()) return std::optional<int>(*i);
        return std::nullopt;
    };
    ParamPreset::Changes c;
    // Each setter answers whether the value was of the field's kind.
    auto put = [](auto &slot, const auto &v) {
        // An empty v leaves the slot untouched and makes withField return none. For optional
        // integers a clear still counts as present, because only the outer optional is tested.
        if (!v) return false;
        slot = *v;
        return true;
    };
    // Text and flags are converted rather than checked for kind, so only a null or invalid value
    // is refused for these fields.
    const std::optional<QString> text = isNull ? std::nullopt : std::optional<QString>(value.toString());
    const std::optional<bool> flag = isNull ? std::nullopt : std::optional<bool>(value.toBool());
    // Stays false when no branch matches, so an unknown field name ends the same way as a bad
    // value.
    bool ok = false;
    if (field == u"temperature")
        ok = put(c.temperature, number());
    else if (field == u"topP")
        ok = put(c.topP, number());
    else if (field == u"minP")
        ok = put(c.minP, number());
    else if (field == u"repeatPenalty")
        ok = put(c.repeatPenalty, number());
    else if (field == u"frequencyPenalty")
        ok = put(c.frequencyPenalty, number());
    else if (field == u"presencePenalty")
        ok = put(c.presencePenalty, number());
    else if (field == u"maxTokens")
        ok = put(c.maxTokens, integer());
    else if (field == u"contextWindow")
        ok = put(c.contextWindow, integer());
    else if (field == u"topK")
        ok = put(c.topK, integer());
    else if (field == u"reasoning")
        ok = put(c.reasoning, text);
    else if (field == u"verbosity")
        ok = put(c.verbosity, text);
    else if (field == u"contextFitMode")
        ok = put(c.contextFitMode, text);
    else if (field == u"loadEvalBatchSize")
        ok = put(c.loadEvalBatchSize, optionalInteger());
    else if (field == u"loadNumExperts")
        ok = put(c.loadNumExperts, optionalInteger());
    else if (field == u"loadFlashAttention")
        ok = put(c.loadFlashAttention, flag);
    else if (field == u"loadOffloadKvCache")
        ok = put(c.loadOffloadKvCache, flag);
    else if (field == u"resizeImageForPhysicalBatch")
        ok = put(c.resizeImageForPhysicalBatch, flag);
    if (!ok) return std::nullopt;
    return preset.copyWith(c);
}

QVariantMap ModelParametersFormRules::toVariantMap(const ParamPreset &p)
{
    // An unset optional becomes an invalid variant, which QML sees as undefined, so it stays
    // distinct from a stored 0.
    auto opt = [](std::optional<int> v) { return v ? QVariant(*v) : QVariant(); };
    // Apart from loadContextLength, these keys are the names withField accepts, so a renamed field
    // has to change in both places.
    return {
        {u"temperature"_s, p.temperature},
        {u"maxTokens"_s, p.maxTokens},
        {u"contextWindow"_s, p.contextWindow},
        {u"topP"_s, p.topP},
        {u"topK"_s, p.topK},
        {u"minP"_s, p.minP},
        {u"repeatPenalty"_s, p.repeatPenalty},
        {u"frequencyPenalty"_s, p.frequencyPenalty},
        {u"presencePenalty"_s, p.presencePenalty},
        {u"reasoning"_s, p.reasoning},
        {u"verbosity"_s, p.verbosity},
        {u"contextFitMode"_s, p.contextFitMode},
        {u"loadContextLength"_s, opt(p.loadContextLength)},
        {u"loadEvalBatchSize"_s, opt(p.loadEvalBatchSize)},
        {u"loadFlashAttention"_s, p.loadFlashAttention},
        {u"loadNumExperts"_s, opt(p.loadNumExperts)},
        {u"loadOffloadKvCache"_s, p.loadOffloadKvCache},
        {u"resizeImageForPhysicalBatch"_s, p.resizeImageForPhysicalBatch},
    };
}
