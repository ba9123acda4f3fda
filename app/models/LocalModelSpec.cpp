/*
 * Turns an on-device model's description into JSON and back, and derives two values from it: the
 * folder name and a memory estimate. Reading is strict about the identifying fields and the sizes,
 * while the other fields fall back to the defaults the struct declares. The engine name links the
 * two directions: what toString writes is what fromJson compares against.
 */
#include "models/LocalModelSpec.h"

#include "utils/JsonSupport.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

QString toString(LocalEngine engine)
{
    // Without a default label, compilers can warn when a new engine is not handled. fllama leaves
    // the switch and shares the last return with any value outside the enum.
    switch (engine) {
    case LocalEngine::mlx:
        return u"mlx"_s;
    case LocalEngine::moeStream:
        return u"moeStream"_s;
    case LocalEngine::fllama:
        break;
    }
    return u"fllama"_s;
}

QString LocalModelSpec::diskSlug() const
{
    // An imported id "imported/My Model.GGUF" gives "My Model.GGUF", then "My Model", then
    // "imported__My_Model".
    if (isImported) {
        // Imports are named after their unique id, so two files of one name keep separate folders.
        QString name = id.section(u'/', -1);
        // The last section is empty when the id is empty or ends in a slash; the file name then
        // stands in, if there is one.
        if (name.isEmpty() && hfFile) name = *hfFile;
        static const QRegularExpression ggufSuffix(u"\\.gguf$"_s, QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]+"_s);
        name.remove(ggufSuffix);
        // Each run of other characters becomes a single underscore, slashes included, so the
        // result stays one path component.
        name.replace(unsafe, u"_"_s);
        return u"imported__"_s + name;
    }
    // Repo "org/model" with quantization "Q4_K_M" gives "org_model__Q4_K_M"; without a
    // quantization it ends in "__mlx", whatever the engine. Changing this scheme changes the
    // folder name of models already stored.
    QString repo = hfRepo;
    repo.replace(u'/', u'_');
    return repo + u"__"_s + (quantization.isEmpty() ? u"mlx"_s : quantization);
}

qint64 LocalModelSpec::estimatedRuntimeMb() const
{
    // The estimate scales the file size, except for moeStream, which has a fixed figure that
    // ignores sizeMb. A 4000 MB model counts as 4600 MB on mlx and 5200 MB on fllama.
    switch (engine) {
    case LocalEngine::moeStream:
        return 3200;
    case LocalEngine::mlx:
        return qint64(std::llround(double(sizeMb) * 1.15));
    case LocalEngine::fllama:
        break;
    }
    return qint64(std::llround(double(sizeMb) * 1.3));
}

nlohmann::ordered_json LocalModelSpec::toJson() const
{
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["displayName"] = Json::fromQString(displayName);
    json["description"] = Json::fromOptional(description);
    json["hfRepo"] = Json::fromQString(hfRepo);
    json["hfFile"] = Json::fromOptional(hfFile);
    json["mmprojHfFile"] = Json::fromOptional(mmprojHfFile);
    json["sizeMb"] = sizeMb;
    json["paramsB"] = paramsB;
    json["quantization"] = Json::fromQString(quantization);
    json["engine"] = Json::fromQString(toString(engine));
    json["chatTemplate"] = Json::fromQString(chatTemplate);
    json["supportsToolCalls"] = supportsToolCalls;
    json["supportsVision"] = supportsVision;
    json["minRamGb"] = minRamGb;
    json["draftModelId"] = Json::fromOptional(draftModelId);
    json["sha256"] = Json::fromOptional(sha256);
    json["isImported"] = isImported;
    return json;
}

LocalModelSpec LocalModelSpec::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "LocalModelSpec");
    LocalModelSpec modelInfo;
    modelInfo.id = Json::string(json, "id");
    modelInfo.displayName = Json::string(json, "displayName");
    modelInfo.description = Json::optString(json, "description");
    modelInfo.hfRepo = Json::string(json, "hfRepo");
    modelInfo.hfFile = Json::optString(json, "hfFile");
    modelInfo.mmprojHfFile = Json::optString(json, "mmprojHfFile");
    modelInfo.sizeMb = Json::int64(json, "sizeMb");
    // Unlike minRamGb below, paramsB has no fallback. The dereference after this check relies on
    // fail() throwing.
    const std::optional<double> params = Json::optDouble(json, "paramsB");
    if (!params) Json::fail("paramsB", "missing");
    modelInfo.paramsB = *params;
    modelInfo.quantization = Json::optString(json, "quantization").value_or(QString());
    // Lenient on purpose of the chain below: a missing engine, a value that is not a string and an
    // unknown name all end as fllama instead of failing the whole read.
    const Json::Value *engine = Json::find(json, "engine");
    const QString engineName = engine && engine->is_string() ? Json::toQString(*engine) : QString();
    modelInfo.engine = engineName == u"mlx"         ? LocalEngine::mlx
                       : engineName == u"moeStream" ? LocalEngine::moeStream
                                                    : LocalEngine::fllama;
    modelInfo.chatTemplate = Json::optString(json, "chatTemplate").value_or(u"auto"_s);
    modelInfo.supportsToolCalls = Json::optBool(json, "supportsToolCalls").value_or(false);
    modelInfo.supportsVision = Json::optBool(json, "supportsVision").value_or(false);
    modelInfo.minRamGb = Json::optDouble(json, "minRamGb").value_or(4.0);
    modelInfo.draftModelId = Json::optString(json, "draftModelId");
    modelInfo.sha256 = Json::optString(json, "sha256");
    modelInfo.isImported = Json::optBool(json, "isImported").value_or(false);
    return modelInfo;
}
