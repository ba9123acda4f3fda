/*
 * Streams chat answers from the system model over a method channel and an event channel.
 * streamChat decides through canContinue whether the host's kept session still fits the
 * conversation; if not, buildPrompt packs recent history into a fresh prompt. _streamFor then
 * turns host events into chunks or exceptions. One remembered session, shared by the whole
 * process, ties the turns together: it is written after a complete reply and dropped on cancel,
 * failure or early leave.
 */
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"
#include "services/ondevice/engine/HostEventQueue.h"
#include "services/ondevice/engine/LocalInferenceError.h"

#include <QRegularExpression>

#include <qcoro/qcoroasyncgenerator.h>

namespace
{

// What the host's kept session is believed to contain. The next turn may continue it only if key,
// instructions and turns all still match; tokens is the running estimate of how full it is.
struct AppleChatSession {
    QString sessionKey;
    QString instructions;
    QStringList turns;
    int tokens = 0;
};

std::optional<AppleChatSession> &appleRememberedSession()
{
    static std::optional<AppleChatSession> session;
    return session;
}

int &appleSilenceTimeoutMs()
{
    static int ms = 120000;
    return ms;
}

MethodChannel appleChannel()
{
    return MethodChannel(AppleIntelligenceEndpoint::kChannel, ChannelSide::App);
}

// Collapses whitespace so that reformatting alone does not break a match: role "user" with " a\n
// b " gives "user:a b".
QString appleTurnKey(const QString &role, const QString &content)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return role + QLatin1Char(':') + content.trimmed().replace(space, QStringLiteral(" "));
}

// Shared by _signature and buildPrompt, so both agree on which messages count as turns.
bool appleSkipsMessage(const ChatMessage &m)
{
    return m.id.startsWith(QLatin1String("temp_")) ||
           (m.role != QLatin1String("user") && m.role != QLatin1String("assistant")) || m.content.trimmed().isEmpty();
}

// The message being sent travels separately, so a copy already at the end of the history must not
// count twice. Only one trailing user message is removed.
QList<ChatMessage> appleWithoutTrailingUser(QList<ChatMessage> history)
{
    if (!history.isEmpty() && history.last().role == QLatin1String("user")) history.removeLast();
    return history;
}

} // namespace

AppleIntelligenceStatus AppleIntelligenceEndpoint::parseStatus(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap) return AppleIntelligenceStatus::unavailable;
    const QVariantMap map = reply.toMap();
    // A true flag settles it; the reason is read only otherwise, and a missing or unknown one
    // falls through to unavailable.
    if (map.value(QStringLiteral("available")).toBool()) return AppleIntelligenceStatus::available;
    const QString reason = map.value(QStringLiteral("reason")).toString();
    static const QList<std::pair<QString, AppleIntelligenceStatus>> names{
        {QStringLiteral("available"), AppleIntelligenceStatus::available},
        {QStringLiteral("deviceNotEligible"), AppleIntelligenceStatus::deviceNotEligible},
        {QStringLiteral("appleIntelligenceNotEnabled"), AppleIntelligenceStatus::appleIntelligenceNotEnabled},
        {QStringLiteral("modelNotReady"), AppleIntelligenceStatus::modelNotReady},
        {QStringLiteral("unsupportedOS"), AppleIntelligenceStatus::unsupportedOS},
        {QStringLiteral("unavailable"), AppleIntelligenceStatus::unavailable}};
    for (const auto &[name, value] : names)
        if (name == reason) return value;
    return AppleIntelligenceStatus::unavailable;
}

QCoro::Task<AppleIntelligenceStatus> AppleIntelligenceEndpoint::status()
{
    const std::optional<MethodResult> result =
        co_await HostEventQueue::invoke(appleChannel(), QStringLiteral("availability"), QVariant(), 10000);
    // No answer within 10 seconds and an unsuccessful result both read as unavailable, so callers
    // get a status rather than an exception.
    if (!result || !result->isSuccess()) co_return AppleIntelligenceStatus::unavailable;
    co_return parseStatus(result->value);
}

void AppleIntelligenceEndpoint::cancelActive()
{
    // Forgotten first, so the next turn starts fresh instead of continuing a session whose reply
    // was cut off.
    appleRememberedSession().reset();
    appleChannel().invokeMethod(QStringLiteral("cancel"), {}, [](MethodResult) {});
}

void AppleIntelligenceEndpoint::resetSessionForTesting()
{
    appleRememberedSession().reset();
}

void AppleIntelligenceEndpoint::setSilenceTimeoutForTesting(int ms)
{
    appleSilenceTimeoutMs() = ms;
}

int AppleIntelligenceEndpoint::estimateTokens(const QString &text)
{
    // Four characters count as one token, rounded up: 5 characters give 2, an empty text gives 0.
    return static_cast<int>((text.size() + 3) / 4);
}

