#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatFolder;
struct ChatConversation;
struct SystemPrompt;
class Preferences;

// What home-screen widgets show: personas, recent chats, folders, usage
// counters, the news briefing and the widget prompts. The desktop has no
// widget extension, so the payloads are built and dropped; the counters, the
// briefing and the prompts are kept in the preferences.
class WidgetDataService
{
public:
    static inline const QString kTotalMessages = QStringLiteral("stat_total_messages");
    static inline const QString kTokensIn = QStringLiteral("stat_total_tokens_in");
    static inline const QString kTokensOut = QStringLiteral("stat_total_tokens_out");
    static inline const QString kNewsPrompt = QStringLiteral("widget_news_prompt");
    static inline const QString kNewsTitle = QStringLiteral("widget_news_title");
    static inline const QString kNewsContent = QStringLiteral("widget_news_content");
    static inline const QString kNewsGeneratedAt = QStringLiteral("widget_news_generated_at");
    static inline const QString kAutomatedPrompt = QStringLiteral("widget_automated_prompt");

    // The stored briefing.
    struct NewsContent {
        QString title;
        QString body;
        std::optional<QDateTime> generatedAt;
    };

    // Payloads: the first 6 personas, the first 3 chats that are not group
    // chats, the 4 fullest non-empty folders.
    static QList<QVariantMap> personaEntries(const QList<SystemPrompt> &prompts);
    static QList<QVariantMap> recentConversationEntries(const QList<ChatConversation> &conversations);
    static QList<QVariantMap> topFolderEntries(const QList<ChatFolder> &folders);
    static QCoro::Task<void> updatePersonas(QList<SystemPrompt> prompts);
    static QCoro::Task<void> updateRecentConversations(QList<ChatConversation> conversations);
    static QCoro::Task<void> updateTopFolders(QList<ChatFolder> folders);

    // One completed reply: one more message and its token counts.
    static QCoro::Task<void> updateStats(qint64 promptTokens, qint64 completionTokens);

    static QCoro::Task<void> saveNewsContent(QString body, QString headline);
    static QCoro::Task<std::optional<NewsContent>> getNewsContent();
    static QCoro::Task<std::optional<QString>> getNewsPrompt();
    static QCoro::Task<void> saveNewsPrompt(QString prompt);
    static QCoro::Task<std::optional<QString>> getAutomatedPrompt();
    static QCoro::Task<void> saveAutomatedPrompt(QString prompt);

    // The same, synchronously (the store reads from memory).
    static std::optional<NewsContent> newsContent();
    static std::optional<QString> newsPrompt();

    // The store and clock the service uses; tests give their own (null: the app's).
    static void setStoreForTesting(Preferences *store);
    static void setClockForTesting(std::function<QDateTime()> clock);
    static Preferences &store();
    static QDateTime now();
};
