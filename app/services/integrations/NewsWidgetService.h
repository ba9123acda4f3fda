#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class LMStudioService;

// The news briefing: five headlines on the user's topic, written by the
// active back-end (grounded in a web search when the search service is
// reachable) and stored for the widgets and the news screen.
class NewsWidgetService
{
public:
    static NewsWidgetService &instance();
    NewsWidgetService();
    ~NewsWidgetService();

    static constexpr qint64 kMaxTokens = 1800;
    static constexpr double kTemperature = 0.7;
    static constexpr int kSearchResults = 5;
    static constexpr int kHeadlineMax = 80;
    static constexpr int kBodyMax = 4000;
    static constexpr qint64 kMinAgeMs = 3LL * 60 * 60 * 1000;
    static constexpr int kSearchTimeoutMs = 30000;

    // Refreshes when a news prompt is saved and (unless forced) the briefing
    // is at least three hours old. True when a new briefing was stored; never throws.
    QCoro::Task<bool> refreshIfPossible(bool force = false);
    // Generates and stores a briefing; throws with a readable message. A
    // failure keeps the previous briefing.
    QCoro::Task<void> refreshNow(QString prompt);
    bool isRefreshing() const { return m_refreshing; }

    // Where the service gets what it does not own; tests give their own.
    struct Sources {
        std::function<QCoro::Task<AppSettings>()> loadSettings;
        // The cloud provider serving a kind, or none.
        std::function<std::optional<CloudApiProvider>(const QString &kind)> cloudProviderFor;
        // The search service's MCP endpoint; empty: none.
        std::function<QString()> searchEndpoint;
        std::function<QCoro::Task<std::optional<QString>>()> authToken;
        std::function<QDateTime()> now;
    };
    void setSources(Sources sources);
    // The application's sources.
    static Sources defaultSources();

    static QString systemPrompt(bool withSearch);
    static QString userText(const QString &prompt, const std::optional<QString> &searchContext);
    static std::pair<QString, QString> _splitHeadlineBody(const QString &reply);
    static QString _clip(const QString &text, int maximum);
    // The search service reached by the LM Studio server carries the
    // account's token: only over https or to this machine.
    static bool mayCarryIdToken(const QString &serverUrl);

    QCoro::Task<std::optional<QString>> _maybeFetchSearchContext(QString prompt);
    QCoro::Task<QString> _generateLmStudio(AppSettings settings, QString system, QString user);
    QCoro::Task<QString> _generateOnDevice(AppSettings settings, QString system, QString user);

private:
    QCoro::Task<QString> generate(AppSettings settings, QString system, QString user);

    std::unique_ptr<LMStudioService> m_client;
    Sources m_sources;
    bool m_refreshing = false;
};
