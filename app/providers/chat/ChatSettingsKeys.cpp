/*
 * Checks and reads the values of a settings map against one constant table of key names and types.
 * A typed read goes through typed(), which fetches the value with lookup(), takes the key's type
 * from find() and hands back a pointer only when the type fits, so the get<>() that follows cannot
 * throw on a wrong type. sanitized(), with() and without() build new maps and leave their input
 * alone. A map that is not a JSON object is treated as empty throughout.
 */
#include "providers/chat/ChatSettingsKeys.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;
using T = ChatSettingsKeys::Type;

namespace
{

// A key without a row here is unknown: isValid() refuses it and sanitized() drops it, so a new key
// constant needs its row too. The third field marks the keys for which has() counts null as
// present.
constexpr ChatSettingsKeys::Key kKeys[] = {
    {K::isDraft, T::Bool},
    {K::isGroupChat, T::Bool},
    {K::isTranscriptionChat, T::Bool},
    {K::hasTranscriptions, T::Bool},
    {K::model, T::String},
    {K::providerKind, T::String},
    {K::cloudProviderId, T::String},
    {K::systemPromptId, T::String},
    {K::systemPrompt, T::String},
    {K::temperature, T::Number},
    {K::maxTokens, T::Integer},
    {K::topP, T::Number},
    {K::topK, T::Integer},
    {K::minP, T::Number},
    {K::repeatPenalty, T::Number},
    {K::reasoningEnabled, T::Bool, true},
    {K::contextLength, T::Integer},
    {K::enableToolUse, T::Bool},
    {K::enableWebSearch, T::Bool},
    {K::preferSearxng, T::Bool},
    {K::enableCodeSandbox, T::Bool},
    {K::activeMcpServerLabels, T::StringList},
    {K::activeIntegratedNames, T::StringList, true},
    {K::memoryEnabled, T::Bool},
    {K::participants, T::MapList},
    {K::turnMode, T::String},
    {K::parallelStreaming, T::Bool},
    {K::autoLoadUnload, T::Bool},
    {K::respondToUserOnly, T::Bool},
    {K::autonomousMode, T::Bool},
    {K::userName, T::String},
    {K::scenario, T::String},
    {K::compactSummary, T::String},
    {K::compactThroughMessageId, T::String},
    {K::failedMessageIds, T::StringList},
    {K::lastUsedModel, T::String},
    {K::sessionInstructionsVersion, T::Integer},
    {K::titleSource, T::String},
    {K::transcriptions, T::MapList},
    {K::transcriptionJobId, T::String},
    {K::transcriptionTitle, T::String},
    {K::transcriptionPlainText, T::String},
    {K::transcriptionSrtText, T::String},
    {K::chatBackground, T::String},
    {K::userAvatar, T::String},
    {K::assistantAvatar, T::String},
    {K::userBubbleColor, T::Integer},
    {K::userTextColor, T::Integer},
    {K::assistantBubbleColor, T::Integer},
    {K::assistantTextColor, T::Integer},
    {K::chatFontFamily, T::String},
    {K::backgroundOverlayOpacity, T::Number},
};

// The size is written out by hand: a longer list does not compile, while a size larger than the
// list would leave empty names at the end.
constexpr std::array<std::string_view, 15> kSettingOverrideKeys{
    K::model,
    K::cloudProviderId,
    K::providerKind,
    K::systemPrompt,
    K::systemPromptId,
    K::temperature,
    K::maxTokens,
    K::topP,
    K::topK,
    K::minP,
    K::repeatPenalty,
    K::enableToolUse,
    K::enableWebSearch,
    K::memoryEnabled,
    K::reasoningEnabled,
};

// Unlike the list above, this one has the search preference, sandbox, MCP and integrated tool keys
// but not memoryEnabled, so a chat that overrides only memoryEnabled matches the first list and
// not this one.
constexpr std::array<std::string_view, 18> kIdentityOverrideKeys{
    K::model,
    K::providerKind,
    K::cloudProviderId,
    K::systemPrompt,
    K::systemPromptId,
    K::temperature,
    K::maxTokens,
    K::topP,
    K::topK,
    K::minP,
    K::repeatPenalty,
    K::reasoningEnabled,
    K::enableToolUse,
    K::enableWebSearch,
    K::preferSearxng,
    K::enableCodeSandbox,
    K::activeMcpServerLabels,
    K::activeIntegratedNames,
};

// A JSON value built in memory can hold NaN or infinity, which would pass a plain number check;
// they are refused here, so readers get finite numbers only.
bool isFiniteNumber(const json &v)
{
    if (v.is_number_integer() || v.is_number_unsigned()) return true;
    return v.is_number_float() && std::isfinite(v.get<double>());
}

// Integer and Number accept the same values, so 0.7 is valid for an Integer key and loses its
// fraction only when intValue() reads it. An empty array fits both list types, and one item of the
// wrong kind rejects the whole list.
bool hasType(T type, const json &v)
{
    switch (type) {
    case T::Bool:
        return v.is_boolean();
    case T::String:
        return v.is_string();
    case T::Integer:
    case T::Number:
        return isFiniteNumber(v);
    case T::StringList:
        if (!v.is_array()) return false;
        for (const json &item : v) {
            if (!item.is_string()) return false;
        }
        return true;
    case T::MapList:
        if (!v.is_array()) return false;
        for (const json &item : v) {
            if (!item.is_object()) return false;
        }
        return true;
    }
    return false;
}

// The pointer leads into the caller's map, so it holds only while that map lives and is not
// changed. A key stored with null gives a pointer to the null value, not nullptr.
const json *lookup(const json &map, std::string_view name)
{
    if (!map.is_object()) return nullptr;
    auto it = map.find(std::string(name));
    return it == map.end() ? nullptr : &*it;
}

// The typed value of a known key, or null when absent, null or mistyped.
const json *typed(const json &map, std::string_view name, T expected)
{
    const json *v = lookup(map, name);
    if (!v || v->is_null()) return nullptr;
    const ChatSettingsKeys::Key *key = ChatSettingsKeys::find(name);
    const T type = key ? key->type : expected;
    // The value must fit both the table's type and the one the caller reads. A temperature of 0.7
    // asked for as a string passes the first test and fails the second, so it reads as absent. For
    // an unknown key both tests use the caller's type.
    if (!hasType(type, *v) || !hasType(expected, *v)) return nullptr;
    return v;
}

} // namespace

