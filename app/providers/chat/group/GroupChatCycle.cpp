// Who answers a group chat and when: the user turn (in order or at once),
// asking one participant, the autonomous cycle and regenerating a reply.
#include "models/ProviderKind.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ChatTitles.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "providers/chat/group/GroupTurn.h"
#include "remote/RemoteHostBackends.h"
#include "services/http/IdleNotifier.h"
#include "services/storage/DatabaseService.h"
#include "utils/ErrorText.h"
#include "utils/NextSignal.h"

#include <QDebug>

#include <qcoro/qcorotimer.h>

#include <vector>

using K = ChatSettingsKeys;

namespace
{
// Opened once a parallel turn's request is out; the opener may be inside a
// signal of that request's reply, so the waiter resumes from the event loop.
class ParallelTurnGate
{
public:
    void open()
    {
        // Only the first call has an effect, so the request and the end of the turn may both open
        // the gate.
        if (m_open) return;
        // The flag is set at once and the wake-up is queued behind it, so a waiter that resumes
        // finds the gate open.
        m_open = true;
        QMetaObject::invokeMethod(&m_notifier, &IdleNotifier::notify, Qt::QueuedConnection);
    }
    QCoro::Task<bool> waitOpen(int deadlineMs)
    {
        // The condition reads the flag instead of relying on the wake-up alone, so an open() that
        // came before the wait still counts. The lambda holds a bare this pointer: the gate has to
        // outlive the wait, which sendParallel ensures by holding its shared pointer across it.
        return m_notifier.waitUntil([this] { return m_open; }, deadlineMs);
    }

private:
    bool m_open = false;
    IdleNotifier m_notifier;
};
} // namespace

