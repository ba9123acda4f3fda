#pragma once

#include "models/ChatConversation.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The one rule for which conversations the home screen lists: with a folder
// open only that folder's conversations (chats and groups alike), otherwise the
// tab's kind; a lower-cased query narrows by title.
QList<ChatConversation> filterHomeConversations(const QList<ChatConversation> &conversations,
                                                const std::optional<QString> &openFolderId, bool groupsWanted,
                                                const QString &query);

// How many conversations lie in the folder; with none, how many lie in no folder.
int folderConversationCount(const QList<ChatConversation> &conversations, const std::optional<QString> &folderId);

// One entry of the home list: roots in order, each followed by its branches, then
// the branches whose parent is not listed as a root.
struct HomeDisplayItem {
    ChatConversation conversation;
    bool isBranch = false;
};
QList<HomeDisplayItem> buildHomeDisplayItems(const QList<ChatConversation> &visible);

// The row's time of last change: "HH:mm" the same day count, "Yesterday", a
// weekday within a week, else d/M/yyyy. Fixed English in every language.
QString formatHomeRowTime(const QDateTime &time, const QDateTime &now);