std::span<const ChatSettingsKeys::Key> ChatSettingsKeys::all()
{
    return kKeys;
}

const ChatSettingsKeys::Key *ChatSettingsKeys::find(std::string_view name)
{
    for (const Key &key : all()) {
        if (key.name == name) return &key;
    }
    return nullptr;
}

std::span<const std::string_view> ChatSettingsKeys::settingOverrideKeys()
{
    return kSettingOverrideKeys;
}

std::span<const std::string_view> ChatSettingsKeys::identityOverrideKeys()
{
    return kIdentityOverrideKeys;
}

bool ChatSettingsKeys::isValid(std::string_view name, const json &value)
{
    const Key *key = find(name);
    if (!key) return false;
    if (value.is_null()) return true; // a null value reads as absent (or as its meaning)
    return hasType(key->type, value);
}

// Looks at the key alone: a null or mistyped value still counts, where has() may say no.
bool ChatSettingsKeys::containsKey(const json &map, std::string_view name)
{
    return lookup(map, name) != nullptr;
}

// With {"reasoningEnabled": null} this is true although boolValue() gives nullopt; {"model": null}
// and {"model": 5} are both false. An unknown key with a non-null value counts as present, though
// isValid() refuses it.
bool ChatSettingsKeys::has(const json &map, std::string_view name)
{
    const json *v = lookup(map, name);
    if (!v) return false;
    const Key *key = find(name);
    if (v->is_null()) return key && key->nullIsValue;
    return !key || hasType(key->type, *v);
}

std::optional<bool> ChatSettingsKeys::boolValue(const json &map, std::string_view name)
{
    const json *v = typed(map, name, T::Bool);
    if (!v) return std::nullopt;
    return v->get<bool>();
}

std::optional<QString> ChatSettingsKeys::stringValue(const json &map, std::string_view name)
{
    const json *v = typed(map, name, T::String);
    if (!v) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> ChatSettingsKeys::intValue(const json &map, std::string_view name)
{
    const json *v = typed(map, name, T::Integer);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number_unsigned()) return static_cast<qint64>(v->get<quint64>());
    // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double d = std::trunc(v->get<double>());
    // Converting a double outside the 64-bit range is undefined behaviour, so the limit, just
    // inside 2^63 (about 9.22e18), has to be tested before the cast.
    if (d > 9.2e18 || d < -9.2e18) return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> ChatSettingsKeys::numberValue(const json &map, std::string_view name)
{
    const json *v = typed(map, name, T::Number);
    if (!v) return std::nullopt;
    return v->get<double>();
}

// An empty list comes back as an empty QStringList, not as nullopt. Null gives nullopt, so a
// caller for whom null has a meaning must ask has() as well.
std::optional<QStringList> ChatSettingsKeys::stringListValue(const json &map, std::string_view name)
{
    const json *v = typed(map, name, T::StringList);
    if (!v) return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(v->size()));
    for (const json &item : *v)
        out.append(QString::fromStdString(item.get<std::string>()));
    return out;
}

std::optional<QString> ChatSettingsKeys::nonEmptyString(const json &map, std::string_view name, bool trim)
{
    std::optional<QString> s = stringValue(map, name);
    if (!s) return std::nullopt;
    // The trimmed text is also what is returned: " a " gives "a". Without trim, a string of blanks
    // counts as not empty.
    if (trim) *s = s->trimmed();
    if (s->isEmpty()) return std::nullopt;
    return s;
}

json ChatSettingsKeys::sanitized(const json &incoming, QStringList *dropped)
{
    json out = json::object();
    if (!incoming.is_object()) {
        // Null input is an ordinary "no settings" and is not reported; any other non-object is.
        // Names are appended, so the caller's list keeps what it already held.
        if (dropped && !incoming.is_null()) dropped->append(QStringLiteral("<not a map>"));
        return out;
    }
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        if (isValid(it.key(), it.value())) {
            out[it.key()] = it.value();
        } else if (dropped) {
            dropped->append(QString::fromStdString(it.key()));
        }
    }
    return out;
}

// The value is not checked against the table; a mistyped one is stored and then reads as absent.
// An existing key keeps its position and a new one goes last.
json ChatSettingsKeys::with(const json &map, std::string_view name, const json &value)
{
    json out = map.is_object() ? map : json::object();
    out[std::string(name)] = value;
    return out;
}

json ChatSettingsKeys::without(const json &map, std::string_view name)
{
    json out = map.is_object() ? map : json::object();
    out.erase(std::string(name));
    return out;
}
