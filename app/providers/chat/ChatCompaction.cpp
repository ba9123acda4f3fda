// Compaction: the chat's own model compresses everything said so far (and an
// earlier summary) into a short memory that later requests send in place of
// the covered messages. The messages themselves are never changed.
#include "providers/chat/ChatCompaction.h"

#include "providers/chat/ChatBackgroundJobs.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatHistory.h"
#include "providers/chat/ChatReadiness.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/OneShotReply.h"
#include "providers/settings/SettingsProvider.h"
#include "utils/ResponseParser.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

const QString kCompactingStatus = QStringLiteral("Compacting chat…");

} // namespace

ChatCompaction::CompactBudgets ChatCompaction::compactBudgets(qint64 loadedContextTokens, const QString &systemText)
{
    CompactBudgets b;
    b.usable = loadedContextTokens > 0 ? static_cast<qint64>(std::floor(0.9 * double(loadedContextTokens))) : 0;
    b.summaryTokens = std::clamp<qint64>(b.usable / 4, 64, 2048);
    const qint64 system = static_cast<qint64>(std::ceil(double(systemText.size()) / 4.0));
    if (b.usable < 64) return b; // no valid transcript budget: the compaction fails
    b.transcriptTokens = std::clamp<qint64>(b.usable - b.summaryTokens - system, 64, b.usable);
    return b;
}

QString ChatCompaction::compactSystemText(bool groupChat)
{
    if (groupChat) {
        return QStringLiteral(
            "You compress a group conversation into a concise memory the same models can use as prior context. Keep "
            "who said what, names, decisions, facts, open questions, and the user's goals. Write in the same language "
            "as the chat. Do not greet. Do not mention that this is a summary.");
    }
    return QStringLiteral("You compress a conversation into a concise memory the same model can use as prior context. "
                          "Keep names, decisions, facts, open questions, and the user's goals. Write in the same "
                          "language as the chat. Do not greet. Do not mention that this is a summary.");
}

QString ChatCompaction::formatTurnsAsTranscript(const QList<ContextTurn> &turns)
{
    QString out;
    for (const ContextTurn &t : turns) {
        if (t.role == QLatin1String("summary")) {
            out += QStringLiteral("Previous summary:\n") + t.text;
        } else {
            out +=
                (t.role == QLatin1String("user") ? QStringLiteral("User: ") : QStringLiteral("Assistant: ")) + t.text;
        }
        out += QStringLiteral("\n\n");
    }
    return out.trimmed();
}

AppSettings ChatCompaction::settingsForCompact(const AppSettings &settings) const
{
    // Group chats take their first participant's model once group chats are
    // answered; until then every chat compacts with its own effective settings.
    return m_parts.effective.apply(settings);
}

QCoro::Task<> ChatCompaction::compactCurrentConversation(AppSettings settings, SettingsProvider *settingsProvider,
                                                         ModelLoadPresenter *context)
{
    if (!m_open.conversation() || m_open.isSendingMessage() || m_open.isCompacting() || m_open.compactionInFlight())
        co_return;
    co_await compact(std::move(settings), settingsProvider, context);
}

