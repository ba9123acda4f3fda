#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

struct ChatMessage;

// The JSON export's text, written straight from the records: the same text
// as building the whole document and dumping it with two-space indentation,
// without the document (for long chats the tree cost several times the read).
namespace ExportJson
{

// `text` as a JSON string literal, quotes included, escaped as the JSON
// library writes it (a lone surrogate as "?", as the UTF-8 conversion gives).
void appendString(QString &out, QStringView text);
// `value` dumped with two-space indentation as if it stood at `depth`.
void appendValue(QString &out, const nlohmann::ordered_json &value, int depth);
// The message's twenty keys (as ChatMessage::toJson gives them) as an object at `depth`.
void appendMessage(QString &out, const ChatMessage &message, int depth);
// The list of messages as an array at `depth`.
void appendMessages(QString &out, const QList<ChatMessage> &messages, int depth);

} // namespace ExportJson
