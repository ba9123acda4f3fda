#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Preferences;

// The answer of the home host's sync route: a JSON object's text and a status.
struct HomeSyncHostAnswer {
    QString json;
    int status = 200;
};

// Keeps chats, folders and personas equal with a paired home host. For now it
// holds what the local stores need: the deletion markers of folders and the
// debounced scheduling of a sync exchange.
class HomeSyncService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kScheduleDelayMs = 3000;
    static constexpr int kMaxFolderTombstones = 400;

    static HomeSyncService &instance();
    explicit HomeSyncService(Preferences &prefs, QObject *parent = nullptr);

    // Starts (or restarts) the 3-second timer of one sync exchange; repeated calls
    // within the delay give one exchange. Returns at once.
    void schedule();
    bool isScheduled() const { return m_timer.isActive(); }
    // Drops a scheduled exchange (a reply is being generated).
    void cancelPendingSchedule() { m_timer.stop(); }
    // The exchange the timer runs (set by the sync client when one is paired).
    void setExchange(std::function<void()> exchange) { m_exchange = std::move(exchange); }

    // Records that the folder was deleted here ("home_sync_deleted_folders", at
    // most the 400 newest markers) and schedules a sync.
    QCoro::Task<void> rememberDeletedFolder(QString folderId);

    // The home host's sync route: requests are handled one at a time in arrival
    // order. GET and HEAD answer this computer's snapshot, POST and PUT merge the
    // phone's snapshot from the body and answer the merged one; other methods get
    // 405, any failure 500 {"error": text}. Never throws.
    QCoro::Task<HomeSyncHostAnswer> handleHostHttp(std::optional<QString> body, QString method);

    // What the route does with the snapshots: given the phone's snapshot (a
    // merge) or none (a read), the JSON text of the snapshot to answer.
    // Installed by the sync engine; without one the route answers 500.
    using HostSnapshotExchange = std::function<QCoro::Task<QString>(std::optional<QString> peerSnapshot)>;
    void setHostSnapshotExchange(HostSnapshotExchange exchange) { m_hostExchange = std::move(exchange); }

Q_SIGNALS:
    void hostRequestDone();

private:
    Preferences &m_prefs;
    HostSnapshotExchange m_hostExchange;
    quint64 m_hostTickets = 0;
    quint64 m_hostServing = 0;
    QTimer m_timer;
    std::function<void()> m_exchange;
};
