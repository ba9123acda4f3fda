/*
 * Turns the cloud's "changelog" documents into ChangelogEntry values, once for the newest or
 * continuously for the whole list, and adds new documents. Both reading paths go through
 * entryFromDocument, so they treat odd fields alike. The update check builds on fetchLatest and
 * then drops an entry that was dismissed or is not newer than the installed version; the dismissed
 * id lives in Preferences. The live path hands its results and errors to a ChangelogFeed, which
 * keeps the last state and signals it. Publishing first checks the signed-in account.
 */
#include "services/community/ChangelogService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"

#include "services/storage/Preferences.h"
#include "utils/AppAdminConfig.h"
#include "utils/Semver.h"

#include <QCoreApplication>
#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <stdexcept>

namespace
{
// A text gives its content without quotes and null gives an empty text. Any other value gives its
// JSON form, so the number 3 in "changes" becomes the line "3" instead of failing the entry.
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
    // Leaves just the id set; "createdAt" also stays an invalid date, because the fallback to the
    // current time comes later.
    if (!data.is_object()) return entry;
    if (auto it = data.find("version"); it != data.end() && it->is_string()) entry.version = changelogText(*it);
    if (auto it = data.find("title"); it != data.end() && it->is_string()) entry.title = changelogText(*it);
    if (auto it = data.find("changes"); it != data.end() && it->is_array()) {
        for (const auto &line : *it)
            entry.changes.append(changelogText(line));
    }
    // The current time stands unless one of the two checks below finds a stored date: a whole
    // number, taken as milliseconds since 1970 in UTC, or a cloud timestamp.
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
        // Descending order with a limit of 1 makes the first document the newest one.
        const CloudQuery latest{.collection = QStringLiteral("changelog"),
                                .orderBy = QStringLiteral("createdAt"),
                                .descending = true,
                                .limit = 1};
        const QList<CloudDocument> docs = co_await CloudBackend::instance().queryDocuments(latest);
        if (docs.isEmpty()) co_return std::nullopt;
        co_return entryFromDocument(docs.first().id, docs.first().data);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Changelog fetch failed: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

void ChangelogFeed::deliver(QList<ChangelogEntry> entries)
{
    // The state is set before the signal, so a slot that calls entries() or error() sees the new
    // list and no old error.
    m_entries = std::move(entries);
    m_hasValue = true;
    m_error.reset();
    Q_EMIT updated();
}

void ChangelogFeed::fail(const QString &error)
{
    // The entries and m_hasValue stay as they were: after an error the last delivered list can
    // still be read.
    m_error = error;
    Q_EMIT failed(error);
}

QCoro::Task<std::optional<ChangelogEntry>>
ChangelogService::checkForNewChangelog(std::function<QString()> installedVersion, Preferences *preferences)
{
    const std::optional<ChangelogEntry> entry = co_await fetchLatest();
    if (!entry) co_return std::nullopt;
    Preferences &prefs = preferences ? *preferences : Preferences::instance();
    // One id is remembered, so a later entry with another id is announced again.
    if (prefs.getString(kDismissedKey) == entry->id) co_return std::nullopt;
    // An entry without a version skips the comparison and is offered until it is dismissed.
    if (!entry->version.isEmpty()) {
        // The application's own version loses its build part, as "1.4.0+52" becomes "1.4.0"; a
        // version from the callback is compared as given.
        const QString installed =
            installedVersion ? installedVersion() : QCoreApplication::applicationVersion().section(u'+', 0, 0);
        // Equal versions count as not newer: an entry for 1.4.0 is not shown on 1.4.0.
        if (compareSemver(entry->version, installed) <= 0) co_return std::nullopt;
    }
    co_return entry;
}

void ChangelogService::dismiss(const QString &entryId, Preferences *preferences)
{
    Preferences &prefs = preferences ? *preferences : Preferences::instance();
    try {
        prefs.setString(kDismissedKey, entryId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not remember the dismissed changelog: ") +
                                    QString::fromUtf8(e.what());
    }
}

bool ChangelogService::isAdmin()
{
    if (!CloudBackend::ready()) return false;
    return AppAdminConfig::isChangelogPublisher(CloudBackend::instance().currentUserId());
}

ChangelogFeed *ChangelogService::getAllChangelogs(QObject *parent)
{
    auto *feed = new ChangelogFeed(parent);
    if (!CloudBackend::ready()) {
        // Queued, so that the failure arrives after this method has returned and the caller has
        // had the chance to connect to the feed. With the feed as context, the call is dropped if
        // the feed is deleted first.
        QMetaObject::invokeMethod(
            feed, [feed] { feed->fail(QStringLiteral("The cloud is not available.")); }, Qt::QueuedConnection);
        return feed;
    }
    CloudLiveQuery *live = CloudBackend::instance().watchQuery(CloudQuery{.collection = QStringLiteral("changelog"),
                                                                          .orderBy = QStringLiteral("createdAt"),
                                                                          .descending = true},
                                                               feed);
    // Each change rebuilds the full list instead of patching it. The feed is the context object,
    // so the connection ends with it and the captured pointer is not used afterwards.
    QObject::connect(live, &CloudLiveQuery::changed, feed, [feed](const QList<CloudDocument> &documents) {
        QList<ChangelogEntry> entries;
        for (const CloudDocument &d : documents) {
            entries.append(entryFromDocument(d.id, d.data));
        }
        feed->deliver(std::move(entries));
    });
    QObject::connect(live, &CloudLiveQuery::failed, feed,
                     [feed](const QString &, const QString &message) { feed->fail(message); });
    return feed;
}

QCoro::Task<void> ChangelogService::addChangelog(QString appStoreUrl, QStringList changes, QString playStoreUrl,
                                                 QString title, QString version)
{
    // Thrown inside the coroutine, so the error reaches the caller when the task is awaited.
    if (!isAdmin()) throw std::runtime_error("Not authorized");
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const QString &line : changes) {
        lines.push_back(line.toStdString());
    }
    // The creation time is left to the server, so the order of entries does not hang on the
    // publisher's clock.
    nlohmann::ordered_json document{{"version", version.toStdString()},
                                    {"title", title.toStdString()},
                                    {"changes", std::move(lines)},
                                    {"createdAt", CloudFieldValue::serverTimestamp()},
                                    {"appStoreUrl", appStoreUrl.toStdString()},
                                    {"playStoreUrl", playStoreUrl.toStdString()}};
    co_await CloudBackend::instance().addDocument(QStringLiteral("changelog"), std::move(document));
}
