#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

class Preferences;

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

private:
    Preferences &m_prefs;
    QTimer m_timer;
    std::function<void()> m_exchange;
};
