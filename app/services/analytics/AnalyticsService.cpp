/*
 * Counts usage in memory and carries it to one summary document per user. Each record call changes
 * the totals and goes through counted(), which marks them dirty and asks _flush() to write. The
 * flush waits for the interval, an account and a finished load(), and write() then sends the
 * complete totals. load() merges the stored numbers into those already counted, so it has to
 * succeed once before anything is written.
 */
#include "services/analytics/AnalyticsService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/logging/DebugLogBuffer.h"

#include <QStringList>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <numeric>

using json = nlohmann::ordered_json;

namespace
{

// Not owned: a test must reset it before its service is destroyed.
AnalyticsService *g_analyticsOverride = nullptr;

QString analyticsCollection(const QString &uid)
{
    return QStringLiteral("users/") + uid + QStringLiteral("/analytics");
}

const QString kAnalyticsSummaryId = QStringLiteral("summary");

// A whole-number field of the summary; missing is 0, another type is a damaged document.
qint64 analyticsCount(const json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) throw std::runtime_error(std::string("field ") + key + " is not an integer");
    return it->get<qint64>();
}

// Missing or null gives an empty map and a null entry counts as 0, while any other wrong type
// throws, which makes load() give up the read.
QHash<QString, qint64> analyticsCounts(const json &data, const char *key)
{
    QHash<QString, qint64> counts;
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return counts;
    if (!it->is_object()) throw std::runtime_error(std::string("field ") + key + " is not a map");
    for (const auto &[name, value] : it->items()) {
        if (value.is_null()) {
            counts.insert(QString::fromStdString(name), 0);
            continue;
        }
        if (!value.is_number_integer())
            throw std::runtime_error(std::string("field ") + key + "." + name + " is not an integer");
        counts.insert(QString::fromStdString(name), value.get<qint64>());
    }
    return counts;
}

json analyticsCountsJson(const QHash<QString, qint64> &counts)
{
    // Names in order, so the document reads the same at every write.
    QStringList names = counts.keys();
    names.sort();
    json out = json::object();
    for (const QString &name : names)
        out[name.toStdString()] = counts.value(name);
    return out;
}

// Adds name by name; a name new to `into` starts at 0. {a: 5} plus {a: 2, b: 1} gives {a: 7, b:
// 1}.
void addAnalyticsCounts(QHash<QString, qint64> &into, const QHash<QString, qint64> &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        into[it.key()] += it.value();
}

} // namespace

// The timer is single-shot because _flush() starts it again whenever a change has to wait.
AnalyticsService::AnalyticsService(CloudBackend *cloud) : m_cloud(cloud)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { _flush(); });
}

AnalyticsService::~AnalyticsService() = default;

AnalyticsService *AnalyticsService::_internal()
{
    return new AnalyticsService(nullptr);
}

// Created at first use and never deleted, so it remains usable while other statics are torn down.
AnalyticsService &AnalyticsService::instance()
{
    if (g_analyticsOverride) return *g_analyticsOverride;
    static AnalyticsService *service = _internal();
    return *service;
}

void AnalyticsService::setInstanceForTests(AnalyticsService *service)
{
    g_analyticsOverride = service;
}

std::unique_ptr<AnalyticsService> AnalyticsService::createForTesting(CloudBackend *cloud)
{
    return std::unique_ptr<AnalyticsService>(new AnalyticsService(cloud));
}

// Looked up at each call, so a service built without a back-end uses whichever one is the
// process-wide one at that moment.
CloudBackend &AnalyticsService::cloud() const
{
    return m_cloud ? *m_cloud : CloudBackend::instance();
}

// An empty id counts as nobody, since it would produce the path "users//analytics".
std::optional<QString> AnalyticsService::writableUser() const
{
    if (!CloudBackend::ready()) return std::nullopt;
    std::optional<QString> uid = cloud().currentUserId();
    if (!uid || uid->isEmpty()) return std::nullopt;
    return uid;
}

// The 0.0 start value makes the sum a double. Times of 200 and 400 give 300, and no times give 0
// instead of a division by zero.
double AnalyticsService::avgResponseTime() const
{
    if (m_responseTimes.isEmpty()) return 0;
    return std::accumulate(m_responseTimes.cbegin(), m_responseTimes.cend(), 0.0) / double(m_responseTimes.size());
}

// The mark must come before _flush(), because write() clears it; set afterwards, it would claim
// unsaved changes that were just sent. The task is not awaited, so recording does not wait for the
// cloud.
void AnalyticsService::counted()
{
    m_dirty = true;
    Q_EMIT changed();
    _flush();
}

// Input and output tokens go into one total: 120 in and 380 out add 500. An empty model id is
// counted under "unknown".
void AnalyticsService::recordMessage(qint64 outputTokens, QString modelId, qint64 inputTokens,
                                     std::optional<double> responseTimeMs)
{
    m_totalTokens += inputTokens + outputTokens;
    m_totalMessages += 1;
    m_modelUsage[modelId.isEmpty() ? QStringLiteral("unknown") : modelId] += 1;
    if (responseTimeMs) {
        m_responseTimes.append(*responseTimeMs);
        // Keeps a sliding window: the 101st time pushes out the oldest, so the average follows
        // recent replies. These times are not part of the stored document.
        if (m_responseTimes.size() > kMaxResponseTimes) m_responseTimes.removeFirst();
    }
    counted();
}

