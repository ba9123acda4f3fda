#pragma once

#include "models/NetworkSnapshot.h"
#include "providers/ChatProvider.h"
#include "providers/chat/ReplySession.h"

#include <nlohmann/json.hpp>

// The engine's private state, for tests that set up a situation directly.
class ChatProviderTestAccess
{
public:
    using Reply = std::shared_ptr<ReplySession>;
    static void _setCurrentConversation(ChatProvider &p, std::optional<ChatConversation> v)
    {
        p._setCurrentConversation(std::move(v));
    }
    static void _setCurrentMessages(ChatProvider &p, QList<ChatMessage> v) { p._setCurrentMessages(std::move(v)); }
    static void _setError(ChatProvider &p, std::optional<QString> v) { p._setError(std::move(v)); }
    static void _setErrorDetail(ChatProvider &p, std::optional<QString> v) { p._setErrorDetail(std::move(v)); }
    static void _setIsSendingMessage(ChatProvider &p, bool v) { p._setIsSendingMessage(v); }
    static void _setSendingConversationId(ChatProvider &p, std::optional<QString> v)
    {
        p._setSendingConversationId(std::move(v));
    }
    // Memory changes as a reply's tool calls would have left them.
    static void setMemoryEvents(ChatProvider &p, const QString &messageId, QList<MemoryEvent> events)
    {
        p._memoryEvents[messageId] = std::move(events);
        p.notifyListeners();
    }
    static void _setSessionWarm(ChatProvider &p, bool v) { p._setSessionWarm(v); }
    static void _setIsCompacting(ChatProvider &p, bool v) { p._setIsCompacting(v); }
    static void _setCompactionInFlight(ChatProvider &p, bool v) { p._setCompactionInFlight(v); }
    static void _setPendingToast(ChatProvider &p, ChatToast v) { p._setPendingToast(v); }
    static void _setStreamingStatus(ChatProvider &p, std::optional<QString> v) { p._setStreamingStatus(std::move(v)); }
    // The hosted tools as LM Studio integrations for these settings.
    static QCoro::Task<nlohmann::ordered_json> proIntegrations(ChatProvider &p, AppSettings settings)
    {
        return p._proBuildEphemeralIntegrations(false, true, {}, std::move(settings));
    }
    // A reply of the open chat, as a send starts one.
    static Reply beginReply(ChatProvider &p) { return p._beginReply(p.currentConversationId()); }
    static void endReply(ChatProvider &p, const Reply &r) { p._endReply(r); }
    static void startPartialSaveTimer(ChatProvider &p, const Reply &r) { p._startPartialSaveTimer(*r); }
    static QCoro::Task<> savePartial(ChatProvider &p, Reply r) { return p._savePartialResponse(std::move(r)); }
    static QCoro::Task<> stopPartialSaves(ChatProvider &p, Reply r) { return p._stopPartialSaveTimer(std::move(r)); }
    static QCoro::Task<> _keepPartialReplyAfterError(ChatProvider &p, QString id, QString text)
    {
        return p._keepPartialReplyAfterError(std::move(id), std::move(text));
    }
    // A LAN server that answered the preflight, as if the open chat's reply streamed from it.
    static void setLanStreamTarget(ChatProvider &p, QString name, QString host, QString uri)
    {
        if (ReplySession *r = p.foregroundReply())
            r->lanTarget =
                ReplySession::LanTarget{std::move(name), std::move(host), std::move(uri), ++p.m_lanTargetSerial};
    }
    static bool lostLan(const NetworkSnapshot &snapshot) { return ChatProvider::_lostLan(snapshot); }
    static QCoro::Task<> _sendMessageImpl(ChatProvider &p, QString text, AppSettings settings)
    {
        return p._sendMessageImpl(std::move(text), std::move(settings), std::nullopt, std::nullopt, nullptr, nullptr);
    }
};
