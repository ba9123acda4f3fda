/*
 * Turns a decoded settings document into typed field values and back again. Readers fetch through
 * valueAt, which folds an absent key into JSON null, so a reader has one path for "no value"; the
 * few rules that must tell absent from null ask doc.contains instead. A value of the wrong kind
 * either ends in a JsonFormatError through wrongType or, in the lenient special rules, falls back
 * to a default. Special rules for fields with legacy keys or nested forms hand over to the static
 * AppSettings members at the end. The write overloads go the other way and store an empty optional
 * as null.
 */
#include "AppSettingsReaders.h"

#include "models/ThemeModeName.h"
#include "utils/JsonSupport.h"

namespace AppSettingsIo
{

namespace
{
const json &nullJson()
{
    // Static, because valueAt returns a reference: a local null would be gone before the caller
    // looked at it.
    static const json n = nullptr;
    return n;
}

// Being noreturn, it lets callers use the value straight after a failed check, and lets
// loadEvalBatchSize end without a return.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonFormatError(key, std::string("expected ") + expected);
}

std::optional<QString> optTextOf(const json &doc, const char *key)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrongType(key, "a string");
    return fromJsonString(v);
}
} // namespace

void requireObject(const json &doc)
{
    if (!doc.is_object()) throw JsonFormatError("", "the settings document is not a JSON object");
}

// The reference points into doc, so doc must outlive it and a temporary must not be passed. In
// nlohmann, find on a value that is not an object gives end(), so such a doc reads as if every key
// were absent.
const json &valueAt(const json &doc, const char *key)
{
    auto it = doc.find(key);
    return it == doc.end() ? nullJson() : *it;
}

// The caller must have checked is_string: on another type get_ref throws nlohmann's own
// type_error, which handlers of JsonFormatError would not recognise.
QString fromJsonString(const json &value)
{
    return QString::fromStdString(value.get_ref<const std::string &>());
}

// Only an absent or null key takes the fallback; a stored empty text is a value and comes back
// empty.
QString readText(const json &doc, const char *key, const QString &fallback)
{
    return optTextOf(doc, key).value_or(fallback);
}

std::optional<QString> readOptText(const json &doc, const char *key)
{
    return optTextOf(doc, key);
}

qint64 readInteger(const json &doc, const char *key, qint64 fallback)
{
    return readOptInteger(doc, key).value_or(fallback);
}

std::optional<qint64> readOptInteger(const json &doc, const char *key)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return std::nullopt;
    // A number written with a fraction is not an integer, even 2048.0.
    if (!v.is_number_integer()) wrongType(key, "an integer");
    // The type check is also true for unsigned numbers beyond qint64, such as 9223372036854775808,
    // so the range has to be settled separately.
    const std::optional<qint64> n = Json::integerOf<qint64>(v);
    if (!n) wrongType(key, "an integer in range");
    return n;
}

// Nothing is converted: 0, 1 or "true" under the key fails instead of being taken as a boolean.
bool readBool(const json &doc, const char *key, bool fallback)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) wrongType(key, "a boolean");
    return v.get<bool>();
}

// Integers pass as well, so a stored 1 reads as 1.0.
double readReal(const json &doc, const char *key, double fallback)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return fallback;
    if (!v.is_number()) wrongType(key, "a number");
    return v.get<double>();
}

QStringList readTextList(const json &doc, const char *key)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return {};
    if (!v.is_array()) wrongType(key, "an array");
    QStringList out;
    out.reserve(qsizetype(v.size()));
    for (const auto &e : v)
        out.append(Json::textForm(e));
    return out;
}

// Unlike readTextList, this keeps "no labels stored" apart from "an empty list stored": null gives
// none, [] gives an empty list.
std::optional<QStringList> readLabels(const json &doc, const char *key)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) wrongType(key, "an array");
    // Only texts are ever written; anything else is kept by its text form.
    QStringList out;
    for (const auto &e : v)
        out.append(Json::textForm(e));
    return out;
}

