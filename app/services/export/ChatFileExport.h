#pragma once

#include "utils/Timestamp.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class ExportService;
struct ChatConversation;
struct ChatMessage;

// The Markdown, note-vault, JSON and clipboard exports of ExportService. The
// builders are pure; `exportTime` is the "exported on" time they write.
class ChatFileExport
{
public:
    ChatFileExport() = delete;

    static QString buildChatMarkdown(const ChatConversation &conversation, const QList<ChatMessage> &messages,
                                     const Timestamp &exportTime);
    static QString buildChatObsidian(const ChatConversation &conversation, const QList<ChatMessage> &messages);
    // Pretty-printed (two spaces) {"app", "exportedAt", "conversation", "messages"}.
    static QString buildChatJson(const ChatConversation &conversation, const QList<ChatMessage> &messages,
                                 const Timestamp &exportTime);
    static QString obsidianYamlQuoted(const QString &text);
    static QString obsidianModelTag(const QString &model);

    // Each writes its file into the export folder and gives its path.
    static QCoro::Task<QString> exportMarkdown(const ExportService &service, ChatConversation conversation,
                                               QList<ChatMessage> messages);
    static QCoro::Task<QString> exportObsidian(const ExportService &service, ChatConversation conversation,
                                               QList<ChatMessage> messages);
    static QCoro::Task<QString> exportJson(const ExportService &service, ChatConversation conversation,
                                           QList<ChatMessage> messages);
    // Puts the chat's Markdown on the clipboard; throws when there is none.
    static QCoro::Task<void> copyToClipboard(const ExportService &service, ChatConversation conversation,
                                             QList<ChatMessage> messages);
};
