/*
 * Shapes personas, chats and folders into variant maps, and reads and writes the counters, the
 * briefing and the prompts through store(). The payload builders depend on nothing but the list
 * they are given; the update coroutines run them and discard the maps. The coroutines here contain
 * no co_await, so each body runs to its end without giving way to other work on the event loop.
 * Store and clock sit behind two process-wide overrides, so an override must be in place before
 * the call it should affect.
 */
#include "services/widgets/WidgetDataService.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/SystemPrompt.h"
#include "services/storage/Preferences.h"

#include <algorithm>

namespace
{

// Gives a reference to the static pointer itself, so that setStoreForTesting can assign through
// it.
Preferences *&widgetStoreOverride()
{
    static Preferences *store = nullptr;
    return store;
}

std::function<QDateTime()> &widgetClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

// The pointer is not owned: the store must stay alive until another one, or null, is set here.
void WidgetDataService::setStoreForTesting(Preferences *store)
{
    widgetStoreOverride() = store;
}

void WidgetDataService::setClockForTesting(std::function<QDateTime()> clock)
{
    widgetClock() = std::move(clock);
}

Preferences &WidgetDataService::store()
{
    return widgetStoreOverride() ? *widgetStoreOverride() : Preferences::instance();
}

QDateTime WidgetDataService::now()
{
    // An empty std::function tests as false; calling one would throw, so the system clock takes
    // over first.
    return widgetClock() ? widgetClock()() : QDateTime::currentDateTime();
}

QList<QVariantMap> WidgetDataService::personaEntries(const QList<SystemPrompt> &prompts)
{
    QList<QVariantMap> entries;
    for (const SystemPrompt &p : prompts) {
        if (!p.isPersona()) continue;
        // Tested after the persona filter, so other prompts use up no place: ten prompts with
        // seven personas among them give six entries.
        if (entries.size() == 6) break;
        // A missing avatar or color becomes an invalid QVariant, so the keys are present in every
        // entry. The mask keeps the low 32 bits, so a sign-extended color still gives at most
        // eight hex digits; there is no zero padding, and 0x00ff0000 becomes "ff0000".
        entries.append(
            QVariantMap{{QStringLiteral("id"), p.id},
                        {QStringLiteral("name"), p.name},
                        {QStringLiteral("avatarPath"), p.avatarPath ? QVariant(*p.avatarPath) : QVariant()},
                        {QStringLiteral("color"),
                         p.color ? QVariant(QString::number(quint64(*p.color) & 0xffffffffULL, 16)) : QVariant()}});
    }
    return entries;
}

QList<QVariantMap> WidgetDataService::recentConversationEntries(const QList<ChatConversation> &conversations)
{
    QList<QVariantMap> entries;
    for (const ChatConversation &c : conversations) {
        if (c.isGroupChat()) continue;
        // Nothing is sorted here: "recent" rests on the caller passing the newest conversations
        // first.
        if (entries.size() == 3) break;
        entries.append(QVariantMap{{QStringLiteral("id"), c.id},
                                   {QStringLiteral("title"), c.title},
                                   {QStringLiteral("updatedAt"), c.updatedAt.millisecondsSinceEpoch()}});
    }
    return entries;
}

QList<QVariantMap> WidgetDataService::topFolderEntries(const QList<ChatFolder> &folders)
{
    QList<ChatFolder> ordered = folders;
    // The stable sort keeps the given order among equally full folders: sizes 2, 5, 2 come out as
    // 5, then the first 2, then the second.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ChatFolder &a, const ChatFolder &b) {
        return a.conversationIds.size() > b.conversationIds.size();
    });
    QList<QVariantMap> entries;
    for (const ChatFolder &folder : std::as_const(ordered)) {
        if (folder.conversationIds.isEmpty() || entries.size() == 4) continue;
        entries.append(QVariantMap{{QStringLiteral("id"), folder.id},
                                   {QStringLiteral("name"), folder.name},
                                   {QStringLiteral("count"), int(folder.conversationIds.size())},
                                   {QStringLiteral("color"), folder.color ? QVariant(*folder.color) : QVariant()}});
    }
    return entries;
}

// No home-screen extension on the desktop: nothing leaves the application.
QCoro::Task<void> WidgetDataService::updatePersonas(QList<SystemPrompt> prompts)
{
    (void)personaEntries(prompts);
    co_return;
}

QCoro::Task<void> WidgetDataService::updateRecentConversations(QList<ChatConversation> conversations)
{
    (void)recentConversationEntries(conversations);
    co_return;
}

QCoro::Task<void> WidgetDataService::updateTopFolders(QList<ChatFolder> folders)
{
    (void)topFolderEntries(folders);
    co_return;
}

QCoro::Task<void> WidgetDataService::updateStats(qint64 promptTokens, qint64 completionTokens)
{
    // Each counter is read and written back in one step on the event loop, so
    // overlapping calls follow one another and no increment is lost.
    Preferences &prefs = store();
    // A counter not stored yet counts as 0, so a first call with 120 and 45 tokens leaves 1, 120
    // and 45.
    prefs.setInt(kTotalMessages, prefs.getInt(kTotalMessages).value_or(0) + 1);
    prefs.setInt(kTokensIn, prefs.getInt(kTokensIn).value_or(0) + promptTokens);
    prefs.setInt(kTokensOut, prefs.getInt(kTokensOut).value_or(0) + completionTokens);
    co_return;
}

// The body comes before the headline here, the reverse of the field order in NewsContent; both are
// strings, so the compiler does not catch a swap.
QCoro::Task<void> WidgetDataService::saveNewsContent(QString body, QString headline)
{
    Preferences &prefs = store();
    prefs.setString(kNewsTitle, headline);
    prefs.setString(kNewsContent, body);
    prefs.setInt(kNewsGeneratedAt, now().toMSecsSinceEpoch());
    co_return;
}

std::optional<WidgetDataService::NewsContent> WidgetDataService::newsContent()
{
    const Preferences &prefs = store();
    const std::optional<QString> title = prefs.getString(kNewsTitle);
    const std::optional<QString> body = prefs.getString(kNewsContent);
    // One of the two texts is enough for a briefing; the other is then given as an empty string,
    // and a missing time stays empty.
    if (!title && !body) return std::nullopt;
    NewsContent out{title.value_or(QString()), body.value_or(QString()), std::nullopt};
    if (const std::optional<qint64> ms = prefs.getInt(kNewsGeneratedAt))
        out.generatedAt = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
    return out;
}

QCoro::Task<std::optional<WidgetDataService::NewsContent>> WidgetDataService::getNewsContent()
{
    co_return newsContent();
}

std::optional<QString> WidgetDataService::newsPrompt()
{
    return store().getString(kNewsPrompt);
}

QCoro::Task<std::optional<QString>> WidgetDataService::getNewsPrompt()
{
    co_return newsPrompt();
}

QCoro::Task<void> WidgetDataService::saveNewsPrompt(QString prompt)
{
    // A prompt of nothing but white space is stored as an empty string. The automated prompt below
    // is stored untrimmed.
    store().setString(kNewsPrompt, prompt.trimmed());
    co_return;
}

QCoro::Task<std::optional<QString>> WidgetDataService::getAutomatedPrompt()
{
    co_return store().getString(kAutomatedPrompt);
}

QCoro::Task<void> WidgetDataService::saveAutomatedPrompt(QString prompt)
{
    store().setString(kAutomatedPrompt, prompt);
    co_return;
}
