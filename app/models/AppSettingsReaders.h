#pragma once

// Reading and writing helpers of the settings document, shared by the generated
// AppSettingsJson.cpp and the hand-written special rules. Internal to AppSettings.

#include "models/AppSettings.h"
#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

namespace AppSettingsIo
{

using json = nlohmann::ordered_json;

void requireObject(const json &doc);
// The value under a key, or a JSON null when the key is absent.
const json &valueAt(const json &doc, const char *key);
QString fromJsonString(const json &value);

// Form P: absent or null gives the default; a value of another type fails.
QString readText(const json &doc, const char *key, const QString &fallback);
std::optional<QString> readOptText(const json &doc, const char *key);
qint64 readInteger(const json &doc, const char *key, qint64 fallback);
std::optional<qint64> readOptInteger(const json &doc, const char *key);
bool readBool(const json &doc, const char *key, bool fallback);
// Form R: any number, as a real.
double readReal(const json &doc, const char *key, double fallback);
// Form L: an array whose elements are taken by their text form; absent gives empty.
QStringList readTextList(const json &doc, const char *key);
// Form A: an array of labels; absent or null gives none.
std::optional<QStringList> readLabels(const json &doc, const char *key);

// Form N: an array of objects read by the nested record's reader.
template <typename T> std::optional<QList<T>> readNested(const json &doc, const char *key)
{
    const json &v = valueAt(doc, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) throw JsonFormatError(key, "expected an array");
    QList<T> out;
    out.reserve(qsizetype(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string where = std::string(key) + '[' + std::to_string(i) + ']';
        if (!v[i].is_object()) throw JsonFormatError(where, "expected an object");
        try {
            out.append(T::fromJson(v[i]));
        } catch (const JsonFormatError &e) {
            throw e.within(where);
        }
    }
    return out;
}

json write(const QString &v);
json write(const std::optional<QString> &v);
json write(qint64 v);
json write(const std::optional<qint64> &v);
json write(double v);
json write(bool v);
json write(const QStringList &v);
json write(const std::optional<QStringList> &v);
json write(const TextMap &v);
json write(const std::optional<TextMap> &v);
json write(const ParamPresetMap &v);
json write(const std::optional<QList<SystemPrompt>> &v);
json write(const std::optional<QList<McpServerConfig>> &v);
json write(const std::optional<QList<IntegratedMcpConfig>> &v);
json write(ThemeMode v);
json write(const QList<ComfyUiWorkflowField> &v);
json write(const std::optional<Timestamp> &v);

// The special reading rules (form S), one per field, named after it.
namespace special
{
std::optional<TextMap> customRequestHeaders(const json &doc);
bool customHeadersEnabled(const json &doc);
QString contextFitMode(const json &doc);
ThemeMode themeMode(const json &doc);
std::optional<qint64> loadEvalBatchSize(const json &doc);
bool enableToolUse(const json &doc);
bool enableWebSearch(const json &doc);
QString voiceSttLanguage(const json &doc);
QString voiceTtsProvider(const json &doc);
QString voiceElevenLabsModelId(const json &doc);
QList<ComfyUiWorkflowField> comfyUiWorkflowFields(const json &doc);
std::optional<Timestamp> homeSyncPersonasUpdatedAt(const json &doc);
QString expressionSpriteMode(const json &doc);
} // namespace special

} // namespace AppSettingsIo
