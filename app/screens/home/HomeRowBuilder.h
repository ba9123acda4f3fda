#pragma once

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "screens/home/HomeConversationRows.h"
#include "screens/home/HomeFolderRows.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ChatProvider;
class Timestamp;
struct AppSettings;

// What marks a row besides its record: the chat being opened, and the
// selection in selection mode, else the chat shown beside the list.
struct HomeRowMarks {
    std::optional<QString> opening;
    bool selectionMode = false;
    QStringList selectedIds;
    // Two columns only: the conversation in the detail pane.
    std::optional<QString> shownBeside;
};

// The rows of the home lists, made from the records: each conversation row's
// title, subtitle, time, picture and marks, and the folders view's rows.
class HomeRowBuilder
{
public:
    // The rows of `visible` in display order (branches under their parents);
    // `settings` (none without a settings owner) gives the personas and the
    // assistant's picture.
    QList<HomeListRow> conversationRows(const QList<ChatConversation> &visible, const ChatProvider &chat,
                                        const AppSettings *settings, const HomeRowMarks &marks, const QDateTime &now);
    // The folders with the number of listed conversations in each.
    static QList<HomeFolderRow> folderRows(const QList<ChatFolder> &folders, const QList<ChatConversation> &listed,
                                           const std::optional<QString> &openFolderId);

private:
    HomeListRow rowFor(const ChatConversation &conversation, bool isBranch, const ChatProvider &chat,
                       const AppSettings *settings, const HomeRowMarks &marks,
                       const QHash<QString, QString> &titlesById, const QDateTime &now) const;
    // Row texts that depend only on a title, or on a time and the current
    // minute: every keystroke in the search field rebuilds the list, and
    // parsing each title and converting each time to local time again made
    // showing all rows slow.
    QString cachedTitleSnippet(const QString &title) const;
    QString cachedTimeText(const Timestamp &at, const QDateTime &now) const;

    mutable QHash<QString, QString> m_titleSnippets;
    mutable QHash<qint64, QString> m_timeTexts;
    mutable qint64 m_timeTextsMinute = -1;
};
