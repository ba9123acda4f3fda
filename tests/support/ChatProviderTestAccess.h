#pragma once

#include "models/NetworkSnapshot.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ChatTurn.h"

#include <nlohmann/json.hpp>

// The engine's reply steps, for tests that drive a reply's parts directly.
class ChatProviderTestAccess
{
public:
    using Reply = std::shared_ptr<ReplySession>;
    // A reply of the open chat, as a send starts one.
    static Reply beginReply(ChatProvider &p) { return p._beginReply(p.currentConversationId()); }
    static void endReply(ChatProvider &p, const Reply &r) { p.openChat().endReply(r); }
    // What the engine builds a reply's turn with.
    static ChatTurnHost turnHost(ChatProvider &p) { return p.turnHost(); }
    // A LAN server that answered the preflight, as if the open chat's reply streamed from it.
    static void setLanStreamTarget(ChatProvider &p, QString name, QString host, QString uri)
    {
        if (ReplySession *r = p.openChat().foregroundReply())
            r->lanTarget = ReplySession::LanTarget{std::move(name), std::move(host), std::move(uri),
                                                   p.network().nextLanTargetSerial()};
    }
    static bool lostLan(const NetworkSnapshot &snapshot) { return ChatNetworkWatch::lostLan(snapshot); }
};