json write(const QString &v)
{
    return v.toStdString();
}
json write(const std::optional<QString> &v)
{
    return v ? write(*v) : json(nullptr);
}
// The number overloads need the exact type: a plain int converts equally well to qint64, double
// and bool, so the call would be ambiguous.
json write(qint64 v)
{
    return v;
}
json write(const std::optional<qint64> &v)
{
    return v ? json(*v) : json(nullptr);
}
json write(double v)
{
    return v;
}
// A string literal passed to write would land here, since pointer to bool beats the conversion to
// QString; wrap texts in a QString first.
json write(bool v)
{
    return v;
}
json write(const QStringList &v)
{
    json a = json::array();
    for (const auto &s : v)
        a.push_back(s.toStdString());
    return a;
}
json write(const std::optional<QStringList> &v)
{
    return v ? write(*v) : json(nullptr);
}
// ordered_json keeps insertion order, so the stored object lists its keys in the order the map
// iterates.
json write(const TextMap &v)
{
    json o = json::object();
    for (const auto &[k, val] : v)
        o[k.toStdString()] = val.toStdString();
    return o;
}
json write(const std::optional<TextMap> &v)
{
    return v ? write(*v) : json(nullptr);
}
json write(const ParamPresetMap &v)
{
    json o = json::object();
    for (const auto &[k, preset] : v)
        o[k.toStdString()] = preset.toJson();
    return o;
}
// Serves the record lists, whose element type must offer toJson(). No list is written as null and
// an empty list as [], which readNested reads back as the same two states.
template <typename T> static json writeRecords(const std::optional<QList<T>> &v)
{
    if (!v) return nullptr;
    json a = json::array();
    for (const auto &r : *v)
        a.push_back(r.toJson());
    return a;
}
json write(const std::optional<QList<SystemPrompt>> &v)
{
    return writeRecords(v);
}
json write(const std::optional<QList<McpServerConfig>> &v)
{
    return writeRecords(v);
}
json write(const std::optional<QList<IntegratedMcpConfig>> &v)
{
    return writeRecords(v);
}
json write(ThemeMode v)
{
    return themeModeName(v).toStdString();
}
json write(const QList<ComfyUiWorkflowField> &v)
{
    json a = json::array();
    for (const auto &f : v) {
        json o = json::object();
        o["nodeId"] = f.nodeId.toStdString();
        o["classType"] = f.classType.toStdString();
        o["name"] = f.name.toStdString();
        // The switch keeps the JSON kind of the value, so a boolean or number is not stored as
        // text. Narrow types are widened first, Int to long long and Float to double. Everything
        // else goes through toString, so an unset QVariant is stored as "".
        switch (f.value.typeId()) {
        case QMetaType::Bool:
            o["value"] = f.value.toBool();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            o["value"] = f.value.toDouble();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            o["value"] = f.value.toLongLong();
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            o["value"] = f.value.toULongLong();
            break;
        default:
            o["value"] = f.value.toString().toStdString();
        }
        a.push_back(std::move(o));
    }
    return a;
}
json write(const std::optional<Timestamp> &v)
{
    return v ? json(v->toIso8601().toStdString()) : json(nullptr);
}

