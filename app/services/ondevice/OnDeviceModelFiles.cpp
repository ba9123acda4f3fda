/*
 * Resolves a model id to the description an on-device engine needs. A lookup installed through
 * setLookup takes over completely; otherwise the download service's entry is used.
 */
#include "services/ondevice/OnDeviceModelFiles.h"

#include "services/ondevice/LocalModelDownloadService.h"

namespace
{

OnDeviceModelFiles::Lookup &installedModelLookup()
{
    // Function-local, so it is built on first use and starts without a lookup.
    static OnDeviceModelFiles::Lookup lookup;
    return lookup;
}

} // namespace

std::optional<OnDeviceModel> OnDeviceModelFiles::byId(const QString &id)
{
    if (const OnDeviceModelFiles::Lookup &lookup = installedModelLookup()) return lookup(id);
    const std::optional<LocalModelEntry> entry = LocalModelDownloadService::instance().entryById(id);
    if (!entry) return std::nullopt;
    OnDeviceModel model;
    model.id = entry->info.id;
    model.displayName = entry->info.displayName;
    model.engine = toString(entry->info.engine);
    model.supportsVision = entry->info.supportsVision;
    model.ready = entry->status == LocalModelStatus::ready;
    const LocalModelDownloadService &store = LocalModelDownloadService::instance();
    // The paths stay at their defaults until the model is ready, so check ready before using them.
    if (model.ready) {
        model.localPath = store.readyModelPath(id);
        model.projectorPath = store.readyMmprojPath(id);
    }
    return model;
}

void OnDeviceModelFiles::setLookup(Lookup lookup)
{
    installedModelLookup() = std::move(lookup);
}