QCoro::Task<> ChatCompaction::compact(AppSettings settings, SettingsProvider *settingsProvider,
                                      ModelLoadPresenter *context)
{
    if (!m_open.conversation()) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    const QString conversationId = m_open.conversation()->id;
    const QList<ChatMessage> snapshot = m_open.messages();
    const bool groupChat = m_open.isGroupChat();
    const std::optional<QString> existingSummary = m_parts.history.compactSummary();

    AppSettings compact = settingsForCompact(settings);
    if (!ChatRules::hasUsableModelSelection(compact)) {
        m_open.setPendingToast(ChatToast::compactNeedModel);
        m_open.notifyListeners();
        co_return;
    }
    m_open.setCompacting(true);
    m_open.setCompactionInFlight(true);
    m_open.setCompactionCancelRequested(false);
    m_open.setStreamingStatus(kCompactingStatus);
    m_open.notifyListeners();

    std::optional<ChatToast> outcome;
    try {
        if (!groupChat) {
            const std::optional<AppSettings> ready =
                co_await m_parts.readiness.ensureChatBackendReady(compact, settingsProvider, context);
            if (alive.expired()) co_return;
            if (!ready) throw ChatToast::compactNeedModel;
            compact = *ready;
        }
        if (m_open.compactionCancelRequested()) throw 0;

        QList<ChatMessage> kept;
        for (const ChatMessage &m : snapshot) {
            if (!FailedMessages::isTempId(m.id)) kept.append(m);
        }
        // The compact point of the snapshot's chat, which is still the open one here.
        const QList<ChatMessage> fresh = m_parts.history.messagesAfterCompact(kept);
        if (fresh.isEmpty() && (!existingSummary || existingSummary->trimmed().isEmpty())) {
            throw ChatToast::compactFailed;
        }
        const QString system = compactSystemText(groupChat);
        const CompactBudgets budgets = compactBudgets(m_parts.history.loadedContextTokens(compact), system);
        if (budgets.usable < 64) throw std::runtime_error("The model's usable context is under 64 tokens.");
        const QList<ContextTurn> fitted =
            ContextFit::fit(existingSummary, static_cast<int>(budgets.transcriptTokens), ContextFitMode::roll,
                            m_parts.history.turnsFromMessages(fresh, false));
        const QString transcript = formatTurnsAsTranscript(fitted);
        if (transcript.isEmpty()) throw ChatToast::compactFailed;

        AppSettings request = compact;
        request.temperature = 0.2;
        request.maxTokens = budgets.summaryTokens;
        request.reasoning = QStringLiteral("off");
        request.enableToolUse = false;
        request.enableWebSearch = false;
        request.systemPrompt = QString();
        request.selectedSystemPromptId.reset();
        auto cancelled = [this] { return m_open.compactionCancelRequested(); };
        const OneShotReply reply = co_await m_parts.jobs.oneShotCompletion(request, system, transcript, cancelled);
        if (alive.expired()) co_return;
        if (m_open.compactionCancelRequested()) throw 0;

        const QString raw = reply.content.trimmed().isEmpty() ? reply.reasoning : reply.content;
        const QString summary = ResponseParser::answerOnly(raw).trimmed();
        if (summary.isEmpty()) throw ChatToast::compactFailed;
        if (kept.isEmpty()) throw ChatToast::compactFailed;
        const QString coveredThrough = kept.last().id;

        std::optional<ChatConversation> target = m_list.byId(conversationId);
        if (!target && m_open.conversation() && m_open.conversation()->id == conversationId) {
            target = m_open.conversation();
        }
        if (!target) throw ChatToast::compactFailed;
        nlohmann::ordered_json map = target->settings.json();
        map[std::string(ChatSettingsKeys::compactSummary)] = summary.toStdString();
        map[std::string(ChatSettingsKeys::compactThroughMessageId)] = coveredThrough.toStdString();
        if (groupChat) {
            // Every participant starts a new server-side session with the summary.
            nlohmann::ordered_json participants = nlohmann::ordered_json::array();
            const auto it = map.find(std::string(ChatSettingsKeys::participants));
            if (it != map.end() && it->is_array()) {
                for (nlohmann::ordered_json p : *it) {
                    if (p.is_object()) p.erase("lastResponseId");
                    participants.push_back(std::move(p));
                }
            }
            map[std::string(ChatSettingsKeys::participants)] = participants;
        }
        ChatConversation updated = *target;
        updated.settings = JsonObject(map);
        updated.lastResponseId.reset();
        updated.updatedAt = m_clock.now();
        co_await m_open.storeUpdateConversation(updated);
        if (alive.expired()) co_return;
        m_list.sync(updated);
        if (m_open.conversation() && m_open.conversation()->id == conversationId) {
            m_open.conversation() = updated;
            m_open.setSessionWarm(false);
        }
    } catch (ChatToast toast) {
        outcome = toast;
    } catch (int) {
        // Stopped by the user: no notice, nothing stored.
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Compact chat failed: ") + QString::fromUtf8(e.what());
        if (!m_open.compactionCancelRequested()) outcome = ChatToast::compactFailed;
    }
    if (alive.expired()) co_return;
    if (outcome && !m_open.compactionCancelRequested()) m_open.setPendingToast(*outcome);
    m_open.setCompacting(false);
    m_open.setCompactionInFlight(false);
    if (m_open.ownStreamingStatus() == kCompactingStatus) m_open.setStreamingStatus(std::nullopt);
    m_open.notifyListeners();
}