void AnalyticsService::recordToolUse(QString toolName)
{
    m_toolUsage[toolName] += 1;
    counted();
}

void AnalyticsService::recordConversation()
{
    m_totalConversations += 1;
    counted();
}

// Reads the stored totals once per service. A failed read leaves m_loaded false, so a later call
// tries again; callers that waited for a running read get no result and have to ask loaded().
QCoro::Task<void> AnalyticsService::load()
{
    if (m_loading) {
        // One read at a time: a second one would add the stored totals twice.
        co_await qCoro(this, &AnalyticsService::loadEnded);
        co_return;
    }
    if (m_loaded) co_return;
    const std::optional<QString> uid = writableUser();
    if (!uid) co_return;
    m_loading = true;
    try {
        const std::optional<CloudDocument> doc =
            co_await cloud().getDocument(analyticsCollection(*uid), kAnalyticsSummaryId);
        if (doc) {
            // All fields are parsed into locals before a total is touched. A damaged field throws
            // here and leaves the counts of this run unchanged, with nothing added halfway.
            const qint64 tokens = analyticsCount(doc->data, "totalTokens");
            const qint64 conversations = analyticsCount(doc->data, "totalConversations");
            const qint64 messages = analyticsCount(doc->data, "totalMessages");
            QHash<QString, qint64> models = analyticsCounts(doc->data, "modelUsage");
            QHash<QString, qint64> tools = analyticsCounts(doc->data, "toolUsage");
            // What this run counted before the read (or during it) comes on top.
            m_totalTokens += tokens;
            m_totalConversations += conversations;
            m_totalMessages += messages;
            addAnalyticsCounts(models, m_modelUsage);
            addAnalyticsCounts(tools, m_toolUsage);
            m_modelUsage = std::move(models);
            m_toolUsage = std::move(tools);
        }
        // Also set when there is no document yet, otherwise a new user's first write would be held
        // back forever.
        m_loaded = true;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("⚠️ Failed to load analytics: ") + QString::fromUtf8(e.what()));
    }
    // Cleared before the signals, so a listener that calls load() again does not wait for a read
    // that has already ended.
    m_loading = false;
    if (m_loaded) {
        Q_EMIT changed();
        // Counts held back until the read now reach the document.
        if (m_dirty) _flush();
    }
    Q_EMIT loadEnded();
}

QCoro::Task<void> AnalyticsService::_flush()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_lastFlush && now - *m_lastFlush < m_flushInterval) {
        // Written when the interval is over, also when nothing else is counted.
        if (!m_flushTimer.isActive()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_flushInterval - (now - *m_lastFlush));
            // With a 30000 ms interval and a write 12000 ms ago the timer gets 18000. Less than a
            // millisecond left is cut to 0, which the minimum of 1 raises.
            m_flushTimer.start(int(std::max<qint64>(1, left.count())));
        }
        co_return;
    }
    const std::optional<QString> uid = writableUser();
    // Without an account the totals live in memory only; before the stored
    // totals are read a write would replace them, so the change waits for the read.
    if (!uid || !m_loaded) co_return;
    // Set before the write is awaited: a count made while it runs then finds the interval started
    // and schedules the timer instead of starting a second write. A failed write uses up the
    // interval too.
    m_lastFlush = now;
    m_flushTimer.stop();
    co_await write(*uid);
}

// Skips the interval but keeps the other conditions: without an account or a finished load nothing
// is written, and the totals stay dirty.
QCoro::Task<void> AnalyticsService::flushPending()
{
    if (!m_dirty) co_return;
    const std::optional<QString> uid = writableUser();
    if (!uid || !m_loaded) co_return;
    m_lastFlush = std::chrono::steady_clock::now();
    m_flushTimer.stop();
    co_await write(*uid);
}

// Takes a snapshot of the totals before the first suspension, so counts added during the write are
// not in it. The uid is passed by value because the coroutine still needs it after suspending.
QCoro::Task<void> AnalyticsService::write(QString uid)
{
    json data = json::object();
    data["totalTokens"] = m_totalTokens;
    data["totalConversations"] = m_totalConversations;
    data["totalMessages"] = m_totalMessages;
    data["modelUsage"] = analyticsCountsJson(m_modelUsage);
    data["toolUsage"] = analyticsCountsJson(m_toolUsage);
    data["lastUpdated"] = CloudFieldValue::serverTimestamp();
    // Cleared before the write: a count made while it runs marks the totals again.
    m_dirty = false;
    try {
        co_await cloud().setDocument(analyticsCollection(uid), kAnalyticsSummaryId, std::move(data), true);
    } catch (const std::exception &e) {
        // Marked again so that the next flush or flushPending() sends the totals. Nothing is lost
        // in between, as each write carries full totals and not differences.
        m_dirty = true;
        debugPrint(QStringLiteral("⚠️ Failed to flush analytics: ") + QString::fromUtf8(e.what()));
    }
}
