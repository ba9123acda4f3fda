/*
 * Reads and writes the shared list of voice packs as documents of one cloud collection. fetchAll()
 * turns each document into an entry with fromJson(), which replaces unusable values instead of
 * failing, and sorts the result with newestFirst(). publish() and remove() first await
 * requireCurator(), whose exception ends them before anything is written or deleted. The service
 * itself holds no more than an optional backend pointer, which backend() resolves on each use.
 */
#include "services/speech/VoiceCatalog.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/community/FeatureRequestService.h"
#include "services/downloads/SpeechDownloads.h"
#include "utils/JsonSupport.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{
const QString kCatalog = QStringLiteral("voice_catalog");

// A key that is missing, null or not a string gives an empty text, so a badly typed field does not
// throw.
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
    // Unset optionals leave their key out; no null or empty text is written for them.
    if (locale) d["locale"] = locale->toStdString();
    if (createdAt) d["createdAt"] = createdAt->toStdString();
    return d;
}

VoiceCatalogEntry VoiceCatalogEntry::fromJson(const QString &id, const json &data)
{
    // A key that is missing or null takes its default.
    const auto textOr = [&data](const char *key, const QString &fallback) {
        const auto it = data.find(key);
        // The fallback does not cover a value of another type: a "name" of 5 gives an empty name,
        // not "Voice".
        return it == data.end() || it->is_null() ? fallback : catalogText(data, key);
    };
    VoiceCatalogEntry e;
    // The id is the one passed in; an "id" inside the data is not read.
    e.id = id;
    e.name = textOr("name", QStringLiteral("Voice"));
    e.engine = textOr("engine", QStringLiteral("vits"));
    e.language = textOr("language", QStringLiteral("en"));
    if (const QString locale = catalogText(data, "locale"); !locale.isEmpty()) e.locale = locale;
    e.downloadUrl = catalogText(data, "downloadUrl");
    // Another user's document: any number, cut to an integer; one that does not fit is none.
    if (const auto it = data.find("sizeBytes"); it != data.end())
        e.sizeBytes = Json::integerOf<qint64>(*it).value_or(0);
    // Anything but a boolean leaves published at its default, true.
    if (const auto it = data.find("published"); it != data.end() && it->is_boolean()) e.published = it->get<bool>();
    // Only a date that reads as one counts; any other text leaves the entry undated.
    if (const QString created = catalogText(data, "createdAt"); createdTimeOf(created)) e.createdAt = created;
    return e;
}

std::optional<QDateTime> VoiceCatalogEntry::createdTimeOf(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

// Each call makes a new object with a null backend pointer, so copies share no state beyond
// CloudBackend::instance().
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
    co_return newestFirst(std::move(out));
}

QList<VoiceCatalogEntry> VoiceCatalogService::newestFirst(QList<VoiceCatalogEntry> entries)
{
    // By the time itself (texts of other offsets or forms do not sort as
    // text); an undated entry counts as the start of the epoch.
    const auto timeOf = [](const VoiceCatalogEntry &e) {
        const std::optional<QDateTime> time =
            e.createdAt ? VoiceCatalogEntry::createdTimeOf(*e.createdAt) : std::nullopt;
        // "2024-01-01T01:00:00+02:00" is 23:00 UTC of the day before, so it counts as older than
        // "2024-01-01T00:00:00Z" although its text sorts after it.
        return time ? time->toMSecsSinceEpoch() : qint64(0);
    };
    // The sort is stable, so entries of equal time, undated ones among them, keep the order they
    // came in.
    std::stable_sort(entries.begin(), entries.end(), [&timeOf](const VoiceCatalogEntry &a, const VoiceCatalogEntry &b) {
        return timeOf(a) > timeOf(b);
    });
    return entries;
}

QCoro::Task<void> VoiceCatalogService::requireCurator()
{
    // The role is looked up through the same backend the write goes to, so a backend given to the
    // constructor serves both.
    FeatureRequestService roles(&backend());
    if (!co_await roles.isModerator()) throw std::runtime_error("Admin or moderator only");
}

// The entry is taken by value because the coroutine can suspend before using it, when a reference
// might already have lost its object.
QCoro::Task<void> VoiceCatalogService::publish(VoiceCatalogEntry entry)
{
    co_await requireCurator();
    if (!SpeechDownloads::isAllowedSource(QUrl(entry.downloadUrl)))
        throw std::runtime_error(SpeechDownloads::kInsecureSourceMessage);
    const std::optional<QString> uid = backend().currentUserId();
    json data = entry.toJson();
    // Set after toJson() so that it overrides the entry's own flag. An existing createdAt is kept,
    // while updatedAt is set on every publish.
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
