/*
 * Copies, classifies and stores saved prompts and personas. copyWith applies a Changes record to a
 * copy and leaves the original alone. toJson writes some keys always and drops others when they
 * are absent or empty; fromJson reads each key through either a Json reader or one of the lenient
 * helpers here, which turn an unusable value into none. Whether a prompt is a persona is never
 * stored: isPersona works it out from the trait fields, so it follows each copy or load.
 */
#include "SystemPrompt.h"

#include "models/OptionalUpdate.h"
#include "utils/JsonSupport.h"

#include <algorithm>
#include <limits>

namespace
{

// A signed decimal or "0x" hexadecimal integer with blanks around it.
std::optional<qint64> parseInteger(const QString &text)
{
    // Blanks, sign and prefix are peeled off in this order, so "-0x10" gives -16, while "0x-10"
    // fails the digit check because its sign comes after the prefix.
    QStringView digits = QStringView(text).trimmed();
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // Blank text, a lone sign and a bare "0x" all end here.
    if (digits.isEmpty()) return std::nullopt;
    // isDigit accepts decimal digits of other scripts as well, so the test against 127 is what
    // limits the text to ASCII.
    for (QChar c : digits) {
        // QString::toULongLong would also take blanks and signs inside.
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) || c.unicode() > 127)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok) return std::nullopt;
    if (negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 passes
        // here as the smallest qint64 but is refused below when it has no minus sign.
        if (magnitude > qulonglong(std::numeric_limits<qint64>::max()) + 1) return std::nullopt;
        // The subtraction is unsigned and wraps, which also yields the smallest qint64; converting
        // first and negating afterwards would overflow for that value.
        return qint64(0 - magnitude);
    }
    if (magnitude > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(magnitude);
}

// Lets the lenient parsers treat a missing key like an explicit null. The result refers into json
// or to the shared static null, so it must not be used after json is gone.
const Json::Value &valueOrNull(const Json::Value &json, const char *key)
{
    static const Json::Value null;
    const auto it = json.find(key);
    return it == json.end() ? null : *it;
}

} // namespace

SystemPrompt SystemPrompt::copyWith(const Changes &c) const
{
    SystemPrompt copy = *this;
    if (c.name) copy.name = *c.name;
    if (c.content) copy.content = *c.content;
    updateOptional(copy.boundModelIds, c.boundModelIds, c.clearBoundModels);
    // Other fields keep their value when none is given; this one moves to now. Pass the old time
    // explicitly for a copy that must not count as newer.
    copy.updatedAt = c.updatedAt.value_or(Timestamp::now());
    updateOptional(copy.avatarPath, c.avatarPath, c.clearAvatar);
    // A new avatarPath alone leaves the old picture's focus and palette in place. To replace the
    // picture, combine it with clearAvatarFocus and clearPalette, not with clearAvatar, which
    // would also win over the new path.
    updateOptional(copy.avatarFocusX, c.avatarFocusX, c.clearAvatar || c.clearAvatarFocus);
    updateOptional(copy.avatarFocusY, c.avatarFocusY, c.clearAvatar || c.clearAvatarFocus);
    updateOptional(copy.avatarFocusScale, c.avatarFocusScale, c.clearAvatar || c.clearAvatarFocus);
    updateOptional(copy.palettePrimary, c.palettePrimary, c.clearAvatar || c.clearPalette);
    updateOptional(copy.paletteSecondary, c.paletteSecondary, c.clearAvatar || c.clearPalette);
    updateOptional(copy.color, c.color, c.clearColor);
    updateOptional(copy.defaultModelId, c.defaultModelId, c.clearDefaultModel);
    updateOptional(copy.defaultProviderKind, c.defaultProviderKind, c.clearDefaultProvider);
    updateOptional(copy.defaultCloudProviderId, c.defaultCloudProviderId, c.clearDefaultCloudProvider);
    updateOptional(copy.imageGenSeed, c.imageGenSeed, c.clearImageGenSeed);
    updateOptional(copy.comfyUiWorkflowPath, c.comfyUiWorkflowPath, c.clearComfyUiWorkflowPath);
    updateOptional(copy.comfyUiWorkflowJson, c.comfyUiWorkflowJson, c.clearComfyUiWorkflowJson);
    updateOptional(copy.kokoroSpeakerId, c.kokoroSpeakerId, c.clearKokoroSpeaker);
    updateOptional(copy.kokoroSpeed, c.kokoroSpeed, c.clearKokoroSpeed);
    updateOptional(copy.elevenLabsVoiceId, c.elevenLabsVoiceId, c.clearElevenLabsVoice);
    updateOptional(copy.grokVoiceId, c.grokVoiceId, c.clearGrokVoice);
    copy.shareMemories = c.shareMemories.value_or(shareMemories);
    updateOptional(copy.sharedMemoryCategories, c.sharedMemoryCategories, c.clearSharedMemoryCategories);
    copy.memoryWriteScope = c.memoryWriteScope.value_or(memoryWriteScope);
    copy.useCustomParams = c.useCustomParams.value_or(useCustomParams);
    if (c.clearCustomParams)
        copy.customParams.reset();
    else if (c.customParams)
        copy.customParams = *c.customParams;
    updateOptional(copy.greeting, c.greeting, c.clearGreeting);
    updateOptional(copy.expressionSprites, c.expressionSprites, c.clearExpressionSprites);
    return copy;
}