// Reduces the history to comparable turn keys. The result is the same whether or not the caller
// has already appended the new user message, which lets canContinue compare it with the remembered
// turns.
QStringList AppleIntelligenceEndpoint::_signature(const QList<ChatMessage> &history)
{
    QStringList turns;
    for (const ChatMessage &m : appleWithoutTrailingUser(history))
        if (!appleSkipsMessage(m)) turns.append(appleTurnKey(m.role, m.content));
    return turns;
}

QString AppleIntelligenceEndpoint::buildPrompt(int budget, const QList<ChatMessage> &history,
                                               const QString &userMessage)
{
    const QList<ChatMessage> past = appleWithoutTrailingUser(history);
    int count = estimateTokens(userMessage);
    QStringList lines;
    // Walks from newest to oldest and stops at the first line that does not fit, so the kept
    // history has no gap in the middle. With budget 10 and an 8-character message (2), a
    // 20-character line brings the count to 7 and is kept; a further 16-character line would make
    // 11 and ends the loop. The user message itself is never cut.
    for (qsizetype i = past.size() - 1; i >= 0; --i) {
        const ChatMessage &m = past.at(i);
        if (appleSkipsMessage(m)) continue;
        const QString line =
            (m.role == QLatin1String("user") ? QStringLiteral("User: ") : QStringLiteral("Assistant: ")) +
            m.content.trimmed();
        count += estimateTokens(line);
        if (count > budget) break;
        lines.prepend(line);
    }
    // Without usable history the message goes out bare, with no framing text around it.
    if (lines.isEmpty()) return userMessage;
    return QStringLiteral("Conversation so far:\n") + lines.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\nReply to the latest message from the user:\n") + userMessage;
}

bool AppleIntelligenceEndpoint::canContinue(const QList<ChatMessage> &history, const QString &instructions, int limit,
                                            const std::optional<QString> &sessionKey, const QString &userMessage)
{
    const std::optional<AppleChatSession> &session = appleRememberedSession();
    if (!sessionKey || !session || session->sessionKey != *sessionKey) return false;
    if (session->instructions != instructions) return false;
    // Any edited, removed or added turn makes the lists differ and forces a fresh prompt.
    if (_signature(history) != session->turns) return false;
    // The new message and the longest allowed reply must both still fit. With 3000 tokens used and
    // a 40-character message (10), a limit of 512 gives 3522 and continues, while 1024 gives 4034
    // and does not.
    return session->tokens + estimateTokens(userMessage) + limit < 3840;
}

QCoro::AsyncGenerator<ChatStreamChunk> AppleIntelligenceEndpoint::_streamFor(QString prompt, QString instructions,
                                                                             int limit, double temperature,
                                                                             bool continuing,
                                                                             std::optional<QString> sessionKey)
{
    QVariantMap arguments{{QStringLiteral("prompt"), prompt}};
    if (!instructions.isEmpty()) arguments.insert(QStringLiteral("instructions"), instructions);
    arguments.insert(QStringLiteral("maxTokens"), limit);
    arguments.insert(QStringLiteral("temperature"), temperature);
    if (sessionKey) arguments.insert(QStringLiteral("sessionKey"), *sessionKey);
    arguments.insert(QStringLiteral("mode"), continuing ? QStringLiteral("continue") : QStringLiteral("fresh"));

    // Must be declared before the guard, which keeps a reference to it and uses it while being
    // destroyed.
    const EventChannel stream(kStreamChannel, ChannelSide::App);
    HostEventQueue queue;
    queue.listen(stream, arguments);
    // The session is forgotten when the reader leaves early, as the host drops it.
    HostEventQueue::LeaveGuard leave{stream, kChannel, [] { appleRememberedSession().reset(); }};
    for (;;) {
        const std::optional<HostEventQueue::Event> event = co_await queue.next(appleSilenceTimeoutMs());
        if (!event) {
            // The host went silent: stop it and give up (the guard cancels).
            throw LocalInferenceError(l10nText("appleIntelligenceStoppedAnswering"));
        }
        switch (event->kind) {
        case HostEventQueue::Event::Kind::Value:
            // A null value ends the stream just as an End event does; other values that are not
            // strings are skipped.
            if (event->value.isNull()) {
                leave.ended = true;
                co_return;
            }
            if (event->value.typeId() == QMetaType::QString) co_yield ChatStreamChunk::content(event->value.toString());
            break;
        case HostEventQueue::Event::Kind::End:
            leave.ended = true;
            co_return;
        case HostEventQueue::Event::Kind::NoHandler:
            // Set before throwing wherever the host has already finished, so the guard does not
            // send a needless cancel.
            leave.ended = true;
            appleRememberedSession().reset();
            throw LocalInferenceError(l10nText("appleIntelligenceNotOnThisComputer"));
        case HostEventQueue::Event::Kind::Error:
        case HostEventQueue::Event::Kind::Result: {
            leave.ended = true;
            appleRememberedSession().reset();
            const QString text = event->message.isEmpty() ? event->code : event->message;
            // These two codes mean the session is the problem rather than the request, so they get
            // their own exception type, which streamChat can answer with a fresh prompt. Other
            // codes are final.
            if (event->code == QLatin1String("apple_ai_context") ||
                event->code == QLatin1String("apple_ai_session_lost"))
                throw SessionUnusable(text.toStdString());
            throw LocalInferenceError(text);
        }
        }
    }
}

