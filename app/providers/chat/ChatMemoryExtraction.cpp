// Learning after a turn: whether the finished reply's chat is extracted from,
// and the background request through the chat's own one-shot route.
#include "providers/chat/ChatMemory.h"

#include "models/GroupChatParticipant.h"
#include "providers/chat/ChatBackgroundJobs.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/OpenChat.h"

#include "models/ChatTitle.h"
#include "models/ProviderKind.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/reply/OneShotRoute.h"
#include "services/memory/MemoryExtraction.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/ollama/OllamaService.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace
{

// Turns a finished turn into stored memories in two stages. maybeExtractMemories runs without
// suspending: it filters out chats not to learn from, fixes the transcript, prompts and scope, and
// queues a job. runMemoryExtraction later sends one request, parses the answer into facts, stores
// them and lists the resulting events under a reply id chosen at queue time, so the user may have
// opened another chat by then. m_extractedThrough holds, per chat, the last message already
// offered.
constexpr int kOnDeviceEveryNthUserMessage = 4;

} // namespace

// Empties the pending list alone. Left there, the events would be attached by the next
// flushToolMemoryEvents call to whichever reply it picks.
void ChatMemory::dropToolMemoryEvents()
{
    if (m_open.pendingToolMemoryEvents().isEmpty()) return;
    // Listed under no later reply: that reply did not make them.
    qInfo().noquote() << QStringLiteral("🧠 %1 memory event(s) of a failed reply dropped (the memories stay)")
                             .arg(m_open.pendingToolMemoryEvents().size());
    m_open.pendingToolMemoryEvents().clear();
}

// Each return before the insert into m_extractedThrough leaves the marker where it was, so
// messages passed over now still count as new at the next extraction that gets through.
void ChatMemory::maybeExtractMemories(const AppSettings &settings, const QString &conversationId)
{
    if (!MemoryService::instance().isEnabled()) return;
    // The decision reads the chat as it is open now; a reply that finished in
    // the background for another chat is not looked at.
    if (!m_open.conversation() || m_open.conversation()->id != conversationId) return;
    const QString &kind = settings.activeProviderKind;
    const std::optional<QString> route = MemoryExtraction::routeName(kind);
    if (!route) return;
    // A reference into the open chat's list, which is fine as long as this method does not
    // suspend; the queued job gets copies instead.
    const QList<ChatMessage> &messages = m_open.messages();
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
        if (!PersonaMemoryService::instance().onDeviceExtractionEnabled()) return;
        const qsizetype userMessages = std::count_if(
            messages.cbegin(), messages.cend(), [](const ChatMessage &m) { return m.role == QLatin1String("user"); });
        // With 4, 8 or 12 user messages the extraction goes on; with 5 it returns. Zero needs its
        // own test, because 0 % 4 is also 0.
        if (userMessages == 0 || userMessages % kOnDeviceEveryNthUserMessage != 0) return;
    }
    // Also guarantees that the calls to last() below have a message to return.
    if (messages.size() < 2) return;
    if (!chatMemoryEnabled()) return;
    // The last message is the fallback when the loop finds no user message.
    const ChatMessage *lastUser = &messages.last();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].role == QLatin1String("user")) {
            lastUser = &messages[i];
            break;
        }
    }
    // A trivial last turn postpones the whole batch, including earlier messages that have not been
    // offered yet.
    if (ChatTitle::isTrivialSeed(lastUser->content)) {
        qInfo().noquote() << "🧠 Memory extraction skipped (trivial user turn)";
        return;
    }
    const bool group = m_open.isGroupChat();
    if (group) {
        // A group chat learns only when one of its personas shares memories; a
        // participant without a persona speaks for the selected one.
        QList<GroupChatParticipant> cast;
        try {
            cast = m_group.participants();
        } catch (const std::exception &) {
            return; // a list that cannot be read tells no persona's wish
        }
        const bool anyShares = std::any_of(cast.cbegin(), cast.cend(), [&](const GroupChatParticipant &p) {
            return personaAllowsMemoryShare(settings, p.personaId);
        });
        // One sharing persona is enough: a cast of one that shares and one that does not still
        // learns. An empty cast is let through as well.
        if (!cast.isEmpty() && !anyShares) {
            qInfo().noquote() << "🧠 Memory extraction skipped (no persona of the group shares memories)";
            return;
        }
    } else if (!personaAllowsMemoryShare(settings)) {
        return;
    }

    // For a group, the absent id and global scope keep what is learned from being filed under the
    // persona that happens to be selected.
    const std::optional<QString> personaId = group ? std::nullopt : settings.selectedSystemPromptId;
    const MemoryScope scope = group ? MemoryScope::global : memoryWriteScopeFor(settings);
    const std::optional<SystemPrompt> persona = group ? std::nullopt : memoryPersona(settings);
    const bool lore = scope == MemoryScope::lore;

    // Stays -1 when the chat has no marker, and also when the marked message is no longer in the
    // list, so nothing counts as processed then. With messages a, b, c, d and the marker at b, it
    // becomes 1.
    qsizetype processedThrough = -1;
    if (const auto through = m_extractedThrough.constFind(conversationId); through != m_extractedThrough.cend()) {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].id == *through) {
                processedThrough = i;
                break;
            }
        }
    }
    const QString speaker = persona && !persona->name.isEmpty() ? persona->name : QStringLiteral("Assistant");
    const MemoryExtraction::Transcript transcript =
        MemoryExtraction::transcriptFor(messages, processedThrough, lore, speaker);
    // Without new messages the model is not asked and the marker does not move.
    if (transcript.fresh.isEmpty()) return;
    // Set before the model is asked: the same messages are never offered as new again.
    m_extractedThrough.insert(conversationId, messages.last().id);

    const QString text = transcript.text();
    const QList<MemoryItem> existing = MemoryService::instance().itemsForDedupPrompt(scope, personaId, text);
    const QStringList system = MemoryExtraction::systemMessages(
        scope, persona ? std::optional<QString>(persona->name) : std::nullopt, existing);
    // Picks the newest assistant message whose id is not temporary: for a1, u2, temp_3 that is a1.
    // If there is none, the last message's id stays. flushToolMemoryEvents chooses by the same
    // rule, so both kinds of event land under the same reply.
    QString replyId = messages.last().id;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].role == QLatin1String("assistant") && !messages[i].id.startsWith(QLatin1String("temp_"))) {
            replyId = messages[i].id;
            break;
        }
    }
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // The job may run after this object is gone, so the token is checked before the member call.
    // Everything else it needs is captured by value.
    m_jobs.enqueue([this, alive, system, text, settings, replyId, personaId, scope]() -> QCoro::Task<> {
        if (alive.expired()) co_return;
        co_await runMemoryExtraction(system, text, settings, replyId, personaId, scope);
    });
}

