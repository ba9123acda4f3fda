#pragma once

#include "utils/Timestamp.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct ChatConversation;
struct ChatMessage;

// The choices every export format shares: which messages go out, under which
// speaker name, with which text, and how times and file names are written.
// Pure functions over the records.

// The text of one message as the exports write it.
struct ExportMessageText {
    QString content;
    std::optional<QString> reasoning; // trimmed; none when empty
    bool operator==(const ExportMessageText &) const = default;
};

// False for tool and MCP traces (by role or by their stored opening words).
bool isExportableMessage(const ChatMessage &message);
QList<ChatMessage> exportableMessages(const QList<ChatMessage> &messages);
// How many of the messages exportableMessages keeps, without copying them.
qsizetype exportableMessageCount(const QList<ChatMessage> &messages);
// Participant id -> trimmed display name from the chat's "participants" list;
// entries that cannot be read are skipped.
QHash<QString, QString> exportParticipantNames(const ChatConversation &conversation);
// "You", "System", the participant's name, or "Assistant".
QString exportSpeakerName(const ChatMessage &message, const QHash<QString, QString> &participantNames);
// The cleaned answer (reasoning split off, hidden tags and one "[Speaker]:" removed).
ExportMessageText exportMessageText(const ChatMessage &message, const QString &speakerName);

// A file name base from a title: forbidden characters as "_", at most 80 code
// points and 199 UTF-8 bytes, "chat" when nothing is left.
QString exportSafeFileName(const QString &title);
// base + ".txt", or base + " (n).txt" for the first n from 2 whose lower-case
// form is unused; the chosen name is added to `used` in lower case.
QString uniqueExportEntryName(const QString &base, QSet<QString> &used);
// Every run of whitespace as one space (not trimmed).
QString exportCollapseWhitespace(const QString &text);
// The title as headings show it: whitespace runs as one space, trimmed.
QString exportDisplayTitle(const QString &title);

// "YYYY-MM-DD HH:MM:SS.mmm" (+ microseconds when not zero, + "Z" for UTC).
QString exportLongTime(const Timestamp &time);
// The first 19 characters of the long time.
QString exportShortTime(const Timestamp &time);
// "YYYY-MM-DDTHH:MM:SS.mmm" with the same rules.
QString exportIsoTime(const Timestamp &time);
// "YYYY-MM-DD".
QString exportIsoDate(const Timestamp &time);
