#pragma once

class ChatProvider;
class HomeSyncService;

// Connects the chat engine's notifications to home sync: no exchange starts
// while a reply is generated, and one is scheduled after changes while idle.
namespace ChatSyncGate
{
void connect(ChatProvider &chat, HomeSyncService &sync);
}