// The parameters are taken by value so that they live in the coroutine's own frame across the
// awaits. An exception from the request, the parsing or the storing is logged here and does not
// reach the job queue.
QCoro::Task<> ChatMemory::runMemoryExtraction(QStringList systemMessages, QString transcript, AppSettings settings,
                                              QString messageId, std::optional<QString> personaId, MemoryScope scope)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(settings.activeProviderKind);
    const std::optional<QString> route = MemoryExtraction::routeName(settings.activeProviderKind);
    // The empty check also protects takeFirst() further down, which needs at least one entry.
    if (!route || systemMessages.isEmpty()) co_return;
    qInfo().noquote() << QStringLiteral("🧠 [Memory Extraction] Starting background extraction via %1 (scope: %2)")
                             .arg(*route, memoryScopeName(scope));

    // A copy is narrowed to one plain text answer, with tools, web search, image generation and
    // structured output off; the settings passed in keep their values.
    AppSettings request = settings;
    request.temperature = 0.2;
    request.maxTokens = 1024;
    request.useV1Api = !ProviderKinds::isCloudProviderKind(kind);
    request.enableToolUse = false;
    request.enableWebSearch = false;
    request.imageGenEnabled = false;
    request.useStructuredOutput = false;
    request.responseFormat.reset();

    OneShotRoute::Job job;
    job.cloud = m_effective.resolveCloudProvider(request);
    job.settings = request;
    // takeFirst() shortens the list, so it must come before the next line: three messages become
    // one main text and two more. The other way round, the first would be sent twice.
    job.systemText = systemMessages.takeFirst();
    job.moreSystemTexts = systemMessages;
    job.userText = transcript;
    job.lmStudioNativeStream = ProviderKinds::usesLmStudioHttp(kind);
    const QPointer<ChatBackgroundJobs> jobs(&m_jobs);
    // May be called while the request runs, when this object or the job queue no longer exists.
    // The order matters: the pointer is tested before stopping() is called on it.
    job.cancelled = [alive, jobs] { return alive.expired() || !jobs || jobs->stopping(); };
    job.at = m_clock.now();

    QList<MemoryEvent> events;
    try {
        const OneShotReply reply = co_await OneShotRoute::run(std::move(job), m_ollama());
        // A reply cut short by the quit is no answer: nothing of it is stored.
        if (alive.expired() || m_jobs.stopping()) co_return;
        const QList<MemoryExtraction::Fact> facts = MemoryExtraction::parseAnswer(reply.content);
        if (facts.isEmpty()) co_return;
        // If this object goes away during the await, facts already stored stay stored; just the
        // listing of their events is skipped.
        events = co_await MemoryExtraction::storeFacts(facts, scope, personaId);
        if (alive.expired()) co_return;
    } catch (const std::exception &error) {
        // The server's or the answer's fault; ids and counts only reach the log.
        qWarning().noquote() << QStringLiteral("🧠 Memory extraction skipped: ") + QString::fromUtf8(error.what());
        // The marker set at queue time is not moved back, so a failed batch is not offered as new
        // again.
        co_return;
    }
    // Listeners are notified only when there is an event to show.
    if (events.isEmpty()) co_return;
    qInfo().noquote() << QStringLiteral("🧠 Auto-extracted %1 memory item(s) from conversation").arg(events.size());
    m_open.memoryEvents().insert(messageId, events);
    m_open.notifyListeners();
}
