// Chat titles: the provisional title cut from the user's first substantial
// message, the title the chat's model suggests afterwards, and renames.
#include "providers/chat/ChatTitles.h"

#include "providers/chat/ChatBackgroundJobs.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "models/ChatTitle.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/OneShotReply.h"
#include "utils/TextCut.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace
{

QString titleLogLine(const QString &text)
{
    return QStringLiteral("🏷️ ") + text;
}

} // namespace

std::optional<QString> ChatTitles::titleCandidateFromReasoning(const QString &reasoning)
{
    return ChatTitle::candidateFromReasoning(reasoning);
}

// The open chat comes before the list entry. The result is a copy, so callers can keep it across a
// co_await while the open chat changes.
std::optional<ChatConversation> ChatTitles::titleTarget(const QString &conversationId) const
{
    if (m_open.conversation() && m_open.conversation()->id == conversationId) return m_open.conversation();
    return m_list.byId(conversationId);
}

// Arguments are taken by value because the coroutine can suspend and outlive the caller's
// variables. An unknown chat or a text that yields an empty label ends it without an error.
QCoro::Task<> ChatTitles::updateConversationTitle(QString conversationId, QString text,
                                                  std::optional<QString> titleSource)
{
    const std::optional<ChatConversation> found = titleTarget(conversationId);
    if (!found) co_return;
    const QString label = ChatTitle::titleLabel(text);
    if (label.isEmpty()) co_return;
    ChatConversation updated = *found;
    updated.title = label;
    // The source is stored with the title, "user" when none is given. generateAiChatTitle() reads
    // it back and leaves a "user" title alone.
    updated.settings =
        JsonObject(ChatTitle::withSource(found->settings.json(), titleSource.value_or(QStringLiteral("user"))));
    updated.updatedAt = m_clock.now();
    try {
        // The store is written before the list and the open chat, so a failed write leaves both
        // with the old title and only sets the error.
        co_await m_open.storeUpdateConversation(updated);
    } catch (const std::exception &e) {
        m_open.setError(QStringLiteral("Failed to update conversation title: ") + QString::fromUtf8(e.what()));
        m_open.notifyListeners();
        co_return;
    }
    m_list.replace(updated);
    // Tested after the wait, since another chat may have been opened during the write.
    if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.conversation() = updated;
    m_open.notifyListeners();
}

// Works in two steps: a title cut from the user's text is saved at once, then a job is queued that
// asks the model for a better one.
QCoro::Task<> ChatTitles::autoTitleIfNeeded(QString conversationId, AppSettings settings, QString userText)
{
    const std::optional<ChatConversation> conversation = titleTarget(conversationId);
    if (!conversation) co_return;
    const nlohmann::ordered_json &chat = conversation->settings.json();
    // Compared as JSON instead of converted, so a missing or mistyped flag simply is not true.
    if (chat.value(std::string(ChatSettingsKeys::isTranscriptionChat), nlohmann::ordered_json()) == true) co_return;
    // A locked title stays, unless it is junk.
    if (ChatTitle::isLocked(chat) && !ChatTitle::isJunk(conversation->title)) co_return;
    // The chat's own messages: a reply may have finished in the background.
    const bool open = m_open.conversation() && m_open.conversation()->id == conversationId;
    QList<ChatMessage> messages = m_open.messages();
    if (!open) {
        try {
            messages = co_await m_open.storeMessages(conversationId);
        } catch (const std::exception &e) {
            qWarning().noquote() << titleLogLine(QStringLiteral("Auto title skipped: ") + QString::fromUtf8(e.what()));
            co_return;
        }
    }
    QStringList userTexts;
    int substantial = 0;
    for (const ChatMessage &m : std::as_const(messages)) {
        if (m.role != QLatin1String("user")) continue;
        userTexts.append(m.content);
        if (!m.content.trimmed().isEmpty()) ++substantial;
    }
    // A trivial text must wait for a second non-blank user message: with one the count is 1 and
    // the title is deferred, with two it goes ahead.
    if (ChatTitle::isTrivialSeed(userText) && substantial < 2) {
        qDebug().noquote() << titleLogLine(QStringLiteral("Auto title deferred (trivial first message)"));
        co_return;
    }
    const QString seed = ChatTitle::firstSubstantialSeed(userTexts, userText);
    if (!ChatTitle::isProvisional(conversation->title, seed, chat)) co_return;
    const QString fallback = ChatTitle::fallbackFromUserMessage(seed);
    // Skipping an equal title avoids a store write and a new updatedAt.
    if (conversation->title != fallback)
        co_await updateConversationTitle(conversationId, fallback, QStringLiteral("auto"));
    // The job can run long after this call, so it holds a weak token and tests it before touching
    // this. The captures live in the lambda object, not in the coroutine, so the queue has to keep
    // that object until the task has finished.
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    m_jobs.enqueue([this, alive, conversationId, fallback, settings, seed]() -> QCoro::Task<> {
        if (alive.expired()) co_return;
        co_await generateAiChatTitle(conversationId, fallback, settings, seed);
    });
}

