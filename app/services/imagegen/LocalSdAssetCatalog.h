#pragma once

#include "services/imagegen/LocalSdAsset.h"

#include <QList>
#include <QString>

#include <optional>

// The built-in on-device image assets (checkpoints first, then LoRAs and
// VAEs), read once from the app's resources.
class LocalSdAssetCatalog
{
public:
    static const QList<LocalSdAssetSpec> &assets();
    static std::optional<LocalSdAssetSpec> findById(const QString &id);
    // The rows of a catalogue document; rows that do not read are left out.
    static QList<LocalSdAssetSpec> parse(const QByteArray &json);
};
