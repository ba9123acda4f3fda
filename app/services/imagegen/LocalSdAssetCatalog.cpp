/*
 * Reads the built-in asset list from the app's resources and looks up entries by id. The first use
 * parses it, and later calls share that one constant list.
 */
#include "services/imagegen/LocalSdAssetCatalog.h"

#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <QFile>

using namespace Qt::StringLiterals;

const QList<LocalSdAssetSpec> &LocalSdAssetCatalog::assets()
{
    // A function-local static is initialised once, even with several threads. The first resource
    // path that opens wins, even when its content yields no rows; with neither present the list is
    // empty.
    static const QList<LocalSdAssetSpec> rows = [] {
        for (const QString &path : {u":/qt/qml/Parvel/App/resources/imagegen/local_sd_assets.json"_s,
                                    u":/Parvel/App/resources/imagegen/local_sd_assets.json"_s}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) return parse(file.readAll());
        }
        return QList<LocalSdAssetSpec>();
    }();
    return rows;
}

std::optional<LocalSdAssetSpec> LocalSdAssetCatalog::findById(const QString &id)
{
    for (const LocalSdAssetSpec &sdAsset : assets())
        if (sdAsset.id == id) return sdAsset;
    return std::nullopt;
}

QList<LocalSdAssetSpec> LocalSdAssetCatalog::parse(const QByteArray &json)
{
    QList<LocalSdAssetSpec> rows;
    const Json::Value document =
        JsonInput::parse(std::string_view(json.constData(), size_t(json.size())), /*allowExceptions=*/false);
    // Input that is not a JSON array gives an empty list, not an exception.
    if (!document.is_array()) return rows;
    for (const Json::Value &row : document) {
        try {
            rows.append(LocalSdAssetSpec::fromJson(row));
        } catch (const std::exception &) {
            // A row that does not read is left out; the others stay usable.
        }
    }
    return rows;
}