QCoro::AsyncGenerator<ChatStreamChunk> AppleIntelligenceEndpoint::streamCompletion(QString prompt, int maxTokens,
                                                                                   double temperature)
{
    // A one-off prompt: no instructions, no session key and always fresh mode, so there is nothing
    // to retry without a session.
    QCoro::AsyncGenerator<ChatStreamChunk> stream = _streamFor(prompt, {}, maxTokens, temperature, false, std::nullopt);
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            co_yield *it;
            co_await ++it;
        }
    } catch (const SessionUnusable &e) {
        // SessionUnusable is internal to this class; readers see the same error type as for other
        // failures.
        throw LocalInferenceError(e.what());
    }
}

QCoro::AsyncGenerator<ChatStreamChunk> AppleIntelligenceEndpoint::streamChat(QList<ChatMessage> history, int maxTokens,
                                                                             std::optional<QString> memoryContext,
                                                                             std::optional<QString> sessionKey,
                                                                             std::optional<QString> systemPrompt,
                                                                             double temperature, QString userMessage)
{
    QStringList parts;
    if (const QString s = systemPrompt.value_or(QString()).trimmed(); !s.isEmpty()) parts.append(s);
    if (const QString m = memoryContext.value_or(QString()).trimmed(); !m.isEmpty()) parts.append(m);
    const QString instructions = parts.join(QStringLiteral("\n\n"));
    // Keeps the reply limit between 128 and 1024: 50 becomes 128 and 4000 becomes 1024. The
    // clamped value is also what the budget and canContinue reckon with.
    const int limit = std::clamp(maxTokens, 128, 1024);
    // Records the finished turn so that the next call can continue it. Without a session key
    // nothing is kept.
    const auto remember = [&](int promptEstimate, const QString &reply) {
        if (!sessionKey) return;
        const std::optional<AppleChatSession> &old = appleRememberedSession();
        int base = estimateTokens(instructions);
        // A continued turn adds to the old total, a fresh one starts from the instructions.
        // Instructions of 100, a prompt of 50 and a reply of 30 give 180; a continued message of
        // 10 with a reply of 20 then gives 210.
        if (old && old->sessionKey == *sessionKey && promptEstimate == estimateTokens(userMessage)) base = old->tokens;
        // _signature leaves out a trailing user message, so appending the user and assistant turns
        // below records the new exchange exactly once.
        AppleChatSession next{*sessionKey, instructions, _signature(history), 0};
        next.turns << appleTurnKey(QStringLiteral("user"), userMessage)
                   << appleTurnKey(QStringLiteral("assistant"), reply);
        next.tokens = base + promptEstimate + estimateTokens(reply);
        appleRememberedSession() = next;
    };

    // A continued turn that finds its session gone before any text is answered
    // once more as a fresh prompt.
    bool continuing = canContinue(history, instructions, limit, sessionKey, userMessage);
    for (;;) {
        QString prompt = userMessage;
        if (!continuing) {
            // Has to happen before streaming: remember would otherwise find the old session and
            // could add its tokens to a prompt that starts a new one.
            appleRememberedSession().reset();
            // What remains after the reply and the instructions goes to history and message: a
            // limit of 1024 and instructions of 200 leave 2808. Very long instructions cannot push
            // it below 256.
            const int budget = std::max(256, 4032 - limit - estimateTokens(instructions));
            prompt = buildPrompt(budget, history, userMessage);
        }
        QString text;
        bool retryFresh = false;
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            _streamFor(prompt, instructions, limit, temperature, continuing, sessionKey);
        try {
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                ChatStreamChunk chunk = *it;
                text += chunk.text("content");
                co_yield chunk;
                co_await ++it;
            }
        } catch (const SessionUnusable &e) {
            // Once text has reached the reader a second attempt would repeat the answer, so the
            // failure is passed on. A fresh prompt that fails is not retried either, which limits
            // the loop to two rounds.
            if (!continuing || !text.isEmpty()) throw LocalInferenceError(e.what());
            retryFresh = true;
        }
        if (!retryFresh) {
            // Reached only when the stream ran to its end; after an error or an early leave no
            // turn is recorded.
            remember(estimateTokens(prompt), text);
            co_return;
        }
        continuing = false;
    }
}
