#pragma once

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "services/storage/DeletedMessage.h"

#include <QList>
#include <QStringList>

// What one home-sync application writes into the conversation database, applied
// as one transaction so a failure leaves the database as it was.
struct SyncedDatabaseChanges {
    // In every mode a message is written only into its own conversation (one
    // whose id another conversation's message has is left out), and a stored
    // message goes only when a deletion names it: a copy from another device
    // that lacks a message never deletes it.
    enum class Mode {
        // Not stored here: write the row and every message.
        insert,
        // Stored here and older: write the row and every message (the new
        // copy's fields win); stored messages it lacks stay.
        replace,
        // Stored here, same age or newer: add only the messages not stored (a
        // stored message is never overwritten) and list their ids in the
        // stored row's message ids; the row is otherwise kept.
        addMissing,
    };
    struct ConversationWrite {
        ChatConversation conversation;
        QList<ChatMessage> messages;
        Mode mode = Mode::insert;
        // With addMissing: also take the title (and its source setting) of
        // `conversation`, as the merge chose it, keeping the rest of the row.
        bool retitle = false;
        // Deletions of the conversation's messages that either side knows of:
        // its stored messages among them go, and all are noted here.
        QList<DeletedMessage> deletedMessages{};
    };

    QStringList deleteConversationIds;
    QStringList deleteFolderIds;
    QList<ConversationWrite> conversations;
    QList<ChatFolder> folders; // inserted or replaced whole

    bool isEmpty() const
    {
        return deleteConversationIds.isEmpty() && deleteFolderIds.isEmpty() && conversations.isEmpty() &&
               folders.isEmpty();
    }
};
