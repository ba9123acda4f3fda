#include "services/speech/VoiceCatalog.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/community/FeatureRequestService.h"
#include "services/speech/SpeechDownloads.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{
const QString kCatalog = QStringLiteral("voice_catalog");

QString catalogText(const json &data, const char *key)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

json VoiceCatalogEntry::toJson() const
{
    json d{{"id", id.toStdString()},
           {"name", name.toStdString()},
           {"engine", engine.toStdString()},
           {"language", language.toStdString()},
           {"downloadUrl", downloadUrl.toStdString()},
           {"sizeBytes", sizeBytes},
           {"published", published}};
    if (locale) d["locale"] = locale->toStdString();
    if (createdAt) d["createdAt"] = createdAt->toStdString();
    return d;
}

VoiceCatalogEntry VoiceCatalogEntry::fromJson(const QString &id, const json &data)
{
    VoiceCatalogEntry e;
    e.id = id;
    e.name = catalogText(data, "name");
    e.engine = catalogText(data, "engine");
    e.language = catalogText(data, "language");
    if (const QString locale = catalogText(data, "locale"); !locale.isEmpty()) e.locale = locale;
    e.downloadUrl = catalogText(data, "downloadUrl");
    if (const auto it = data.find("sizeBytes"); it != data.end() && it->is_number()) e.sizeBytes = it->get<qint64>();
    if (const auto it = data.find("published"); it != data.end() && it->is_boolean()) e.published = it->get<bool>();
    if (const QString created = catalogText(data, "createdAt"); !created.isEmpty()) e.createdAt = created;
    return e;
}

VoiceCatalogService VoiceCatalogService::instance()
{
    return VoiceCatalogService();
}

CloudBackend &VoiceCatalogService::backend() const
{
    return m_backend ? *m_backend : CloudBackend::instance();
}

QCoro::Task<QList<VoiceCatalogEntry>> VoiceCatalogService::fetchAll()
{
    CloudQuery query{.collection = kCatalog};
    const QList<CloudDocument> docs = co_await backend().queryDocuments(std::move(query));
    QList<VoiceCatalogEntry> out;
    for (const CloudDocument &d : docs) {
        out.append(VoiceCatalogEntry::fromJson(d.id, d.data));
    }
    std::stable_sort(out.begin(), out.end(), [](const VoiceCatalogEntry &a, const VoiceCatalogEntry &b) {
        if (!a.createdAt || !b.createdAt) return a.createdAt.has_value() && !b.createdAt.has_value();
        return *a.createdAt > *b.createdAt;
    });
    co_return out;
}

QCoro::Task<void> VoiceCatalogService::requireCurator()
{
    FeatureRequestService roles(&backend());
    if (!co_await roles.isModerator()) throw std::runtime_error("Admin or moderator only");
}

QCoro::Task<void> VoiceCatalogService::publish(VoiceCatalogEntry entry)
{
    co_await requireCurator();
    if (!SpeechDownloads::isAllowedSource(QUrl(entry.downloadUrl)))
        throw std::runtime_error(SpeechDownloads::kInsecureSourceMessage);
    const std::optional<QString> uid = backend().currentUserId();
    json data = entry.toJson();
    data["published"] = true;
    data["createdBy"] = uid.value_or(QString()).toStdString();
    if (!entry.createdAt) data["createdAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    data["updatedAt"] = CloudFieldValue::serverTimestamp();
    co_await backend().setDocument(kCatalog, entry.id, std::move(data), true);
}

QCoro::Task<void> VoiceCatalogService::remove(QString entryId)
{
    co_await requireCurator();
    co_await backend().deleteDocument(kCatalog, entryId);
}