// Asks the model for a title and saves it only if the chat still has a replaceable one. When the
// request fails or the answer is unusable, the fallback title stays.
QCoro::Task<> ChatTitles::generateAiChatTitle(QString conversationId, QString fallbackTitle, AppSettings settings,
                                              QString seed)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    const QString s = seed.simplified();
    if (s.isEmpty()) co_return;
    // A seed of 400 UTF-16 units is sent whole; one of 401 is cut and gets an ellipsis. The uncut
    // s is kept for the echo test below.
    const QString prompt = s.size() <= 400 ? s : cutUtf16Safe(s, 400) + QChar(0x2026);
    const QString system = QStringLiteral("You invent short chat titles. Reply with ONLY a concise title (3") +
                           QChar(0x2013) +
                           QStringLiteral("6 words). Match the language of the user message. No quotes, no trailing "
                                          "punctuation, no explanation.");
    // Changes go to a copy, so the chat's own settings are untouched. Tools, web search and
    // structured output are off because a bare line of text is wanted, and the system prompt is
    // cleared because the title instructions are passed separately.
    AppSettings request = settings;
    request.temperature = 0.3;
    request.maxTokens = 512;
    request.reasoning = QStringLiteral("off");
    request.enableToolUse = false;
    request.enableWebSearch = false;
    request.useStructuredOutput = false;
    request.responseFormat.reset();
    request.systemPrompt = QString();
    request.selectedSystemPromptId.reset();

    QString raw;
    try {
        const OneShotReply reply = co_await m_jobs.oneShotCompletion(
            request, system, QStringLiteral("Create a title for this chat:\n\n") + prompt);
        // Cut short by the quit: half a title is none.
        if (alive.expired() || m_jobs.stopping()) co_return;
        raw = reply.content;
        // A model may put its whole answer in the reasoning and leave the content blank; a
        // candidate is then taken from there.
        if (raw.trimmed().isEmpty()) {
            raw = titleCandidateFromReasoning(reply.reasoning).value_or(QString());
            if (!raw.isEmpty()) {
                qDebug().noquote() << titleLogLine(
                    QStringLiteral("Title from reasoning_content (content empty, finish=%1)")
                        .arg(reply.finishReason.value_or(QString())));
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << titleLogLine(QStringLiteral("Title generation failed (keeping fallback): ") +
                                           QString::fromUtf8(e.what()));
        co_return;
    }
    const std::optional<QString> title = ChatTitle::sanitizeGenerated(raw);
    if (!title) {
        const QString shown = raw.size() > 120 ? cutUtf16Safe(raw, 120) + QChar(0x2026) : raw;
        qDebug().noquote() << titleLogLine(QStringLiteral("Title generation empty/invalid raw=\"%1\"").arg(shown));
        co_return;
    }
    // A title equal to the seed, or a prefix of it longer than 40 units, is only the message
    // repeated. For a 60-unit seed its first 45 units are refused, while its first 20 are
    // accepted.
    if (title->compare(s, Qt::CaseInsensitive) == 0 ||
        (s.startsWith(*title, Qt::CaseInsensitive) && title->size() > 40)) {
        qDebug().noquote() << titleLogLine(QStringLiteral("Title generation echoed seed; keeping fallback"));
        co_return;
    }
    // Looked up again because the chat may have been renamed or removed while the model was
    // answering.
    const std::optional<ChatConversation> conversation = titleTarget(conversationId);
    if (!conversation) co_return;
    const nlohmann::ordered_json &chat = conversation->settings.json();
    // Comes before the title comparison, so a name the user chose is kept even when it equals the
    // fallback.
    if (ChatTitle::sourceOf(chat) == QLatin1String("user")) co_return;
    // Something better arrived meanwhile (a rename, another title).
    if (conversation->title != fallbackTitle && !ChatTitle::isProvisional(conversation->title, seed, chat)) co_return;
    co_await updateConversationTitle(conversationId, *title, QStringLiteral("ai"));
    qDebug().noquote() << titleLogLine(QStringLiteral("Auto title: \"%1\"").arg(*title));
}
