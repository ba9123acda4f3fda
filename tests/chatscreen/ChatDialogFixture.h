#pragma once

#include "ChatScreenFixture.h"

#include <nlohmann/json.hpp>

// The chat screen's fixture with stored chats that carry a settings map, for
// the tests of the chat's settings dialogs.
class ChatDialogFixture : public ChatScreenFixture
{
protected:
    // A stored chat with the given settings map, opened in the engine unless asked not to.
    void storeChat(const QString &id, const nlohmann::ordered_json &settingsMap, bool open = true)
    {
        ChatConversation conversation{
            .id = id, .title = QStringLiteral("Chat ") + id, .settings = JsonObject(settingsMap)};
        TestUtil::await(db.insertConversation(conversation));
        TestUtil::await(chat.loadConversations(true));
        if (open) TestUtil::await(chat.selectConversation(id));
    }
    // The settings map as stored in the database (null when the chat is not there).
    nlohmann::ordered_json storedMap(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == id) return c.settings.json();
        return nlohmann::ordered_json();
    }
};
