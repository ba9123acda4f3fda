/*
 * Turns asset descriptions into JSON and back, derives a disk name for them, judges whether a
 * device can carry one, and words sizes for display. The enum names in the JSON come from the name
 * functions, and the reverse lookups compare against those same functions, so each spelling stands
 * in one place. Changing a spelling makes JSON saved earlier unreadable.
 */
#include "services/imagegen/LocalSdAsset.h"

#include "utils/JsonSupport.h"

#include <cmath>

using namespace Qt::StringLiterals;

// A value without a case of its own falls through to "coreml", so a new engine needs a case here
// and an entry in sdEngineFromName.
QString sdEngineName(SdEngine engine)
{
    switch (engine) {
    case SdEngine::mlxSd:
        return u"mlxSd"_s;
    case SdEngine::stableDiffusionCpp:
        return u"stableDiffusionCpp"_s;
    case SdEngine::coreml:
        break;
    }
    return u"coreml"_s;
}

QString sdAssetKindName(SdAssetKind kind)
{
    switch (kind) {
    case SdAssetKind::lora:
        return u"lora"_s;
    case SdAssetKind::vae:
        return u"vae"_s;
    case SdAssetKind::checkpoint:
        break;
    }
    return u"checkpoint"_s;
}

QString localSdAssetStatusName(LocalSdAssetStatus status)
{
    switch (status) {
    case LocalSdAssetStatus::downloading:
        return u"downloading"_s;
    case LocalSdAssetStatus::ready:
        return u"ready"_s;
    case LocalSdAssetStatus::failed:
        return u"failed"_s;
    case LocalSdAssetStatus::notDownloaded:
        break;
    }
    return u"notDownloaded"_s;
}

// The match is exact, letter case included: "CoreML" gives nothing.
std::optional<SdEngine> sdEngineFromName(const QString &name)
{
    for (SdEngine engine : {SdEngine::coreml, SdEngine::mlxSd, SdEngine::stableDiffusionCpp})
        if (sdEngineName(engine) == name) return engine;
    return std::nullopt;
}

std::optional<SdAssetKind> sdAssetKindFromName(const QString &name)
{
    for (SdAssetKind kind : {SdAssetKind::checkpoint, SdAssetKind::lora, SdAssetKind::vae})
        if (sdAssetKindName(kind) == name) return kind;
    return std::nullopt;
}

std::optional<LocalSdAssetStatus> localSdAssetStatusFromName(const QString &name)
{
    for (LocalSdAssetStatus status : {LocalSdAssetStatus::notDownloaded, LocalSdAssetStatus::downloading,
                                      LocalSdAssetStatus::ready, LocalSdAssetStatus::failed})
        if (localSdAssetStatusName(status) == name) return status;
    return std::nullopt;
}

// A subfolder wins over a file, and with neither the tail is "all". Repo "a/b" with subfolder
// "x/y" gives "a_b__x_y", one path level instead of several.
QString LocalSdAssetSpec::diskSlug() const
{
    QString tail = u"all"_s;
    if (hfSubfolder)
        tail = QString(*hfSubfolder).replace(u'/', u'_');
    else if (hfFile)
        tail = *hfFile;
    return QString(hfRepo).replace(u'/', u'_') + u"__"_s + tail;
}

// Unset optional fields are left out rather than written as null.
nlohmann::ordered_json LocalSdAssetSpec::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = Json::fromQString(id);
    json["displayName"] = Json::fromQString(displayName);
    if (description) json["description"] = Json::fromQString(*description);
    json["hfRepo"] = Json::fromQString(hfRepo);
    if (hfFile) json["hfFile"] = Json::fromQString(*hfFile);
    if (hfSubfolder) json["hfSubfolder"] = Json::fromQString(*hfSubfolder);
    json["sizeMb"] = sizeMb;
    json["engine"] = Json::fromQString(sdEngineName(engine));
    json["kind"] = Json::fromQString(sdAssetKindName(kind));
    if (nativeResolution) json["nativeResolution"] = *nativeResolution;
    json["supportsNegativePrompt"] = supportsNegativePrompt;
    json["minRamGb"] = minRamGb;
    return json;
}

LocalSdAssetSpec LocalSdAssetSpec::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "LocalSdAssetSpec");
    LocalSdAssetSpec sdAsset;
    sdAsset.id = Json::string(json, "id");
    if (sdAsset.id.isEmpty()) Json::fail("id", "empty");
    // Absent fields get defaults: the name falls back to the id, and a size or memory need of 0
    // passes the memory checks in localSdAssetFit.
    sdAsset.displayName = Json::optString(json, "displayName").value_or(sdAsset.id);
    sdAsset.description = Json::optString(json, "description");
    sdAsset.hfRepo = Json::string(json, "hfRepo");
    sdAsset.hfFile = Json::optString(json, "hfFile");
    sdAsset.hfSubfolder = Json::optString(json, "hfSubfolder");
    sdAsset.sizeMb = Json::optInt(json, "sizeMb").value_or(0);
    const std::optional<SdEngine> engine = sdEngineFromName(Json::string(json, "engine"));
    // The dereference that follows relies on Json::fail not returning.
    if (!engine) Json::fail("engine", "unknown engine");
    sdAsset.engine = *engine;
    const std::optional<SdAssetKind> kind = sdAssetKindFromName(Json::string(json, "kind"));
    if (!kind) Json::fail("kind", "unknown kind");
    sdAsset.kind = *kind;
    sdAsset.nativeResolution = Json::optInt(json, "nativeResolution");
    sdAsset.supportsNegativePrompt = Json::optBool(json, "supportsNegativePrompt").value_or(true);
    sdAsset.minRamGb = Json::optDouble(json, "minRamGb").value_or(0);
    return sdAsset;
}

// With no device data the asset counts as running, so missing knowledge does not mark it as tight.
ModelFit localSdAssetFit(const LocalSdAssetSpec &sdAsset, const std::optional<DeviceCapability> &device)
{
    if (!device) return ModelFit::runs;
    if (sdAsset.engine == SdEngine::coreml && !device->isAppleSilicon) return ModelFit::tight;
    // With 8 GB the limit is 6.8, so an asset asking for 8 is tight; with 16 GB it is 13.6 and the
    // asset passes.
    if (sdAsset.minRamGb > device->ramGb * 0.85) return ModelFit::tight;
    // Compares in MB: a 4000 MB asset counts as 4800, over the 4505.6 allowed on 8 GB but under
    // the 9011.2 on 16 GB.
    if (double(sdAsset.sizeMb) * 1.2 > device->ramGb * 1024.0 * 0.55) return ModelFit::tight;
    return ModelFit::runs;
}

// Zero and negative counts read "0 MB". The unit is chosen before rounding, so 1073741823 bytes
// reads "1024 MB", while 1610612736 reads "1.50 GB".
QString formatSdAssetBytes(qint64 bytes)
{
    if (bytes < 1) return u"0 MB"_s;
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 0) + u" KB"_s;
    if (bytes < 1073741824) return QString::number(double(bytes) / 1048576.0, 'f', 0) + u" MB"_s;
    return QString::number(double(bytes) / 1073741824.0, 'f', 2) + u" GB"_s;
}

// Whole megabytes up to 1023, then one decimal: 1536 reads "1.5 GB".
QString sdAssetSizeText(int sizeMb)
{
    if (sizeMb < 1024) return QString::number(sizeMb) + u" MB"_s;
    return QString::number(double(sizeMb) / 1024.0, 'f', 1) + u" GB"_s;
}
