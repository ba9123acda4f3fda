// The built-in back-end seen as an LM Studio-like server: path rewrite, probe
// answers, model matching and the translation of model lists.
#include "desktop/homehost/proxy/DesktopRequestProxy.h"

#include <QSet>

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// A string gives its bare text, other values their JSON form: "a" gives a, and 7 gives 7. A dumped
// string would keep its quotes and match no path.
QString modelsJsonText(const OrderedJson &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Cuts at either kind of slash, so "C:\models\Qwen.GGUF" gives "qwen.gguf". Without a slash the
// index is -1 and the whole text is kept.
QString lastPathSegmentLower(const QString &text)
{
    const qsizetype slash = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return text.mid(slash + 1).toLower();
}

} // namespace

// The runtime is asked for its OpenAI list in place of the LM Studio one, with the query kept:
// "/api/v0/models?x=1" becomes "/v1/models?x=1". Other paths come back unchanged.
QString DesktopRequestProxy::rewriteSidecarPath(const QString &path)
{
    if (!needsLmStudioModelsTransform(pathOnlyOf(path))) return path;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    return QStringLiteral("/v1/models") + (query >= 0 ? path.mid(query) : QString());
}

// The routes that _builtinStep answers while the runtime is down. A route added here needs its own
// branch in syntheticProbeBody, or it gets the LM Studio list.
bool DesktopRequestProxy::isPairingProbePath(const QString &path)
{
    const QString route = pathOnlyOf(path);
    return route == QLatin1String("/parvel/host-status") || route == QLatin1String("/health") ||
           route == QLatin1String("/v1/models") || needsLmStudioModelsTransform(route);
}

// Compares the whole text, so callers must strip the query first, as with pathOnlyOf.
bool DesktopRequestProxy::needsLmStudioModelsTransform(const QString &path)
{
    return path == QLatin1String("/api/v0/models") || path == QLatin1String("/api/v1/models");
}

// An exact path wins; otherwise the file name decides, ignoring case and folder. "qwen.gguf" finds
// "/m/Qwen.gguf", and the result is the path as listed. If two folders hold the same file name,
// the first in the list is taken.
std::optional<QString> DesktopRequestProxy::matchDownloadedModel(const std::optional<QString> &requested,
                                                                 const QStringList &downloaded)
{
    if (!requested) return std::nullopt;
    const QString wanted = requested->trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    if (downloaded.contains(wanted)) return wanted;
    const QString segment = lastPathSegmentLower(wanted);
    for (const QString &path : downloaded)
        if (lastPathSegmentLower(path) == segment) return path;
    return std::nullopt;
}

// Empty covers three cases: nothing matching was requested, the match is already current, or the
// runtime is busy with another model. Callers that must tell these apart, as the load route does,
// call matchDownloadedModel themselves.
std::optional<QString> DesktopRequestProxy::modelSwitchTarget(const QStringList &downloaded,
                                                              const std::optional<QString> &currentModel, bool busy,
                                                              const std::optional<QString> &requested)
{
    const std::optional<QString> match = matchDownloadedModel(requested, downloaded);
    if (!match || match == currentModel) return std::nullopt;
    // Being busy blocks a switch only if there is a model to switch away from.
    if (busy && currentModel) return std::nullopt;
    return match;
}

OrderedJson DesktopRequestProxy::syntheticProbeBody(const QString &path, const std::optional<QString> &model,
                                                    const QStringList &downloaded)
{
    const QString route = pathOnlyOf(path);
    if (route == QLatin1String("/parvel/host-status"))
        return {{"ok", true}, {"host", "parvelDesktop"}, {"runtimeRunning", false}};
    if (route == QLatin1String("/health")) return {{"status", "ok"}};
    OrderedJson data = OrderedJson::array();
    // This entry has no "status", so the LM Studio form shows it with a loaded instance, while the
    // merged downloads are marked unloaded.
    if (model && !model->isEmpty())
        data.push_back({{"id", model->toStdString()}, {"object", "model"}, {"owned_by", "llamacpp"}});
    const OrderedJson merged = mergeDownloadedModels({{"object", "list"}, {"data", data}}, downloaded);
    if (route == QLatin1String("/v1/models")) return merged;
    if (!merged["data"].empty()) return openaiModelsToLmStudioV1(merged);
    return {{"models", OrderedJson::array()}};
}

