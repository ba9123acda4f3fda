#pragma once

#include "services/device/DeviceCapability.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// The engine an image asset is made for; only Core ML changes behaviour here
// (nothing runs it off Apple silicon).
enum class SdEngine { coreml, mlxSd, stableDiffusionCpp };
// Also the sort order of the assets page.
enum class SdAssetKind { checkpoint, lora, vae };
// An asset without a stored entry counts as notDownloaded.
enum class LocalSdAssetStatus { notDownloaded, downloading, ready, failed };

// Stored and read by value name ("coreml", "lora", "ready").
QString sdEngineName(SdEngine engine);
QString sdAssetKindName(SdAssetKind kind);
QString localSdAssetStatusName(LocalSdAssetStatus status);
std::optional<SdEngine> sdEngineFromName(const QString &name);
std::optional<SdAssetKind> sdAssetKindFromName(const QString &name);
std::optional<LocalSdAssetStatus> localSdAssetStatusFromName(const QString &name);

// One on-device image asset of the built-in catalogue.
struct LocalSdAssetSpec {
    QString id;
    QString displayName;
    std::optional<QString> description;
    QString hfRepo;
    // One file of the repository: when set and not empty, the asset is that file alone.
    std::optional<QString> hfFile;
    // Only this folder of the repository is fetched (its files land at the asset folder's top).
    std::optional<QString> hfSubfolder;
    int sizeMb = 0;
    SdEngine engine = SdEngine::coreml;
    SdAssetKind kind = SdAssetKind::checkpoint;
    std::optional<int> nativeResolution;
    bool supportsNegativePrompt = true;
    double minRamGb = 0;

    // The asset's folder name under its kind's folder: the repository and its
    // folder (or file) with "/" as "_", joined by "__" ("all" for the whole repository).
    QString diskSlug() const;
    // Whether the asset is one file of its repository.
    bool isOneFile() const { return !hfFile.value_or(QString()).trimmed().isEmpty(); }

    nlohmann::ordered_json toJson() const;
    // Throws on a missing id, repository, engine or kind.
    static LocalSdAssetSpec fromJson(const nlohmann::ordered_json &json);
    bool operator==(const LocalSdAssetSpec &other) const = default;
};

// Where one asset stands on this machine. The store changes its entries in
// place while a download runs; everyone else reads copies.
struct LocalSdAssetEntry {
    LocalSdAssetSpec sdAsset;
    LocalSdAssetStatus status = LocalSdAssetStatus::notDownloaded;
    // Once ready: the asset's file (a one-file asset) or folder.
    std::optional<QString> localPath;
    double progress = 0; // 0..1
    qint64 bytesPerSecond = 0;
    qint64 bytesDownloaded = 0;
    std::optional<qint64> bytesTotal;
    std::optional<QString> errorMessage;
    std::optional<QString> completedAt;
};

// Whether an asset suits a machine: every asset runs until the machine is
// known; Core ML off Apple silicon, too little memory for its stated need, or
// weights above 55 % of the memory make it tight.
ModelFit localSdAssetFit(const LocalSdAssetSpec &sdAsset, const std::optional<DeviceCapability> &device);

// A byte count as the page shows it: "0 MB", "512 KB", "3 MB", "2.54 GB".
QString formatSdAssetBytes(qint64 bytes);
// A catalogue size: "850 MB", "2.5 GB".
QString sdAssetSizeText(int sizeMb);