namespace special
{

std::optional<TextMap> customRequestHeaders(const json &doc)
{
    return AppSettings::_migrateCustomRequestHeaders(doc);
}

// A stored true or false wins, even false beside filled-in headers. Only when the key is absent or
// null do the legacy header values decide.
bool customHeadersEnabled(const json &doc)
{
    const json &v = valueAt(doc, "customHeadersEnabled");
    if (v.is_null()) return AppSettings::_legacyCustomHeadersConfigured(doc);
    if (!v.is_boolean()) wrongType("customHeadersEnabled", "a boolean");
    return v.get<bool>();
}

// Lenient on type: a number or null gives "off" instead of an error. A text is returned as it
// stands, without a check against known modes.
QString contextFitMode(const json &doc)
{
    const json &v = valueAt(doc, "contextFitMode");
    return v.is_string() ? fromJsonString(v) : QStringLiteral("off");
}

// An unknown name falls back to system, but a value that is not text still throws in optTextOf.
ThemeMode themeMode(const json &doc)
{
    const auto t = optTextOf(doc, "themeMode");
    if (t == u"light") return ThemeMode::light;
    if (t == u"dark") return ThemeMode::dark;
    return ThemeMode::system;
}

std::optional<qint64> loadEvalBatchSize(const json &doc)
{
    // Absent and null differ here, so valueAt alone would not do: {} gives 2048, while an explicit
    // null gives none.
    if (!doc.contains("loadEvalBatchSize")) return 2048;
    const json &v = valueAt(doc, "loadEvalBatchSize");
    if (v.is_null()) return std::nullopt;
    if (v.is_number()) {
        // The fraction is dropped; a number no batch size can be is refused.
        if (const auto n = Json::integerOf<qint64>(v)) return n;
        wrongType("loadEvalBatchSize", "a number in range");
    }
    wrongType("loadEvalBatchSize", "a number");
}

// A null enableToolUse counts as absent, so {"enableToolUse": null, "enableWebSearch": true} reads
// as true.
bool enableToolUse(const json &doc)
{
    // Older documents only had the web-search switch; it stood for tool use as a whole.
    const char *key = !valueAt(doc, "enableToolUse").is_null() ? "enableToolUse" : "enableWebSearch";
    return readBool(doc, key, false);
}

// Without an enableToolUse key, the stored enableWebSearch value is consumed by enableToolUse
// above and must not count twice. A document holding only "enableWebSearch": false thus gives tool
// use off and web search on.
bool enableWebSearch(const json &doc)
{
    if (!doc.contains("enableToolUse")) return true;
    return readBool(doc, "enableWebSearch", true);
}

// The first key that is not null is used, then "en-US". An empty voiceSttLanguage still counts as
// present and hides voiceLanguage.
QString voiceSttLanguage(const json &doc)
{
    const char *key = !valueAt(doc, "voiceSttLanguage").is_null() ? "voiceSttLanguage" : "voiceLanguage";
    return readText(doc, key, QStringLiteral("en-US"));
}

// One stored name is folded into "native"; other texts pass through unchecked.
QString voiceTtsProvider(const json &doc)
{
    const QString v = readText(doc, "voiceTtsProvider", QStringLiteral("native"));
    return v == u"lm_studio" ? QStringLiteral("native") : v;
}

QString voiceElevenLabsModelId(const json &doc)
{
    const auto v = optTextOf(doc, "voiceElevenLabsModelId");
    // Trimming serves only the blank test; the text is returned with its spaces.
    if (v && !v->trimmed().isEmpty()) return *v;
    return QStringLiteral("eleven_v3_conversational");
}

QList<ComfyUiWorkflowField> comfyUiWorkflowFields(const json &doc)
{
    return AppSettings::_parseComfyWorkflowFields(valueAt(doc, "comfyUiWorkflowFields"));
}

std::optional<Timestamp> homeSyncPersonasUpdatedAt(const json &doc)
{
    const auto v = optTextOf(doc, "homeSyncPersonasUpdatedAt");
    // Empty text means no time and never reaches the parser.
    if (!v || v->isEmpty()) return std::nullopt;
    return Timestamp::fromIso8601(*v);
}

// Matching is exact and case-sensitive: "Panel", a number or an absent key gives "both" without an
// error.
QString expressionSpriteMode(const json &doc)
{
    const json &v = valueAt(doc, "expressionSpriteMode");
    if (v.is_string()) {
        const QString mode = fromJsonString(v);
        if (mode == u"off" || mode == u"panel" || mode == u"avatar" || mode == u"both") return mode;
    }
    return QStringLiteral("both");
}

} // namespace special
} // namespace AppSettingsIo

using namespace AppSettingsIo;