QCoro::Task<> GroupChatEngine::waitMs(int ms)
{
    // Suspends the coroutine without blocking the thread. Stops, chat switches and even the end of
    // the engine can happen meanwhile, so callers check their state again afterwards.
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// Runs one participant's turn and keeps the list of responders right around it. The ask check, the
// autonomous cycle and the end of an ask all read that list, so the entry must go away on success
// and on failure alike.
QCoro::Task<> GroupChatEngine::sendToParticipant(TurnArgs args)
{
    // The weak pointer tells whether the engine still exists. After each suspension it has to be
    // checked before a member is touched, as the engine may have been destroyed in between.
    const std::weak_ptr<int> alive = m_life;
    // The id is copied because args is moved into the turn below.
    const QString id = args.participant.id;
    if (!m_responding.contains(id)) m_responding.append(id);
    m_host.open.notifyListeners();
    const auto turn = std::make_shared<GroupTurn>(*this, std::move(args));
    // The list holds weak pointers; the local shared pointer is what keeps the turn alive here
    // while it runs.
    m_turns.append(turn);
    std::exception_ptr failure;
    try {
        co_await turn->run();
    } catch (...) {
        // The exception is kept and thrown again at the end, so the clean-up below runs on both
        // paths.
        failure = std::current_exception();
    }
    // With the engine gone there is no state left to tidy, and a stored failure is dropped.
    if (alive.expired()) co_return;
    m_responding.removeAll(id);
    // Entries of turns that have already been destroyed are swept out along with this one.
    m_turns.removeIf([&turn](const std::weak_ptr<GroupTurn> &w) { return w.expired() || w.lock() == turn; });
    m_host.open.notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- the user turn

QCoro::Task<> GroupChatEngine::sendGroupMessage(QString messageText, AppSettings settings,
                                                std::optional<QStringList> imageUrls, QString typedText)
{
    // Picks the responders for a user message, runs them one after another or together, then
    // settles the nudge, the title and the status line.
    const std::weak_ptr<int> alive = m_life;
    if (!m_host.open.conversation()) co_return;
    // The id is copied now, since the user may open another chat during any of the waits below.
    // Later steps compare against it through openIs.
    const QString conversationId = m_host.open.conversation()->id;
    // A new user message is a fresh start: an earlier stop no longer holds.
    m_cancelRequested = false;
    m_host.open.setAutonomousStopRequested(false);
    QList<GroupChatParticipant> cast = participants();
    // This may suspend and returns the cast to use from here on, so the empty check comes after
    // it.
    cast = co_await healParticipantKinds(cast, settings);
    if (alive.expired()) co_return;
    if (cast.isEmpty()) {
        m_host.open.setError(QStringLiteral("No participants configured for this group chat."));
        m_host.open.notifyListeners();
        co_return;
    }
    const QString turnMode = GroupChatTurns::normalizedTurnMode(groupSetting(K::turnMode, QString()));
    const bool parallelStreaming = groupFlag(K::parallelStreaming);
    const bool autoLoadUnload = groupFlag(K::autoLoadUnload);
    const bool respondToUserOnly = groupFlag(K::respondToUserOnly);
    const bool autonomous = groupFlag(K::autonomousMode);
    const QList<GroupChatParticipant> responders =
        GroupChatTurns::responders(messageText, cast, turnMode, autonomous, m_pickRandom);
    QStringList kinds;
    for (const GroupChatParticipant &p : responders)
        kinds.append(resolveProviderKind(p, settings));
    // The setting alone is not enough: a single responder, or kinds of provider that must not run
    // together, takes the sequential path below.
    const bool parallel = parallelStreaming && responders.size() > 1 && !GroupChatTurns::mustRunSequentially(kinds);
    if (parallel) {
        co_await sendParallel(messageText, settings, imageUrls, responders, cast, conversationId, autoLoadUnload,
                              respondToUserOnly);
        if (alive.expired()) co_return;
    } else {
        for (const GroupChatParticipant &p : responders) {
            // Checked before each turn, because a stop or a chat switch can arrive while the
            // previous participant is answering.
            if (m_cancelRequested || !openIs(conversationId)) break;
            TurnArgs args{messageText, settings, imageUrls, p, cast, conversationId, autoLoadUnload, respondToUserOnly};
            // A failure thrown here leaves this method, so later responders are not asked. The
            // parallel path differs: there each failure is reported and the other turns go on.
            co_await sendToParticipant(std::move(args));
            if (alive.expired()) co_return;
        }
    }
    // The nudge appears only when manual mode found nobody to answer. Any other outcome clears one
    // left from an earlier message.
    if (turnMode == QLatin1String("manual") && responders.isEmpty() && openIs(conversationId))
        armManualAskNudge(conversationId);
    else
        clearManualAskNudge();
    // One message alone is not enough for a title; at least two must be in the chat that is still
    // open.
    if (openIs(conversationId) && m_host.open.messages().size() > 1) {
        const AppSettings titleSettings = m_host.effective.apply(settings);
        co_await m_host.titles.autoTitleIfNeeded(conversationId, titleSettings, typedText);
        if (alive.expired()) co_return;
    }
    // A "Cancelled" status stays visible after the turn; any other status text is cleared.
    if (m_host.open.ownStreamingStatus() != QStringLiteral("Cancelled")) m_host.open.setStreamingStatus(std::nullopt);
    m_host.open.setOwnProgress(std::nullopt);
}

// Wraps one parallel turn so that its failure ends as a reported error. sendParallel awaits the
// turns in a row, and an exception passing through would keep it from awaiting the rest.
QCoro::Task<> GroupChatEngine::runOneParallel(TurnArgs args)
{
    const std::weak_ptr<int> alive = m_life;
    // Copied before args is moved away, since the error text needs the name afterwards.
    const QString name = args.participant.displayName;
    // A turn that ended sends nothing more: the next one need not wait for it.
    const std::function<void()> away = args.requestAway;
    try {
        co_await sendToParticipant(std::move(args));
    } catch (...) {
        if (alive.expired()) {
            // The gate is opened even when the engine is gone, which touches no member: the
            // callback made in sendParallel holds nothing but a weak pointer to the gate.
            if (away) away();
            co_return;
        }
        const QString text = ErrorText::of(std::current_exception());
        qWarning().noquote() << QStringLiteral("❌ Parallel group error for ") + name + QStringLiteral(": ") + text;
        reportError(name + QStringLiteral(": ") + text, true);
    }
    // The request may have opened the gate long before; a second call does nothing.
    if (away) away();
}

// Starts all turns of one user message with overlapping run times and returns when the started
// ones have ended.
QCoro::Task<> GroupChatEngine::sendParallel(QString messageText, AppSettings settings,
                                            std::optional<QStringList> imageUrls,
                                            QList<GroupChatParticipant> responders, QList<GroupChatParticipant> cast,
                                            QString conversationId, bool autoLoadUnload, bool respondToUserOnly)
{
    m_host.open.setStreamingStatus(QStringLiteral("Multiple models responding..."));
    m_host.open.notifyListeners();
    // Every input is built before the first turn starts, so nobody sees a
    // sibling's reply of this turn.
    std::vector<TurnArgs> all;
    for (const GroupChatParticipant &p : responders) {
        // The kind decides whether the participant gets its input in packed form.
        const QString kind = resolveProviderKind(p, settings);
        TurnArgs args{messageText,    settings,       imageUrls,         p,   cast,
                      conversationId, autoLoadUnload, respondToUserOnly, true};
        args.prebuiltInput =
            GroupChatTurns::buildGroupChatInput(m_host.open.messages(), messageText, p, cast,
                                                GroupChatTurns::isPackedParticipantTurn(p, kind), respondToUserOnly);
        all.push_back(std::move(args));
    }
    const std::weak_ptr<int> alive = m_life;
    std::vector<QCoro::Task<>> running;
    running.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // A request's body is handed to the network thread from this thread
        // once its connection is open: the next turn is set up after that, so
        // the first answer is not held up by the set-up of every other one.
        // A turn that waits for something else first (a model load, a slow
        // server) holds up the others no longer than kNextParallelTurnMs.
        const auto gate = std::make_shared<ParallelTurnGate>();
        // The weak pointer lets the gate die with its loop pass. A request that goes out after the
        // deadline then finds no gate, and the call has no effect.
        all[i].requestAway = [weak = std::weak_ptr<ParallelTurnGate>(gate)] {
            if (const std::shared_ptr<ParallelTurnGate> g = weak.lock()) g->open();
        };
        // A QCoro task starts running when it is called, not when it is awaited, so the turn gets
        // as far as its first suspension before this line ends.
        running.push_back(runOneParallel(std::move(all[i])));
        // Nothing starts after the last turn, so there is no reason to wait for its gate.
        if (i + 1 == all.size()) break;
        // The returned bool is ignored on purpose of the flow: an opened gate and a passed
        // deadline both lead on to the next turn.
        co_await gate->waitOpen(kNextParallelTurnMs);
        // The turns already running are still awaited below.
        if (alive.expired() || m_cancelRequested) break;
    }
    // Awaiting in start order does not make the turns run one by one, as they are all under way;
    // it delays the return until the slowest has ended. The loop uses locals alone, so it also
    // works when the engine is gone.
    for (QCoro::Task<> &task : running)
        co_await task;
}

void GroupChatEngine::afterSend(const QString &conversationId, const AppSettings &settings, bool stopped)
{
    if (stopped || m_host.open.autonomousStopRequested() || !openIs(conversationId) || !groupFlag(K::autonomousMode))
        return;
    // The task is not awaited: the cycle starts here and goes on after this function has returned.
    runAutonomousCycle(settings);
}

// ---------------------------------------------------------------- asking one participant

bool GroupChatEngine::isAskDisabled(const GroupChatParticipant &participant, const AppSettings &settings) const
{
    // An ask is blocked while the participant itself is answering, or while somebody with the same
    // kind of provider is. If A and B share a kind and A is answering, B is blocked, but C with
    // another kind may join.
    if (m_responding.isEmpty()) return false;
    if (m_responding.contains(participant.id)) return true;
    const QString kind = resolveProviderKind(participant, settings);
    QList<GroupChatParticipant> cast;
    try {
        cast = participants();
    } catch (const std::exception &) {
        // If the cast cannot be read, the kinds cannot be compared, so the ask is refused.
        return true;
    }
    for (const QString &id : m_responding) {
        for (const GroupChatParticipant &p : cast)
            if (p.id == id && resolveProviderKind(p, settings) == kind) return true;
    }
    return false;
}

// Asks one participant to answer the latest user message. The ask may start a send of its own or
// join one that is running, and only the first case owns the shared sending state.
QCoro::Task<> GroupChatEngine::triggerParticipantResponse(QString participantId, AppSettings settings)
{
    const std::weak_ptr<int> alive = m_life;
    if (!groupFlag(K::isGroupChat) || !m_host.open.conversation()) co_return;
    QList<GroupChatParticipant> cast;
    try {
        cast = participants();
    } catch (const std::exception &e) {
        m_host.open.setError(ErrorText::of(e));
        m_host.open.notifyListeners();
        co_return;
    }
    std::optional<GroupChatParticipant> participant;
    for (const GroupChatParticipant &p : cast)
        if (p.id == participantId) participant = p;
    // An id that is no longer in the cast ends the ask without an error.
    if (!participant) co_return;
    clearManualAskNudge();
    // This refers to the live list, so it is read only before the first suspension, after which
    // the list may have changed.
    const QList<ChatMessage> &messages = m_host.open.messages();
    const int userIndex = GroupChatTurns::lastUserIndex(messages);
    const QString userText = userIndex >= 0 ? messages.at(userIndex).content : QString();
    const bool respondToUserOnly = groupFlag(K::respondToUserOnly);
    const QString kind = resolveProviderKind(*participant, settings);
    const QString input = GroupChatTurns::buildGroupChatInput(
        messages, userText, *participant, cast, GroupChatTurns::isPackedParticipantTurn(*participant, kind),
        respondToUserOnly);
    // An empty input means there is nothing to reply to, so the user gets a hint and no request is
    // made.
    if (input.trimmed().isEmpty()) {
        m_host.open.setError(QStringLiteral("Send a message first, then click a name to ask that person to reply."));
        m_host.open.notifyListeners();
        co_return;
    }
    if (isAskDisabled(*participant, settings)) co_return;
    // Decided before the turn adds itself to the list of responders; afterwards the list would no
    // longer be empty and the ask would look like a joining one.
    const bool joining = m_host.open.isSendingMessage() || !m_responding.isEmpty();
    const QString openId = m_host.open.conversation()->id;
    if (joining) {
        // A joining ask clears the old error but leaves the sending flag, the conversation id and
        // a requested stop as they are, because they belong to the send already running.
        m_host.open.setError(std::nullopt);
        m_host.open.notifyListeners();
    } else {
        m_host.open.setSendingMessage(true);
        m_cancelRequested = false;
        m_host.open.setSendingConversationId(openId);
        m_host.open.setError(std::nullopt);
        m_host.open.setErrorDetail(std::nullopt);
        m_host.open.notifyListeners();
    }
    TurnArgs args{userText, settings, lastUserImageUrls(),          *participant,
                  cast,     openId,   groupFlag(K::autoLoadUnload), respondToUserOnly};
    try {
        co_await sendToParticipant(std::move(args));
    } catch (...) {
        if (alive.expired()) co_return;
        m_host.open.setError(ErrorText::of(std::current_exception()));
    }
    if (alive.expired()) co_return;
    // With parallel asks, the status line is cleared only once nobody is answering, so an earlier
    // finisher does not wipe it for the others.
    if (m_responding.isEmpty() && m_host.open.ownStreamingStatus() != QStringLiteral("Cancelled"))
        m_host.open.setStreamingStatus(std::nullopt);
    QString turnConversation = openId;
    if (!joining) {
        // The id is read again after the turn, because the stored one may have been replaced while
        // it ran; the steps below then go by the current value.
        if (m_host.open.sendingConversationId()) turnConversation = *m_host.open.sendingConversationId();
        if (openIs(turnConversation)) m_host.open.setSendingMessage(!m_responding.isEmpty());
        m_host.open.setSendingConversationId(std::nullopt);
        // A chat opened meanwhile moved the ask to the background: it has ended now.
        if (m_host.open.backgroundGeneratingConversationId() == turnConversation)
            m_host.open.setBackgroundGeneratingConversationId(std::nullopt);
    }
    m_host.open.notifyListeners();
    // A joining ask does not start the cycle, which is left to the ask that owns the send.
    if (!joining && openIs(turnConversation) && groupFlag(K::autonomousMode) && !m_cancelRequested) {
        // Taken before the delay, so that a change of the counter during the wait can be noticed.
        const int generation = m_cycleGeneration;
        co_await waitMs(m_cycleDelayMs);
        // A stop during the delay holds: no cycle starts behind it.
        if (alive.expired() || generation != m_cycleGeneration) co_return;
        // While a cycle is already running, for example the one that made this ask, this call
        // returns at once, so cycles do not nest.
        runAutonomousCycle(settings);
    }
}

// ---------------------------------------------------------------- the autonomous cycle

QCoro::Task<> GroupChatEngine::waitForTurnsToEnd()
{
    const std::weak_ptr<int> alive = m_life;
    // The engine check comes first in the condition because the other two read members. It is
    // evaluated again after each wait, when the engine may be gone.
    while (!alive.expired() && !m_responding.isEmpty() && !m_host.open.autonomousStopRequested())
        co_await waitMs(m_cycleDelayMs);
}

QCoro::Task<> GroupChatEngine::runAutonomousCycle(AppSettings settings)
{
    const std::weak_ptr<int> alive = m_life;
    // At most one cycle runs at a time, and a pending stop keeps a new one from starting.
    if (m_host.open.isAutonomousRunning() || m_host.open.autonomousStopRequested() || !m_host.open.conversation())
        co_return;
    const QString conversationId = m_host.open.conversation()->id;
    // The cycle remembers the counter's value at its start. Once the counter differs, this run is
    // outdated, even if the flags have since been reset for a newer one.
    const int generation = m_cycleGeneration;
    m_host.open.setAutonomousRunning(true);
    m_host.open.setAutonomousStopRequested(false);
    m_cycleConversationId = conversationId;
    m_host.open.notifyListeners();
    std::exception_ptr failure;
    try {
        for (;;) {
            // The cycle belongs to its chat: opening another one ends it; so
            // does a stop, whatever was sent after it.
            if (generation != m_cycleGeneration || m_host.open.autonomousStopRequested() || !openIs(conversationId) ||
                m_cycleConversationId != conversationId || m_host.open.messages().isEmpty())
                break;
            // The next step is worked out afresh from the messages in each round, so replies and
            // user messages that arrived meanwhile are taken into account.
            const GroupChatTurns::CycleStep step =
                GroupChatTurns::nextCycleStep(m_host.open.messages(), participants());
            if (step.kind == GroupChatTurns::CycleStep::Kind::capReached) {
                showAutonomousCapNotice();
                break;
            }
            if (step.kind != GroupChatTurns::CycleStep::Kind::ask) break;
            // The next speaker cannot be asked while it (or its back-end) is busy:
            // wait for the running turns to end rather than polling forever.
            bool asked = false;
            for (const GroupChatParticipant &p : participants()) {
                if (p.id != step.participantId) continue;
                if (isAskDisabled(p, settings)) {
                    // Nobody is asked in this round. After the wait the loop starts over and
                    // chooses again, since the turns that ended may have changed whose turn it is.
                    co_await waitForTurnsToEnd();
                    break;
                }
                // Cleared before the ask, so that a set flag after it comes from a stop made while
                // this ask ran.
                m_cancelRequested = false;
                const int before = int(m_host.open.messages().size());
                co_await triggerParticipantResponse(p.id, settings);
                if (alive.expired()) co_return;
                // The ask returns no result, so the number of messages shows whether it produced
                // something: from 4 to 5 counts as asked, and 4 again does not.
                asked = int(m_host.open.messages().size()) != before;
                break;
            }
            if (alive.expired()) co_return;
            // No new message together with a stop ends the cycle. No new message without a stop
            // leads to another try after the delay.
            if (!asked && m_cancelRequested) break;
            co_await waitMs(m_cycleDelayMs);
            if (alive.expired()) co_return;
        }
    } catch (...) {
        // Stored so that the flags are reset before the error is shown; otherwise the chat would
        // still count as running.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    // The running flag is reset only if the counter is unchanged. If it has changed, the flag may
    // belong to a newer cycle, which this one must not switch off.
    if (generation == m_cycleGeneration) {
        m_host.open.setAutonomousRunning(false);
        m_host.open.setAutonomousStopRequested(false);
        // Another chat's id may have been stored here in the meantime, and that one stays.
        if (m_cycleConversationId == conversationId) m_cycleConversationId.reset();
    } else if (!m_host.open.isAutonomousRunning()) {
        // Stopped, and no newer cycle runs: the stop that ended this one is used up.
        m_host.open.setAutonomousStopRequested(false);
    }
    m_host.open.notifyListeners();
    if (failure) {
        qWarning().noquote() << "Group chat: the autonomous cycle ended: " + ErrorText::of(failure);
        m_host.open.setError(ErrorText::of(failure));
        m_host.open.notifyListeners();
    }
}

// ---------------------------------------------------------------- regeneration

QCoro::Task<> GroupChatEngine::regenerateFromGroupMessage(QString messageId, AppSettings settings)
{
    // Replaces a participant's reply, and everything after it, with new answers to the same user
    // message. All checks that can refuse come before the first deletion, so a refused call leaves
    // the chat as it was.
    const std::weak_ptr<int> alive = m_life;
    if (!m_host.open.conversation() || m_host.open.messages().isEmpty() || m_host.open.isSendingMessage() ||
        !groupFlag(K::isGroupChat))
        co_return;
    QList<ChatMessage> &messages = m_host.open.messages();
    qsizetype index = -1;
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (messages.at(i).id == messageId) index = i;
    // Only a message written by a participant can be regenerated; a user message has no
    // participant id and ends here.
    if (index < 0 || !messages.at(index).participantId) co_return;
    int userIndex = -1;
    // The question to answer again is the nearest user message before the reply; replies of other
    // participants in between are passed over.
    for (qsizetype i = index - 1; i >= 0; --i) {
        if (messages.at(i).role == QLatin1String("user")) {
            userIndex = int(i);
            break;
        }
    }
    if (userIndex < 0) co_return;
    // Both messages are copied, because the list is cut below while their content is needed until
    // the end.
    const ChatMessage target = messages.at(index);
    const ChatMessage user = messages.at(userIndex);
    // Worked out while the later messages are still in the list, as they are removed further down.
    const QStringList responders = GroupChatTurns::regenerateParticipantIds(messages, int(index));
    QList<GroupChatParticipant> cast;
    try {
        cast = participants();
    } catch (const std::exception &e) {
        m_host.open.setError(QStringLiteral("Failed to regenerate: ") + ErrorText::of(e));
        m_host.open.notifyListeners();
        co_return;
    }
    bool authorPresent = false;
    for (const GroupChatParticipant &p : cast)
        authorPresent = authorPresent || p.id == *target.participantId;
    // If the author has left the group, nobody could write the new version, so the old reply is
    // kept.
    if (!authorPresent) co_return;

    // The old reply becomes a version of the new one; it keeps its pictures.
    QList<ChatMessage> alternatives = target.alternatives.value_or(QList<ChatMessage>());
    // The copy loses its own versions, which keeps the list flat: a reply that already carries two
    // versions gives a list of three, none with versions inside.
    ChatMessage old = target;
    old.alternatives.reset();
    old.alternativeIndex.reset();
    alternatives.append(old);
    const QString conversationId = m_host.open.conversation()->id;
    pendingAlternatives = PendingAlternatives{conversationId, target.id, alternatives};
    // However this regeneration ends (a chat switch, a failure), its versions
    // go with it; those of a later regeneration stay.
    struct DropPending {
        GroupChatEngine *engine;
        std::weak_ptr<int> alive;
        QString regeneratedId;
        ~DropPending()
        {
            // The engine is checked first because this also runs when the coroutine ends after the
            // engine was destroyed. The id comparison leaves a later regeneration's entry alone.
            if (!alive.expired() && engine->pendingAlternatives &&
                engine->pendingAlternatives->regeneratedId == regeneratedId)
                engine->pendingAlternatives.reset();
        }
    } dropPending{this, alive, target.id};

    // A copy of the tail, from the reply to the end, so the loop does not depend on the live list
    // while it is suspended. With six messages and index 3, messages 3 to 5 go and 0 to 2 stay.
    const QList<ChatMessage> removed = messages.mid(index);
    for (const ChatMessage &m : removed) {
        // The regenerated reply lives on as a version: its picture files stay.
        co_await m_host.open.database().deleteMessage(m.id, m.id == target.id);
        if (alive.expired()) co_return;
    }
    // If another chat was opened during the deletions, the live list is that chat's and must not
    // be cut.
    if (!openIs(conversationId)) co_return;
    m_host.open.messages().resize(index);
    // Runs after the cut and before any new turn, so the turns below start with the sessions
    // already brought in line with the shorter chat.
    co_await resyncParticipantSessions();
    if (alive.expired()) co_return;
    m_host.open.notifyListeners();

    QList<GroupChatParticipant> ordered;
    // The outer loop sets the order of answers from the earlier responders; those who have left
    // the group drop out.
    for (const QString &id : responders)
        for (const GroupChatParticipant &p : participants())
            if (p.id == id) ordered.append(p);

    m_host.open.setSendingMessage(true);
    m_cancelRequested = false;
    m_host.open.setSendingConversationId(conversationId);
    m_host.open.setError(std::nullopt);
    m_host.open.setErrorDetail(std::nullopt);
    m_host.open.setStreamingStatus(std::nullopt);
    m_host.open.setOwnProgress(std::nullopt);
    m_host.open.notifyListeners();
    const bool autoLoadUnload = groupFlag(K::autoLoadUnload);
    const bool respondToUserOnly = groupFlag(K::respondToUserOnly);
    try {
        // Regenerated answers come one after another, whatever the parallel setting says.
        for (const GroupChatParticipant &p : ordered) {
            if (m_cancelRequested || !openIs(conversationId)) break;
            TurnArgs args{user.content,   settings,       user.imageUrls, p,
                          participants(), conversationId, autoLoadUnload, respondToUserOnly};
            co_await sendToParticipant(std::move(args));
            if (alive.expired()) co_return;
        }
    } catch (...) {
        if (alive.expired()) co_return;
        m_host.open.setError(QStringLiteral("Failed to regenerate: ") + ErrorText::of(std::current_exception()));
    }
    if (alive.expired()) co_return;
    // The versions are dropped here as well as in the destructor, so they are already gone when
    // the listeners are told that the send has ended.
    if (pendingAlternatives && pendingAlternatives->regeneratedId == target.id) pendingAlternatives.reset();
    if (m_host.open.ownStreamingStatus() != QStringLiteral("Cancelled")) m_host.open.setStreamingStatus(std::nullopt);
    m_host.open.setOwnProgress(std::nullopt);
    // The sending flag is touched only if this chat is still the open one, as it may otherwise
    // describe another chat's send.
    if (openIs(conversationId)) m_host.open.setSendingMessage(false);
    m_host.open.setBackgroundGeneratingConversationId(std::nullopt);
    m_host.open.setSendingConversationId(std::nullopt);
    m_host.open.notifyListeners();
}
