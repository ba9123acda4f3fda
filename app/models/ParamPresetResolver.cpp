/*
 * Works out the parameters in force for a request and converts between settings and presets.
 * overlay first lets PresetParamOverlay apply the preset and persona, then puts the chat's values
 * on top, so a chat value wins. fromSettings and applyTo copy the same eighteen fields in opposite
 * directions, converting between the 64-bit integers of the settings and the int of a preset. The
 * inputs are left unchanged, and results are returned as new values.
 */
#include "models/ParamPresetResolver.h"

#include "models/PresetParamOverlay.h"

AppSettings ParamPresetResolver::overlay(const AppSettings &settings, const std::optional<QString> &presetKey,
                                         const std::optional<SystemPrompt> &persona, const QVariantMap &chatSettings)
{
    return applyChatSamplerOverrides(PresetParamOverlay::apply(settings, presetKey, persona), chatSettings);
}

namespace
{
// Per-chat values are written as numbers by the chat settings; anything else (or null)
// leaves the lower layers' value in force.
std::optional<double> number(const QVariantMap &map, const char *key)
{
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || it->isNull()) return std::nullopt;
    // The stored type is checked because QVariant would also convert text and booleans: the string
    // "0.7" gives none here, not 0.7.
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return it->toDouble();
    default:
        return std::nullopt;
    }
}
} // namespace

AppSettings ParamPresetResolver::applyChatSamplerOverrides(const AppSettings &settings, const QVariantMap &chatSettings)
{
    if (chatSettings.isEmpty()) return settings;
    AppSettings s = settings;
    if (auto v = number(chatSettings, "temperature")) s.temperature = *v;
    if (auto v = number(chatSettings, "maxTokens")) s.maxTokens = static_cast<qint64>(*v); // cut toward zero
    if (auto v = number(chatSettings, "topP")) s.topP = *v;
    if (auto v = number(chatSettings, "topK")) s.topK = static_cast<qint64>(*v);
    if (auto v = number(chatSettings, "minP")) s.minP = *v;
    if (auto v = number(chatSettings, "repeatPenalty")) s.repeatPenalty = *v;
    const auto r = chatSettings.constFind(QStringLiteral("reasoningEnabled"));
    // A missing key keeps the reasoning of the lower layers, while a key present with null turns
    // it on. True replaces a graded level as well, so "high" becomes "on". A value of another
    // type, such as a number, changes nothing.
    if (r != chatSettings.constEnd()) {
        if (r->isNull())
            s.reasoning = QStringLiteral("on");
        else if (r->typeId() == QMetaType::Bool)
            s.reasoning = r->toBool() ? QStringLiteral("on") : QStringLiteral("off");
    }
    return s;
}

// Returns a copy, so the result stays valid after the map changes. An empty key counts as no key.
std::optional<ParamPreset> ParamPresetResolver::lookup(const ParamPresetMap &presets, const std::optional<QString> &key)
{
    if (!key || key->isEmpty()) return std::nullopt;
    if (const ParamPreset *p = presets.find(*key)) return *p;
    return std::nullopt;
}

namespace
{
// None stays none and does not turn into 0, so "not set" survives the conversion; widen does the
// same the other way.
std::optional<int> narrow(const std::optional<qint64> &v)
{
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}
std::optional<qint64> widen(const std::optional<int> &v)
{
    return v ? std::optional<qint64>(*v) : std::nullopt;
}
} // namespace

ParamPreset ParamPresetResolver::fromSettings(const AppSettings &s)
{
    ParamPreset p;
    p.temperature = s.temperature;
    p.maxTokens = int(s.maxTokens);
    p.contextWindow = int(s.contextWindow);
    p.topP = s.topP;
    p.topK = int(s.topK);
    p.minP = s.minP;
    p.repeatPenalty = s.repeatPenalty;
    p.frequencyPenalty = s.frequencyPenalty;
    p.presencePenalty = s.presencePenalty;
    p.reasoning = s.reasoning;
    p.verbosity = s.verbosity;
    p.contextFitMode = s.contextFitMode;
    // Copied as it stands, with no fallback to the context window; applyTo is where that fallback
    // happens.
    p.loadContextLength = narrow(s.loadContextLength);
    p.loadEvalBatchSize = narrow(s.loadEvalBatchSize);
    p.loadFlashAttention = s.loadFlashAttention;
    p.loadNumExperts = narrow(s.loadNumExperts);
    p.loadOffloadKvCache = s.loadOffloadKvCache;
    p.resizeImageForPhysicalBatch = s.resizeImageForPhysicalBatch;
    return p;
}

AppSettings ParamPresetResolver::applyTo(const ParamPreset &p, const AppSettings &settings)
{
    AppSettings s = settings;
    s.temperature = p.temperature;
    s.maxTokens = p.maxTokens;
    s.contextWindow = p.contextWindow;
    s.topP = p.topP;
    s.topK = p.topK;
    s.minP = p.minP;
    s.repeatPenalty = p.repeatPenalty;
    s.frequencyPenalty = p.frequencyPenalty;
    s.presencePenalty = p.presencePenalty;
    s.reasoning = p.reasoning;
    s.verbosity = p.verbosity;
    s.contextFitMode = p.contextFitMode;
    // After this the settings hold a concrete length. A preset with contextWindow 8192 and no
    // loadContextLength gives 8192 here, and fromSettings on the result then reports 8192 and not
    // none.
    s.loadContextLength = p.loadContextLength.value_or(p.contextWindow);
    // Unlike the length above, none is written through and clears a value the settings had.
    s.loadEvalBatchSize = widen(p.loadEvalBatchSize);
    s.loadFlashAttention = p.loadFlashAttention;
    s.loadNumExperts = widen(p.loadNumExperts);
    s.loadOffloadKvCache = p.loadOffloadKvCache;
    s.resizeImageForPhysicalBatch = p.resizeImageForPhysicalBatch;
    return s;
}

// Sampler values, reasoning and resizeImageForPhysicalBatch are left out of the comparison. For
// the optional numbers, two unset values are equal, and unset differs from any set value.
bool ParamPresetResolver::loadValuesDiffer(const ParamPreset &a, const ParamPreset &b)
{
    return a.contextWindow != b.contextWindow || a.loadContextLength != b.loadContextLength ||
           a.loadEvalBatchSize != b.loadEvalBatchSize || a.loadFlashAttention != b.loadFlashAttention ||
           a.loadNumExperts != b.loadNumExperts || a.loadOffloadKvCache != b.loadOffloadKvCache;
}