bool SystemPrompt::hasExpressionSprites() const
{
    // An empty list counts as no sprites, as an absent one does. operator== still tells the two
    // apart, and a save and load turns the empty list into none.
    return expressionSprites && !expressionSprites->isEmpty();
}

bool SystemPrompt::isPersona() const
{
    // Tests presence and not value, so a colour of 0 or a speaker id of 0 still makes a persona. A
    // new trait field has to be added here to count.
    return avatarPath || color || defaultModelId || defaultProviderKind || kokoroSpeakerId || kokoroSpeed ||
           elevenLabsVoiceId || grokVoiceId || greeting || hasExpressionSprites();
}

QString SystemPrompt::boundModelsDisplay() const
{
    if (!boundModelIds || boundModelIds->isEmpty()) return QStringLiteral("All models");
    if (boundModelIds->size() == 1) {
        const QString &id = boundModelIds->first();
        // "org/model-7b" shows as "model-7b". Without a slash lastIndexOf gives -1, so mid(0)
        // returns the whole id.
        return id.mid(id.lastIndexOf(u'/') + 1);
    }
    return QString::number(boundModelIds->size()) + QStringLiteral(" models");
}

nlohmann::ordered_json SystemPrompt::toJson() const
{
    Json::Value json = Json::Value::object();
    // Only presence counts here, so an avatarFocusX of 0 or an empty avatarPath is still written.
    const auto ifPresent = [&json](const char *key, const auto &value) {
        if (value) json[key] = Json::fromOptional(value);
    };
    // Also drops empty texts and lists, so an empty alternateGreetings list comes back from a load
    // as none.
    const auto ifNotEmpty = [&json](const char *key, const auto &value) {
        if (value && !value->isEmpty()) json[key] = Json::fromOptional(value);
    };
    json["id"] = Json::fromQString(id);
    json["name"] = Json::fromQString(name);
    json["content"] = Json::fromQString(content);
    // This key is written even when no models are bound, unlike the optional keys further down.
    json["boundModelIds"] = Json::fromOptional(boundModelIds);
    json["createdAt"] = Json::fromDateTime(createdAt);
    json["updatedAt"] = Json::fromDateTime(updatedAt);
    ifPresent("avatarPath", avatarPath);
    ifPresent("avatarFocusX", avatarFocusX);
    ifPresent("avatarFocusY", avatarFocusY);
    ifPresent("avatarFocusScale", avatarFocusScale);
    ifPresent("palettePrimary", palettePrimary);
    ifPresent("paletteSecondary", paletteSecondary);
    ifPresent("color", color);
    ifPresent("defaultModelId", defaultModelId);
    ifPresent("defaultProviderKind", defaultProviderKind);
    ifPresent("defaultCloudProviderId", defaultCloudProviderId);
    ifPresent("imageGenSeed", imageGenSeed);
    ifNotEmpty("comfyUiWorkflowPath", comfyUiWorkflowPath);
    ifNotEmpty("comfyUiWorkflowJson", comfyUiWorkflowJson);
    ifPresent("kokoroSpeakerId", kokoroSpeakerId);
    ifPresent("kokoroSpeed", kokoroSpeed);
    ifPresent("elevenLabsVoiceId", elevenLabsVoiceId);
    ifPresent("grokVoiceId", grokVoiceId);
    json["shareMemories"] = shareMemories;
    ifPresent("sharedMemoryCategories", sharedMemoryCategories);
    json["memoryWriteScope"] = Json::fromQString(memoryScopeName(memoryWriteScope));
    json["useCustomParams"] = useCustomParams;
    // Does not depend on useCustomParams, so switching the parameters off keeps their values
    // through a save.
    if (customParams) json["customParams"] = customParams->toJson();
    ifNotEmpty("greeting", greeting);
    ifNotEmpty("alternateGreetings", alternateGreetings);
    if (hasExpressionSprites()) {
        Json::Value sprites = Json::Value::object();
        // A label that occurs twice in the list ends as one key with the later path.
        for (const auto &[label, path] : *expressionSprites)
            sprites[label.toStdString()] = path.toStdString();
        json["expressionSprites"] = sprites;
    }
    return json;
}

// Accepts numbers and text: 4278190080 and "0xFF000000" give the same opaque black. The 64-bit
// result keeps such a value positive, where a signed 32-bit integer could not hold it.
std::optional<qint64> SystemPrompt::_parseArgb(const nlohmann::ordered_json &value)
{
    if (value.is_null()) return std::nullopt;
    if (value.is_number()) return Json::truncatedNumber(value);
    return parseInteger(Json::textForm(value));
}