// Merges the stored headers with the two separate cfAccess values. Stored headers go in first, so
// one already under the same name wins over its legacy counterpart.
std::optional<TextMap> AppSettings::_migrateCustomRequestHeaders(const json &doc)
{
    const json &stored = valueAt(doc, "customRequestHeaders");
    if (!stored.is_null() && !stored.is_object()) wrongType("customRequestHeaders", "an object");
    TextMap headers;
    if (stored.is_object())
        for (auto it = stored.begin(); it != stored.end(); ++it)
            headers.insert(QString::fromStdString(it.key()), Json::textForm(*it));

    // A blank value counts as missing after trimming, but one that is not text throws, unlike in
    // _legacyCustomHeadersConfigured.
    const QString id = readOptText(doc, "cfAccessClientId").value_or(QString()).trimmed();
    const QString secret = readOptText(doc, "cfAccessClientSecret").value_or(QString()).trimmed();
    const QString idKey = QStringLiteral("CF-Access-Client-Id");
    const QString secretKey = QStringLiteral("CF-Access-Client-Secret");
    if (!id.isEmpty() && !headers.contains(idKey)) headers.insert(idKey, id);
    if (!secret.isEmpty() && !headers.contains(secretKey)) headers.insert(secretKey, secret);
    // An empty result becomes none, so a stored {} reads the same as an absent key.
    if (headers.isEmpty()) return std::nullopt;
    return headers;
}

// Answers whether the document carries headers from before the switch existed. It does not throw
// on mistyped values, which simply count as not configured; reporting them is left to the
// migration.
bool AppSettings::_legacyCustomHeadersConfigured(const json &doc)
{
    const json &stored = valueAt(doc, "customRequestHeaders");
    if (stored.is_object() && !stored.empty()) return true;
    auto trimmedText = [&](const char *key) {
        const json &v = valueAt(doc, key);
        return v.is_string() ? fromJsonString(v).trimmed() : QString();
    };
    return !trimmedText("cfAccessClientId").isEmpty() || !trimmedText("cfAccessClientSecret").isEmpty();
}

TextMap AppSettings::_parseStringMap(const json &value)
{
    TextMap out;
    if (!value.is_object()) return out;
    // Null entries are dropped here, whereas _migrateCustomRequestHeaders passes them to textForm.
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!it->is_null()) out.insert(QString::fromStdString(it.key()), Json::textForm(*it));
    return out;
}

ParamPresetMap AppSettings::_parseParamPresetMap(const json &value)
{
    ParamPresetMap out;
    if (!value.is_object()) return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // An entry that is not an object is skipped, but an object that ParamPreset refuses aborts
        // the whole read.
        if (!it->is_object()) continue;
        const QString key = QString::fromStdString(it.key());
        try {
            out.insert(key, ParamPreset::fromJson(*it));
        } catch (const JsonFormatError &e) {
            // Adds the preset's key to the error, for example modelParamPresets.foo. The prefix is
            // fixed, so the function suits only that document key.
            throw e.within("modelParamPresets." + it.key());
        }
    }
    return out;
}

QList<ComfyUiWorkflowField> AppSettings::_parseComfyWorkflowFields(const json &value)
{
    QList<ComfyUiWorkflowField> out;
    if (!value.is_array()) return out;
    auto textOf = [](const json &o, const char *key) { return Json::textOf(valueAt(o, key)); };
    for (const auto &e : value) {
        if (!e.is_object()) continue;
        ComfyUiWorkflowField f;
        f.name = textOf(e, "name");
        f.nodeId = textOf(e, "nodeId");
        // A field needs both its name and its node; classType is not tested and may stay empty.
        if (f.name.isEmpty() || f.nodeId.isEmpty()) continue;
        const json &v = valueAt(e, "value");
        // The unsigned test must precede the integer one, because is_number_integer is true for
        // both kinds. The parser stores 42 as unsigned and -42 as signed, so they become quint64
        // and qint64.
        if (v.is_string())
            f.value = fromJsonString(v);
        else if (v.is_boolean())
            f.value = v.get<bool>();
        else if (v.is_number_float())
            f.value = v.get<double>();
        else if (v.is_number_unsigned())
            f.value = QVariant::fromValue(v.get<quint64>());
        else if (v.is_number_integer())
            f.value = QVariant::fromValue(v.get<qint64>());
        else
            continue; // null, an array or an object
        f.classType = textOf(e, "classType");
        out.append(std::move(f));
    }
    return out;
}