// Adds each downloaded path whose exact text is not yet an id. With "/m/a.gguf" listed and a and b
// downloaded, only b is added, as unloaded. Existing entries keep their place and content, even
// those without an id.
OrderedJson DesktopRequestProxy::mergeDownloadedModels(const OrderedJson &list, const QStringList &downloaded)
{
    OrderedJson data = OrderedJson::array();
    if (list.is_object() && list.contains("data") && list["data"].is_array()) data = list["data"];
    QSet<QString> present;
    for (const OrderedJson &entry : data)
        if (entry.is_object() && entry.contains("id") && !entry["id"].is_null())
            present.insert(modelsJsonText(entry["id"]));
    for (const QString &path : downloaded) {
        if (path.isEmpty() || present.contains(path)) continue;
        data.push_back({{"id", path.toStdString()},
                        {"object", "model"},
                        {"owned_by", "llamacpp"},
                        {"status", {{"value", "unloaded"}}}});
        // A path that appears twice in the downloads is added once.
        present.insert(path);
    }
    // Other top-level keys are kept. The LM Studio translation reads capabilities from "models"
    // afterwards and would lose them otherwise.
    OrderedJson out = list.is_object() ? list : OrderedJson::object();
    if (!out.contains("object")) out["object"] = "list";
    out["data"] = data;
    return out;
}

OrderedJson DesktopRequestProxy::openaiModelsToLmStudioV1(const OrderedJson &list, std::optional<bool> visionFromProps)
{
    if (!list.is_object() || !list.contains("data") || !list["data"].is_array()) {
        // A list that has "models" but no "data" array is passed on as it is.
        if (list.is_object() && list.contains("models") && list["models"].is_array()) return list;
        return {{"models", OrderedJson::array()}};
    }
    QHash<QString, QStringList> capabilities;
    if (list.contains("models") && list["models"].is_array()) {
        for (const OrderedJson &model : list["models"]) {
            if (!model.is_object()) continue;
            QString name;
            // The first of these keys with a value names the model; it has to equal the "id" in
            // "data" for the capabilities to be found below.
            for (const char *key : {"name", "model", "id"}) {
                if (model.contains(key) && !model[key].is_null()) {
                    name = modelsJsonText(model[key]);
                    break;
                }
            }
            if (name.isEmpty() || !model.contains("capabilities") || !model["capabilities"].is_array()) continue;
            QStringList caps;
            for (const OrderedJson &cap : model["capabilities"])
                caps.append(modelsJsonText(cap).toLower());
            capabilities.insert(name, caps);
        }
    }
    OrderedJson models = OrderedJson::array();
    for (const OrderedJson &entry : list["data"]) {
        if (!entry.is_object() || !entry.contains("id") || entry["id"].is_null()) continue;
        const QString id = modelsJsonText(entry["id"]);
        if (id.isEmpty()) continue;
        // Only an explicit "unloaded" counts; an entry without a status is taken as loaded.
        const bool unloaded = entry.contains("status") && entry["status"].is_object() &&
                              entry["status"].value("value", OrderedJson()) == "unloaded";
        bool vision = false;
        // The runtime's own word describes the running model, so it is not applied to unloaded
        // entries. Those, and all entries when it is unknown, go by the listed capabilities, where
        // a missing id means no vision.
        if (!unloaded && visionFromProps) {
            vision = *visionFromProps;
        } else {
            const QStringList caps = capabilities.value(id);
            vision = caps.contains(QStringLiteral("vision")) || caps.contains(QStringLiteral("multimodal"));
        }
        OrderedJson publisher = "";
        if (entry.contains("owned_by") && !entry["owned_by"].is_null())
            publisher = modelsJsonText(entry["owned_by"]).toStdString();
        OrderedJson instances = OrderedJson::array();
        // An empty instance list is how the answer shows that a model is not loaded.
        if (!unloaded) instances.push_back({{"id", "0"}, {"config", OrderedJson::object()}});
        models.push_back({{"key", id.toStdString()},
                          {"type", vision ? "vlm" : "llm"},
                          {"publisher", publisher},
                          {"architecture", ""},
                          {"format", "gguf"},
                          {"quantization", OrderedJson::object()},
                          {"capabilities", {{"vision", vision}}},
                          {"loaded_instances", instances}});
    }
    return {{"models", models}};
}