std::optional<QString> SystemPrompt::_nonEmptyString(const nlohmann::ordered_json &value)
{
    if (!value.is_string()) return std::nullopt;
    // The trimmed text is what gets returned, so blanks around a greeting or voice id do not
    // survive a load.
    const QString text = Json::toQString(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<SystemPrompt::SpriteMap> SystemPrompt::_parseSprites(const nlohmann::ordered_json &value)
{
    if (!value.is_object()) return std::nullopt;
    SpriteMap sprites;
    for (const auto &[rawKey, rawPath] : value.items()) {
        const QString label = QString::fromStdString(rawKey).trimmed();
        const QString path = Json::textOf(rawPath).trimmed();
        if (label.isEmpty() || path.isEmpty()) continue;
        // Labels are compared after trimming, so the separate JSON keys "joy" and " joy" can meet
        // here. The later path then replaces the earlier one, and the entry keeps its first
        // position.
        const auto same = std::find_if(sprites.begin(), sprites.end(), [&](const auto &e) { return e.first == label; });
        if (same != sprites.end())
            same->second = path;
        else
            sprites.append({label, path});
    }
    // If every entry was skipped, the result is none and not an empty list.
    return sprites.isEmpty() ? std::nullopt : std::optional(sprites);
}

std::optional<ParamPreset> SystemPrompt::_parseCustomParams(const nlohmann::ordered_json &value)
{
    // Only the outer shape is read leniently: an object goes on to ParamPreset::fromJson, and a
    // failure in there is not caught here.
    if (!value.is_object()) return std::nullopt;
    return Json::nested("customParams", [&] { return ParamPreset::fromJson(value); });
}

namespace
{

std::optional<QStringList> readGreetings(const Json::Value &json)
{
    const Json::Value *value = Json::find(json, "alternateGreetings");
    if (!value) return std::nullopt;
    // Stricter than greeting and expressionSprites, where a value of the wrong type simply reads
    // as none.
    if (!value->is_array()) Json::failType("alternateGreetings", "an array or null", *value);
    QStringList greetings;
    for (const Json::Value &element : *value) {
        QString text = Json::textForm(element);
        // Trimming serves the test alone: a kept entry retains the blanks around it, unlike
        // greeting, which is stored trimmed.
        if (!text.trimmed().isEmpty()) greetings.append(std::move(text));
    }
    // An array of nothing but blank entries gives an empty list, not none.
    return greetings;
}

bool boolOr(const Json::Value &json, const char *key, bool fallback)
{
    return Json::optBool(json, key).value_or(fallback);
}

} // namespace

SystemPrompt SystemPrompt::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "System prompt");
    // Designated initialisers must follow the declaration order of the fields and run in that
    // order, so with several bad keys the first in field order is the one that fails. Sharing
    // memories is on by default when its key is absent, custom parameters are off.
    return SystemPrompt{
        .id = Json::string(json, "id"),
        .name = Json::string(json, "name"),
        .content = Json::string(json, "content"),
        .boundModelIds = Json::optStringList(json, "boundModelIds"),
        .createdAt = Json::dateTime(json, "createdAt"),
        .updatedAt = Json::dateTime(json, "updatedAt"),
        .avatarPath = Json::optString(json, "avatarPath"),
        .avatarFocusX = Json::optDouble(json, "avatarFocusX"),
        .avatarFocusY = Json::optDouble(json, "avatarFocusY"),
        .avatarFocusScale = Json::optDouble(json, "avatarFocusScale"),
        .palettePrimary = _parseArgb(valueOrNull(json, "palettePrimary")),
        .paletteSecondary = _parseArgb(valueOrNull(json, "paletteSecondary")),
        .color = _parseArgb(valueOrNull(json, "color")),
        .defaultModelId = Json::optString(json, "defaultModelId"),
        .defaultProviderKind = Json::optString(json, "defaultProviderKind"),
        .defaultCloudProviderId = Json::optString(json, "defaultCloudProviderId"),
        .imageGenSeed = Json::optInt64(json, "imageGenSeed"),
        .comfyUiWorkflowPath = _nonEmptyString(valueOrNull(json, "comfyUiWorkflowPath")),
        .comfyUiWorkflowJson = _nonEmptyString(valueOrNull(json, "comfyUiWorkflowJson")),
        .kokoroSpeakerId = Json::optInt(json, "kokoroSpeakerId"),
        .kokoroSpeed = Json::optDouble(json, "kokoroSpeed"),
        .elevenLabsVoiceId = _nonEmptyString(valueOrNull(json, "elevenLabsVoiceId")),
        .grokVoiceId = _nonEmptyString(valueOrNull(json, "grokVoiceId")),
        .shareMemories = boolOr(json, "shareMemories", true),
        .sharedMemoryCategories = Json::optStringList(json, "sharedMemoryCategories"),
        .memoryWriteScope = memoryScopeFromWire(valueOrNull(json, "memoryWriteScope")),
        .useCustomParams = boolOr(json, "useCustomParams", false),
        .customParams = _parseCustomParams(valueOrNull(json, "customParams")),
        .greeting = _nonEmptyString(valueOrNull(json, "greeting")),
        .alternateGreetings = readGreetings(json),
        .expressionSprites = _parseSprites(valueOrNull(json, "expressionSprites")),
    };
}
