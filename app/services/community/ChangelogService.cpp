#include "services/community/ChangelogService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"

#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>

namespace
{
QString changelogText(const nlohmann::ordered_json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}
} // namespace

ChangelogEntry ChangelogService::entryFromDocument(const QString &id, const nlohmann::ordered_json &data)
{
    ChangelogEntry entry;
    entry.id = id;
    if (!data.is_object()) return entry;
    if (auto it = data.find("version"); it != data.end() && it->is_string()) entry.version = changelogText(*it);
    if (auto it = data.find("title"); it != data.end() && it->is_string()) entry.title = changelogText(*it);
    if (auto it = data.find("changes"); it != data.end() && it->is_array()) {
        for (const auto &line : *it)
            entry.changes.append(changelogText(line));
    }
    entry.createdAt = QDateTime::currentDateTimeUtc();
    if (auto it = data.find("createdAt"); it != data.end() && it->is_number_integer())
        entry.createdAt = QDateTime::fromMSecsSinceEpoch(it->get<qint64>(), Qt::UTC);
    if (auto it = data.find("createdAt"); it != data.end() && CloudTimestamp::is(*it))
        entry.createdAt = QDateTime::fromMSecsSinceEpoch(*CloudTimestamp::millis(*it), Qt::UTC);
    if (auto it = data.find("appStoreUrl"); it != data.end() && it->is_string()) entry.appStoreUrl = changelogText(*it);
    if (auto it = data.find("playStoreUrl"); it != data.end() && it->is_string())
        entry.playStoreUrl = changelogText(*it);
    return entry;
}

QCoro::Task<std::optional<ChangelogEntry>> ChangelogService::fetchLatest()
{
    if (!CloudBackend::ready()) co_return std::nullopt;
    try {
        const QList<CloudDocument> docs =
            co_await CloudBackend::instance().queryDocuments(CloudQuery{.collection = QStringLiteral("changelog"),
                                                                        .orderBy = QStringLiteral("createdAt"),
                                                                        .descending = true,
                                                                        .limit = 1});
        if (docs.isEmpty()) co_return std::nullopt;
        co_return entryFromDocument(docs.first().id, docs.first().data);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Changelog fetch failed: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}
