#pragma once

#include "services/icloud/ICloudRecordStore.h"
#include "services/storage/DatabaseService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
struct ChatConversation;

// Keeps conversations equal across the user's Apple devices through the iCloud
// record store ("convo_<id>" and "msgs_<id>" records). On this desktop build the
// store is absent: passes return at once and only the local bookkeeping of
// forgotten conversations is kept.
class ICloudSyncService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kDeletedIdsKey = "icloud_deleted_conversation_ids";
    static constexpr const char *kSignaturesKey = "icloud_uploaded_signatures";
    static constexpr const char *kMessageHashesKey = "icloud_downloaded_msg_hashes";
    static constexpr int kMaxDeletedIds = 2000;
    static constexpr int kSyncUpDelayMs = 3000;

    // The process's service: the unsupported store and the app's preferences.
    static ICloudSyncService &instance();
    // Tests of the composed app give the process's service a store that is
    // available; nothing else replaces it.
    void setStoreForTesting(std::unique_ptr<ICloudRecordStore> store) { m_store = std::move(store); }

    // The pending upload's timer: started, stopped and fired by the service.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void start(int milliseconds, std::function<void()> onTimeout) = 0;
        virtual void stop() = 0;
    };

    // A service of its own (tests): its store, preferences and timer.
    ICloudSyncService(std::unique_ptr<ICloudRecordStore> store, Preferences &preferences,
                      std::unique_ptr<Timer> timer = nullptr);
    ~ICloudSyncService() override;

    QCoro::Task<void> forgetConversation(QString conversationId);
    void scheduleSyncUp();
    void cancelPendingSyncUp();
    bool hasPendingSyncUp() const { return m_pendingSyncUp; }
    QCoro::Task<void> syncUp();
    QCoro::Task<bool> syncDown();

    // "<updated ms>|<title>|<folder or null>|<settings JSON>#<fingerprint or 0>".
    static QString uploadSignature(const ChatConversation &conversation, const std::optional<QString> &fingerprint);
    // "<UTF-16 length>:<FNV-1a of the UTF-16 units>".
    static QString messageRecordHash(const QString &value);
    static int _countFrom(const std::optional<QString> &fingerprint);

private:
    bool _isAvailable() const;
    QHash<QString, QString> _loadMap(const char *key) const;
    void _saveMap(const char *key, const QHash<QString, QString> &map);
    QStringList _deletedIds() const;
    QCoro::Task<void> _safeSave(QString name, QString value);
    QCoro::Task<void> _markUploaded(QStringList conversationIds);
    static void log(const QString &text);

    std::unique_ptr<ICloudRecordStore> m_store;
    Preferences &m_preferences;
    std::unique_ptr<Timer> m_timer;
    DatabaseService m_database;
    bool m_syncingUp = false;
    bool m_syncingDown = false;
    bool m_pendingSyncUp = false;
};
