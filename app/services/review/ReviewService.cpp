/*
 * Keeps a stored count of successful chats and, when asked, hands that count, the prompt history
 * and the time of the last chat error to ReviewPromptPolicy, which returns a skip reason or
 * nothing. With no reason and an available platform, the review is requested first and the history
 * written after it. The error time lives in process memory shared by all instances, while counters
 * and history go through the Preferences given to the constructor.
 */
#include "services/review/ReviewService.h"

#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>

#include <exception>

namespace
{

// Returned by reference, so callers can assign or reset the one value of this process. It is not
// stored and starts empty on the next run.
std::optional<QDateTime> &lastChatErrorAt()
{
    static std::optional<QDateTime> at;
    return at;
}

Preferences *&counterStoreOverride()
{
    static Preferences *store = nullptr;
    return store;
}

} // namespace

ReviewService::Platform ReviewService::defaultPlatform()
{
    // The lambdas fill Platform by position (isAvailable, requestReview, openStoreListing), so
    // they must follow the order of its fields.
    return Platform{
        [] { return false; },
        [] {},
        [](QUrl url) { return QDesktopServices::openUrl(url); },
    };
}

QUrl ReviewService::storeListingUrl()
{
    return QUrl(QStringLiteral("https://parvel.app/download"));
}

Preferences &ReviewService::counterStore()
{
    // Looked up on every call; a service built earlier keeps the reference it was given.
    return counterStoreOverride() ? *counterStoreOverride() : Preferences::instance();
}

void ReviewService::setCounterStoreForTesting(Preferences *preferences)
{
    counterStoreOverride() = preferences;
}

// Holds a reference to the preferences without owning them, so they must outlive the service.
ReviewService::ReviewService(Preferences &preferences, Platform platform)
    : m_preferences(preferences), m_platform(std::move(platform))
{
}

void ReviewService::recordSuccessfulChat()
{
    try {
        // A missing counter reads as 0, so the first chat stores 1.
        const qint64 count = m_preferences.getInt(kSuccessfulChatCount).value_or(0) + 1;
        m_preferences.setInt(kSuccessfulChatCount, count);
        qInfo().noquote() << QStringLiteral("ReviewService: Successful chats: %1").arg(count);
    } catch (const std::exception &e) {
        // The reply is done either way; only the count is missed.
        qWarning().noquote() << QStringLiteral("ReviewService: Error recording chat: ") + QString::fromUtf8(e.what());
    }
}

void ReviewService::noteChatError(const QDateTime &at)
{
    lastChatErrorAt() = at;
}

void ReviewService::clearChatErrorForTesting()
{
    lastChatErrorAt().reset();
}

int ReviewService::getSuccessfulChatCount() const
{
    return int(m_preferences.getInt(kSuccessfulChatCount).value_or(0));
}

QString ReviewService::currentAppVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

bool ReviewService::maybeRequestReview(bool replyClean, bool voiceActive, const QDateTime &now)
{
    try {
        ReviewPromptPolicy::Inputs in;
        in.successfulChats = int(m_preferences.getInt(kSuccessfulChatCount).value_or(0));
        in.promptCount = int(m_preferences.getInt(kPromptCount).value_or(0));
        if (const auto stored = m_preferences.getString(kLastPromptDate)) {
            // The format must match the one written after a prompt below. A date that does not
            // parse is treated like no date at all.
            const QDateTime parsed = QDateTime::fromString(*stored, Qt::ISODateWithMs);
            if (parsed.isValid()) in.lastPromptAt = parsed;
        }
        in.version = currentAppVersion();
        in.now = now;
        if (const auto chats = m_preferences.getInt(kPromptChatCount)) in.chatCountAtLastPrompt = int(*chats);
        in.lastPromptVersion = m_preferences.getString(kLastPromptVersion);
        in.lastErrorAt = lastChatErrorAt();
        in.replyClean = replyClean;
        in.voiceActive = voiceActive;
        // Set before the platform is asked, so an empty m_lastSkip means that the policy agreed;
        // the call can still return false below.
        m_lastSkip = ReviewPromptPolicy::evaluate(in);
        if (m_lastSkip) {
            qInfo().noquote() << QStringLiteral("ReviewService: Skip (%1, chats=%2)")
                                     .arg(ReviewPromptPolicy::reasonName(*m_lastSkip))
                                     .arg(in.successfulChats);
            return false;
        }
        qInfo().noquote() << QStringLiteral("ReviewService: Requesting review (platform=linux)");
        if (!m_platform.isAvailable || !m_platform.isAvailable()) {
            qInfo().noquote() << QStringLiteral("ReviewService: In-app review not available");
            return false;
        }
        m_platform.requestReview();
        // Written only after requestReview() returns: if it throws, no prompt is counted. With a
        // stored count of 1, this prompt makes it 2.
        m_preferences.setString(kLastPromptVersion, in.version);
        m_preferences.setString(kLastPromptDate, now.toString(Qt::ISODateWithMs));
        m_preferences.setInt(kPromptCount, in.promptCount + 1);
        m_preferences.setInt(kPromptChatCount, in.successfulChats);
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("ReviewService: Error requesting review: ") +
                                    QString::fromUtf8(e.what());
        return false;
    }
}

bool ReviewService::openStoreListing()
{
    // An unset function counts as not opened; calling it would throw std::bad_function_call.
    const bool opened = m_platform.openStoreListing && m_platform.openStoreListing(storeListingUrl());
    if (!opened) qWarning().noquote() << QStringLiteral("ReviewService: Error opening store listing: not opened");
    return opened;
}
