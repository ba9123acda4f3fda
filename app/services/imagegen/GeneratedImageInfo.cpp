/*
 * Turns the JSON metadata stored with a generated image into display-ready text fields. The info
 * string is decoded into an object, the provider is worked out, and each field is read as trimmed
 * text, with alternative keys for some. The label, chip and detail methods then format the parsed
 * result. Malformed or absent info gives an empty object instead of an error, so fields simply
 * stay unset.
 */
#include "services/imagegen/GeneratedImageInfo.h"

#include "utils/JsonInput.h"

#include <QStringList>

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace
{

using OrderedJson = nlohmann::ordered_json;

// The key read as text: absent when missing, null or blank.
std::optional<QString> infoText(const OrderedJson &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    std::optional<QString> text = generatedInfoValueText(*it);
    if (!text) return std::nullopt;
    *text = text->trimmed();
    if (text->isEmpty()) return std::nullopt;
    return text;
}

// The fallback also applies when the first key is present but blank, because infoText reports that
// as absent.
std::optional<QString> infoTextOr(const OrderedJson &map, const char *key, const char *fallbackKey)
{
    std::optional<QString> first = infoText(map, key);
    return first ? first : infoText(map, fallbackKey);
}

// An explicit provider name wins. An unrecognised one isn't final:
// {"provider":"foo","sd_model_name":"x"} still yields "automatic1111" through the key checks. The
// on_device flag counts only as a JSON boolean, so the string "true" is ignored, while the last
// test needs just the presence of a key, even with a null value.
QString infoProvider(const OrderedJson &map)
{
    const QString p = infoText(map, "provider").value_or(QString()).toLower();
    if (p == u"comfyui"_s) return u"comfyui"_s;
    if (p == u"ondevice"_s || p == u"on_device"_s) return u"onDevice"_s;
    if (p == u"automatic1111"_s || p == u"a1111"_s) return u"automatic1111"_s;
    const auto onDevice = map.find("on_device");
    if (onDevice != map.end() && onDevice->is_boolean() && onDevice->get<bool>()) return u"onDevice"_s;
    if (map.contains("sd_model_name") || map.contains("infotexts") || map.contains("sd_model_hash"))
        return u"automatic1111"_s;
    return u"unknown"_s;
}

} // namespace

std::optional<QString> generatedInfoValueText(const OrderedJson &value)
{
    switch (value.type()) {
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded:
        return std::nullopt;
    case OrderedJson::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case OrderedJson::value_t::boolean:
        return value.get<bool>() ? u"true"_s : u"false"_s;
    case OrderedJson::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case OrderedJson::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    // to_chars gives the shortest text that reads back as the same double. Whole values lose their
    // fraction there, so 7.0 comes out as "7" and gets ".0" added; "7.5", exponent forms, inf and
    // nan are left alone.
    case OrderedJson::value_t::number_float: {
        std::array<char, 64> buffer{};
        const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>());
        if (ec != std::errc()) return QString::number(value.get<double>());
        QString text = QString::fromLatin1(buffer.data(), int(end - buffer.data()));
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s) && !text.contains(u"nan"_s))
            text += u".0"_s;
        return text;
    }
    // Arrays and objects become compact JSON text.
    default:
        return QString::fromStdString(value.dump());
    }
}

OrderedJson decodeGeneratedImageInfoMap(const std::optional<QString> &info)
{
    if (!info || info->trimmed().isEmpty()) return OrderedJson::object();
    OrderedJson decoded = JsonInput::parse(info->trimmed().toStdString(), false);
    // An info text stored twice encoded is a JSON string holding the object.
    if (decoded.is_string()) decoded = JsonInput::parse(decoded.get<std::string>(), false);
    // Arrays, numbers and other non-objects become an empty object, so callers can look up keys
    // without checking the type. Just one extra level of string encoding is unwrapped.
    return decoded.is_object() ? decoded : OrderedJson::object();
}

