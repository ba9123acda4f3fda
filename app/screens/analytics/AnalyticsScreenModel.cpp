/*
 * Turns the usage statistics of the shared analytics service into ready-made texts and rows for
 * the analytics page. The model keeps no figures of its own: each getter reads the service anew,
 * and changed tells the page to call the getters again. That signal follows the service's own
 * changes and the end of each load started here. Usage maps are sorted first, then turned into
 * rows carrying a count, a share and a colour key.
 */
#include "screens/analytics/AnalyticsScreenModel.h"

#include "services/analytics/AnalyticsService.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace
{

using AnalyticsUsageEntry = std::pair<QString, qint64>;

// Most used first; equal counts by name, so the order is stable.
QList<AnalyticsUsageEntry> analyticsSortedUsage(const QHash<QString, qint64> &usage)
{
    QList<AnalyticsUsageEntry> entries;
    for (auto it = usage.cbegin(); it != usage.cend(); ++it)
        entries.append({it.key(), it.value()});
    // QHash iterates in no fixed order, so the name has to settle ties: a=3, b=5, c=3 comes out as
    // b, a, c each time, and rows do not swap places between updates.
    std::sort(entries.begin(), entries.end(), [](const AnalyticsUsageEntry &a, const AnalyticsUsageEntry &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return entries;
}

QString analyticsOneDecimal(double value)
{
    // QString::number ignores the user's locale, so the separator is a dot everywhere: 66.67
    // becomes "66.7".
    return QString::number(value, 'f', 1);
}

const QString kAnalyticsNone = QStringLiteral("—");

QCoro::Task<void> analyticsLoadThen(AnalyticsService *service, QPointer<AnalyticsScreenModel> model,
                                    std::function<void()> done)
{
    // The arguments live in the coroutine frame during the load. The callbacks capture the model's
    // bare this, so done may run only while the guarded pointer is still set.
    co_await service->load();
    if (model) done();
}

} // namespace

AnalyticsScreenModel::AnalyticsScreenModel(QObject *parent)
    : QObject(parent), m_service(AnalyticsService::instance()), m_self(this)
{
    // Connected before the first load, so a change the service reports during that load already
    // reaches the page.
    connect(&m_service, &AnalyticsService::changed, this, &AnalyticsScreenModel::_onUpdate);
    _load();
}

AnalyticsScreenModel::~AnalyticsScreenModel() = default;

void AnalyticsScreenModel::_load()
{
    analyticsLoadThen(&m_service, m_self, [this] {
        // Only this first load lowers the flag, and nothing raises it again: a later refresh()
        // keeps the figures on screen instead of going back to the loading state.
        m_loading = false;
        Q_EMIT changed();
    });
}

void AnalyticsScreenModel::refresh()
{
    analyticsLoadThen(&m_service, m_self, [this] { Q_EMIT changed(); });
}

void AnalyticsScreenModel::_onUpdate()
{
    Q_EMIT changed();
}

QString AnalyticsScreenModel::_formatNumber(qint64 n)
{
    // The largest unit is tested first, since a million also passes the thousand test. 999 stays
    // "999", 1500 gives "1.5K" and 2340000 gives "2.3M".
    if (n >= 1000000) return analyticsOneDecimal(double(n) / 1000000.0) + QLatin1Char('M');
    if (n >= 1000) return analyticsOneDecimal(double(n) / 1000.0) + QLatin1Char('K');
    return QString::number(n);
}

QString AnalyticsScreenModel::_shortenModelName(const QString &id)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    // Keeps what follows the last slash, so "a/b/c" becomes "c"; an id without a slash is returned
    // unchanged.
    return parts.size() > 1 ? parts.last() : id;
}

QString AnalyticsScreenModel::countWithShare(qint64 count, qint64 total)
{
    // A total below one would divide by zero, so the share is then a plain "0". One of three gives
    // "1  (33.3%)", while three of zero gives "3  (0%)".
    const QString share = total < 1 ? QStringLiteral("0") : analyticsOneDecimal(double(count) / double(total) * 100.0);
    return QString::number(count) + QStringLiteral("  (") + share + QStringLiteral("%)");
}

QString AnalyticsScreenModel::messagesText() const
{
    return _formatNumber(m_service.totalMessages());
}

QString AnalyticsScreenModel::conversationsText() const
{
    return _formatNumber(m_service.totalConversations());
}

QString AnalyticsScreenModel::totalTokensText() const
{
    return _formatNumber(m_service.totalTokens());
}

QString AnalyticsScreenModel::avgResponseText() const
{
    const double average = m_service.avgResponseTime();
    // The average is divided by 1000 to show seconds: 2340 gives "2.3s". Zero means there is
    // nothing to average and shows the dash.
    return average > 0 ? analyticsOneDecimal(average / 1000.0) + QLatin1Char('s') : kAnalyticsNone;
}

QString AnalyticsScreenModel::tokensPerChatText() const
{
    const qint64 chats = m_service.totalConversations();
    // Whole-number division drops the remainder before formatting: 10000 tokens over 3 chats is
    // 3333, shown as "3.3K". The zero test must come first.
    return chats == 0 ? kAnalyticsNone : _formatNumber(m_service.totalTokens() / chats);
}

QString AnalyticsScreenModel::msgsPerChatText() const
{
    const qint64 chats = m_service.totalConversations();
    // Divided as doubles, unlike the token averages, because the fraction matters for such small
    // values: 7 messages in 2 chats give "3.5".
    return chats == 0 ? kAnalyticsNone : analyticsOneDecimal(double(m_service.totalMessages()) / double(chats));
}

QString AnalyticsScreenModel::tokensPerMsgText() const
{
    const qint64 messages = m_service.totalMessages();
    return messages == 0 ? kAnalyticsNone : _formatNumber(m_service.totalTokens() / messages);
}

QString AnalyticsScreenModel::_topModelName() const
{
    const QList<AnalyticsUsageEntry> entries = analyticsSortedUsage(m_service.modelUsage());
    // Uses the same sorting as modelRows(), so the name shown here is that of the first row, ties
    // included.
    return entries.isEmpty() ? kAnalyticsNone : _shortenModelName(entries.first().first);
}

QVariantList AnalyticsScreenModel::modelRows() const
{
    static const char *const palette[] = {"primary", "tertiary", "orange", "green", "purple", "teal", "pink", "indigo"};
    const QList<AnalyticsUsageEntry> entries = analyticsSortedUsage(m_service.modelUsage());
    // The sum of the model counts is the base for the bar lengths, while the percentage in the
    // text is taken from all messages. With counts 6 and 2 and 16 messages, the first row reads "6
    // (37.5%)" but has the fraction 0.75.
    qint64 sum = 0;
    for (const auto &entry : entries)
        sum += entry.second;
    const qint64 messages = m_service.totalMessages();
    QVariantList rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[id, count] = entries[i];
        rows.append(QVariantMap{{QStringLiteral("name"), _shortenModelName(id)},
                                {QStringLiteral("count"), count},
                                {QStringLiteral("countText"), countWithShare(count, messages)},
                                {QStringLiteral("fraction"), sum > 0 ? double(count) / double(sum) : 0.0},
                                {QStringLiteral("colorKey"), QString::fromLatin1(palette[i % 8])}});
    }
    return rows;
}

