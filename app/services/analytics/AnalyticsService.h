#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CloudBackend;

// The signed-in user's usage totals: tokens, conversations, replies, replies per
// model, calls per tool and the recent response times. The totals are kept in
// memory and written to the user's summary document of the cloud back-end (the
// local stand-in keeps it on this machine), from which they are also restored.
//
// Writes are held to one per 30 seconds. A change held back that way is written
// when the 30 seconds are over, and whatever is still unwritten at quit is
// written then, so nothing counted shortly before quitting is lost. Counts made
// before the stored totals were read are added to them, never replaced by them,
// and nothing is written before that read succeeded (a write would otherwise
// replace the stored totals with the few counts of this run).
class AnalyticsService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxResponseTimes = 100;
    static constexpr std::chrono::milliseconds kFlushInterval{30000};

    // The process-wide service (a test may put its own in place).
    static AnalyticsService &instance();
    static AnalyticsService &_instance() { return instance(); }
    static void setInstanceForTests(AnalyticsService *service);
    // A service of its own over the given back-end (the process-wide one when null).
    static std::unique_ptr<AnalyticsService> createForTesting(CloudBackend *cloud = nullptr);
    ~AnalyticsService() override;

    void recordMessage(qint64 outputTokens, QString modelId, qint64 inputTokens,
                       std::optional<double> responseTimeMs = std::nullopt);
    void recordToolUse(QString toolName);
    void recordConversation();

    QCoro::Task<void> load();
    // Writes the totals unless a write happened less than 30 seconds ago (then a
    // timer writes them when that time is over).
    QCoro::Task<void> _flush();
    // Writes what is not written yet, whatever the time of the last write (at quit).
    QCoro::Task<void> flushPending();

    qint64 totalTokens() const { return m_totalTokens; }
    qint64 totalConversations() const { return m_totalConversations; }
    qint64 totalMessages() const { return m_totalMessages; }
    QHash<QString, qint64> modelUsage() const { return m_modelUsage; }
    QHash<QString, qint64> toolUsage() const { return m_toolUsage; }
    double avgResponseTime() const;
    const QList<double> &responseTimes() const { return m_responseTimes; }
    bool loaded() const { return m_loaded; }
    // Counted changes that no write has carried to the document yet.
    bool hasUnsavedChanges() const { return m_dirty; }
    bool flushScheduled() const { return m_flushTimer.isActive(); }

    void setFlushIntervalForTesting(std::chrono::milliseconds interval) { m_flushInterval = interval; }

Q_SIGNALS:
    void changed();
    // A read of the stored totals ended (with or without success).
    void loadEnded();

private:
    explicit AnalyticsService(CloudBackend *cloud);
    static AnalyticsService *_internal();

    CloudBackend &cloud() const;
    // The signed-in user when the back-end is ready, else none.
    std::optional<QString> writableUser() const;
    void counted();
    QCoro::Task<void> write(QString uid);

    CloudBackend *m_cloud = nullptr;
    qint64 m_totalTokens = 0;
    qint64 m_totalConversations = 0;
    qint64 m_totalMessages = 0;
    QHash<QString, qint64> m_modelUsage;
    QHash<QString, qint64> m_toolUsage;
    QList<double> m_responseTimes;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_dirty = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastFlush;
    std::chrono::milliseconds m_flushInterval = kFlushInterval;
    QTimer m_flushTimer;
};
