#include "services/homesync/HomeSyncService.h"

#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/NextSignal.h"
#include "utils/Timestamp.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcHomeSync, "parvel.homesync")

using OrderedJson = nlohmann::ordered_json;

namespace
{

const QString kDeletedFoldersKey = QStringLiteral("home_sync_deleted_folders");

} // namespace

HomeSyncService &HomeSyncService::instance()
{
    static HomeSyncService service(Preferences::instance());
    return service;
}

HomeSyncService::HomeSyncService(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kScheduleDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_exchange) m_exchange();
    });
}

void HomeSyncService::schedule()
{
    m_timer.start();
}

QCoro::Task<void> HomeSyncService::rememberDeletedFolder(QString folderId)
{
    OrderedJson markers = OrderedJson::array();
    if (const std::optional<QString> stored = m_prefs.getString(kDeletedFoldersKey)) {
        OrderedJson parsed = JsonInput::parse<OrderedJson>(stored->toStdString(), false);
        if (parsed.is_array()) markers = std::move(parsed);
    }
    OrderedJson kept = OrderedJson::array();
    for (const OrderedJson &marker : markers) {
        if (marker.is_object() && marker.value("id", OrderedJson()) != folderId.toStdString()) kept.push_back(marker);
    }
    kept.push_back({{"id", folderId.toStdString()}, {"deletedAt", Timestamp::now().toIso8601().toStdString()}});
    if (kept.size() > std::size_t(kMaxFolderTombstones)) {
        auto time = [](const OrderedJson &marker) {
            const std::optional<Timestamp> t =
                Timestamp::fromIso8601(QString::fromStdString(marker.value("deletedAt", std::string())));
            return t ? t->microsecondsSinceEpoch() : 0;
        };
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const OrderedJson &a, const OrderedJson &b) { return time(a) > time(b); });
        kept.erase(kept.begin() + kMaxFolderTombstones, kept.end());
    }
    try {
        m_prefs.setString(kDeletedFoldersKey, QString::fromStdString(kept.dump()));
    } catch (const std::exception &error) {
        qCWarning(lcHomeSync) << "Cannot store the folder deletion marker:" << error.what();
    }
    schedule();
    co_return;
}

namespace
{

QString homeSyncErrorJson(const QString &text)
{
    return QString::fromStdString(
        OrderedJson{{"error", text.toStdString()}}.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

} // namespace

QCoro::Task<HomeSyncHostAnswer> HomeSyncService::handleHostHttp(std::optional<QString> body, QString method)
{
    const QString verb = method.toUpper();
    if (verb != QLatin1String("GET") && verb != QLatin1String("HEAD") && verb != QLatin1String("POST") &&
        verb != QLatin1String("PUT"))
        co_return HomeSyncHostAnswer{homeSyncErrorJson(QStringLiteral("Method not allowed")), 405};
    // One at a time, in the order the requests came.
    const quint64 ticket = m_hostTickets++;
    while (ticket != m_hostServing)
        co_await NextSignal(this, &HomeSyncService::hostRequestDone);
    HomeSyncHostAnswer answer;
    QString failure;
    try {
        if (!m_hostExchange) throw std::runtime_error("Home sync is not available on this computer yet.");
        const bool merge = verb == QLatin1String("POST") || verb == QLatin1String("PUT");
        const HostSnapshotExchange exchange = m_hostExchange;
        std::optional<QString> peer;
        if (merge) peer = body.value_or(QString());
        const QString snapshot = co_await exchange(peer);
        const OrderedJson parsed = JsonInput::parse<OrderedJson>(snapshot.toStdString(), false);
        if (!parsed.is_object()) throw std::runtime_error("The sync snapshot is not a JSON object.");
        answer = HomeSyncHostAnswer{snapshot, 200};
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Sync failed.");
    }
    if (!failure.isEmpty()) answer = HomeSyncHostAnswer{homeSyncErrorJson(failure), 500};
    ++m_hostServing;
    Q_EMIT hostRequestDone();
    co_return answer;
}