QString AnalyticsScreenModel::toolColorKey(const QString &tool)
{
    static const QHash<QString, QString> colours{
        {QStringLiteral("web_search"), QStringLiteral("blue")},
        {QStringLiteral("read_url"), QStringLiteral("teal")},
        {QStringLiteral("get_current_time"), QStringLiteral("orange")},
        {QStringLiteral("save_memory"), QStringLiteral("purple")},
        {QStringLiteral("update_memory"), QStringLiteral("indigo")},
        {QStringLiteral("delete_memory"), QStringLiteral("red")},
    };
    // Colours are tied to the tool's name, so they stay put when the ranking changes; a tool not
    // listed gets "primary".
    return colours.value(tool, QStringLiteral("primary"));
}

QString AnalyticsScreenModel::toolIcon(const QString &tool)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("web_search"), QStringLiteral("search")},
        {QStringLiteral("read_url"), QStringLiteral("language")},
        {QStringLiteral("get_current_time"), QStringLiteral("schedule")},
        {QStringLiteral("save_memory"), QStringLiteral("bookmark_add")},
        {QStringLiteral("update_memory"), QStringLiteral("bookmark")},
        {QStringLiteral("delete_memory"), QStringLiteral("bookmark_remove")},
    };
    // A tool without an entry gets the "build" icon. A new tool needs an entry here and in
    // toolColorKey() to stand out from the default.
    return icons.value(tool, QStringLiteral("build"));
}

QVariantList AnalyticsScreenModel::toolRows() const
{
    const QList<AnalyticsUsageEntry> entries = analyticsSortedUsage(m_service.toolUsage());
    // Here one sum serves both the text and the bar, so they agree: counts 3 and 1 give "3
    // (75.0%)" with the fraction 0.75.
    qint64 total = 0;
    for (const auto &entry : entries)
        total += entry.second;
    QVariantList rows;
    for (const auto &[name, count] : entries) {
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("count"), count},
                                {QStringLiteral("countText"), countWithShare(count, total)},
                                {QStringLiteral("fraction"), total > 0 ? double(count) / double(total) : 0.0},
                                {QStringLiteral("colorKey"), toolColorKey(name)},
                                {QStringLiteral("icon"), toolIcon(name)}});
    }
    return rows;
}