// The prompt comes from "prompt", then the first infotexts entry, then fallbackPrompt. Numbers
// such as seed and steps are kept as text, so nothing is range-checked here.
ParsedGeneratedImageInfo parseGeneratedImageInfo(const std::optional<QString> &info,
                                                 const std::optional<QString> &fallbackPrompt)
{
    const OrderedJson map = decodeGeneratedImageInfoMap(info);
    ParsedGeneratedImageInfo parsed;
    parsed.provider = infoProvider(map);
    parsed.prompt = infoText(map, "prompt");
    if (!parsed.prompt) {
        const auto infotexts = map.find("infotexts");
        // Only the front entry is considered; if it is blank, later ones aren't tried. The
        // emptiness test must precede front(), which is undefined on an empty array.
        if (infotexts != map.end() && infotexts->is_array() && !infotexts->empty()) {
            if (auto first = generatedInfoValueText(infotexts->front())) {
                *first = first->trimmed();
                if (!first->isEmpty()) parsed.prompt = first;
            }
        }
    }
    // The fallback is tested trimmed but stored with its original whitespace, unlike values read
    // from the map.
    if (!parsed.prompt && fallbackPrompt && !fallbackPrompt->trimmed().isEmpty()) parsed.prompt = fallbackPrompt;
    parsed.negativePrompt = infoText(map, "negative_prompt");
    parsed.checkpoint = infoTextOr(map, "checkpoint", "sd_model_name");
    parsed.loraName = infoText(map, "lora_name");
    parsed.loraWeight = infoText(map, "lora_weight");
    parsed.sampler = infoTextOr(map, "sampler_name", "sampler");
    parsed.scheduler = infoText(map, "scheduler");
    parsed.seed = infoText(map, "seed");
    parsed.steps = infoText(map, "steps");
    // "cfg" stands in only when "cfg_scale" is missing or null, not when it is blank.
    const auto cfgScale = map.find("cfg_scale");
    // With {"cfg_scale":"","cfg":7} the result is unset, whereas {"cfg_scale":null,"cfg":7} gives
    // "7".
    parsed.cfg = cfgScale != map.end() && !cfgScale->is_null() ? infoText(map, "cfg_scale") : infoText(map, "cfg");
    parsed.width = infoText(map, "width");
    parsed.height = infoText(map, "height");
    parsed.workflowPath = infoText(map, "workflow_path");
    // Keeps the whole decoded object, including keys without a field of their own, for
    // detailLines. Copies of the parsed result share this one immutable map.
    parsed.raw = std::make_shared<const OrderedJson>(map);
    return parsed;
}

bool isComfyGeneratedImageInfo(const std::optional<QString> &info)
{
    return parseGeneratedImageInfo(info).provider == u"comfyui"_s;
}

// Both dimensions are needed: "512" and "768" give "512×768", and one alone gives no label.
std::optional<QString> ParsedGeneratedImageInfo::sizeLabel() const
{
    if (!width || !height) return std::nullopt;
    return QString(*width + u"×"_s + *height);
}

// A weight without a name gives nothing; a name without a weight stands alone, as in "detail"
// versus "detail @ 0.8".
std::optional<QString> ParsedGeneratedImageInfo::loraLabel() const
{
    if (!loraName) return std::nullopt;
    return loraWeight ? QString(*loraName + u" @ "_s + *loraWeight) : *loraName;
}

// Chips appear in the order of the add calls, and unset values leave no placeholder.
QList<QPair<QString, QString>> ParsedGeneratedImageInfo::summaryChips() const
{
    QList<QPair<QString, QString>> chips;
    const auto add = [&chips](const QString &label, const std::optional<QString> &value) {
        if (value && !value->isEmpty()) chips.append({label, *value});
    };
    add(u"model"_s, checkpoint);
    add(u"lora"_s, loraLabel());
    add(u"seed"_s, seed);
    add(u"steps"_s, steps);
    add(u"cfg"_s, cfg);
    add(u"size"_s, sizeLabel());
    add(u"sampler"_s, sampler);
    add(u"scheduler"_s, scheduler);
    add(u"workflow"_s, workflowPath);
    return chips;
}

bool ParsedGeneratedImageInfo::rawIsEmpty() const
{
    return !raw || raw->empty();
}

// Lines follow the key order of the decoded JSON, since ordered_json preserves it. The "workflow"
// entry is left out, so a map holding nothing else gives an empty string although rawIsEmpty
// returns false.
QString ParsedGeneratedImageInfo::detailLines() const
{
    if (!raw) return {};
    QStringList lines;
    for (const auto &[key, value] : raw->items()) {
        if (key == "workflow") continue;
        lines.append(QString::fromStdString(key) + u": "_s + generatedInfoValueText(value).value_or(u"null"_s));
    }
    return lines.join(u'\n');
}
