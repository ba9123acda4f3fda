#include "services/ondevice/OnDeviceModelFiles.h"

#include "services/ondevice/LocalModelDownloadService.h"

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
    // FIXME: the store does not record file paths yet; until it does, a stored
    // model has no local file for the engines.
    OnDeviceModel model;
    model.id = entry->info.id;
    model.displayName = entry->info.displayName;
    model.engine = entry->info.engine == LocalModelEngine::mlx ? QStringLiteral("mlx") : QStringLiteral("fllama");
    model.ready = entry->status == LocalModelStatus::ready;
    return model;
}

void OnDeviceModelFiles::setLookup(Lookup lookup)
{
    installedModelLookup() = std::move(lookup);
}
