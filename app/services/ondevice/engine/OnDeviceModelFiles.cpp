/*
 * Turns a model id into the record the engines work from, taken from an installed lookup function
 * or else from the download service. byId and ensureProjector test the same lookup, so while one
 * is set neither of them reads the service.
 */
#include "services/ondevice/engine/OnDeviceModelFiles.h"

#include "services/ondevice/models/LocalModelDownloadService.h"

namespace
{

OnDeviceModelFiles::Lookup &installedModelLookup()
{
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
    // Paths are filled in only for a ready model. One that is still downloading keeps an empty
    // localPath, which is what makes the endpoints' load() refuse it as not downloaded.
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

QCoro::Task<std::optional<QString>> OnDeviceModelFiles::ensureProjector(OnDeviceModel model)
{
    // An installed lookup stands for the store: its record says it all.
    if (installedModelLookup() || model.projectorPath) co_return model.projectorPath;
    LocalModelDownloadService &store = LocalModelDownloadService::instance();
    const std::optional<LocalModelEntry> entry = store.entryById(model.id);
    if (!entry) co_return std::nullopt;
    co_return co_await store.ensureMmproj(LocalModelDownloadService::effectiveSpec(*entry));
}
