#pragma once

#include "utils/ReviewPromptPolicy.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Preferences;

// Counts successful chats, keeps the review-prompt history in the preferences
// and asks the platform's in-app review when the policy says now. This
// platform has no in-app review: a due prompt is not recorded and the store
// page opens in the browser instead.
class ReviewService
{
public:
    // The platform's in-app review; tests pass their own.
    struct Platform {
        std::function<bool()> isAvailable;
        std::function<void()> requestReview;
        std::function<bool(QUrl)> openStoreListing;
    };
    static Platform defaultPlatform();
    // The application's store page: a setting of the build.
    static QUrl storeListingUrl();

    explicit ReviewService(Preferences &preferences, Platform platform = defaultPlatform());
    // The store the chat engine and the chat screen keep the counters in: the
    // app's preferences, or the one a test gives (nullptr: the app's again).
    static Preferences &counterStore();
    static void setCounterStoreForTesting(Preferences *preferences);

    void recordSuccessfulChat();
    static void noteChatError(const QDateTime &at = QDateTime::currentDateTime());
    static void clearChatErrorForTesting();
    int getSuccessfulChatCount() const;
    // True when the platform's review prompt was requested.
    bool maybeRequestReview(bool replyClean, bool voiceActive, const QDateTime &now = QDateTime::currentDateTime());
    // The last decision's reason, none when it prompted (for callers and tests).
    std::optional<ReviewSkipReason> lastSkipReason() const { return m_lastSkip; }
    bool openStoreListing();

    static inline const QString kSuccessfulChatCount = QStringLiteral("successful_chat_count");
    static inline const QString kPromptCount = QStringLiteral("review_prompt_count");
    static inline const QString kLastPromptDate = QStringLiteral("last_review_prompt_date");
    static inline const QString kPromptChatCount = QStringLiteral("review_prompt_chat_count");
    static inline const QString kLastPromptVersion = QStringLiteral("last_review_prompt_version");

private:
    static QString currentAppVersion();

    Preferences &m_preferences;
    Platform m_platform;
    std::optional<ReviewSkipReason> m_lastSkip;
};
