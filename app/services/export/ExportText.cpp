/*
 * Picks the chat messages that go into an export and turns speakers, answers, titles and times
 * into the strings it shows. The filter comes first; the participant map then gives a message its
 * speaker name, and exportMessageText needs that same name to remove a matching "[Name]:" prefix.
 * File names are built in two steps: a base made from the title, then an entry name that is unique
 * within the caller's set. Nothing is remembered between calls except compiled expressions and
 * what that set holds.
 */
#include "services/export/ExportText.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"
#include "utils/ExpressionTags.h"
#include "utils/ResponseParser.h"

#include <QRegularExpression>

#include <algorithm>

#include <nlohmann/json.hpp>

bool isExportableMessage(const ChatMessage &message)
{
    if (message.role == u"tool" || message.role == u"mcp") return false;
    // These opening words count only for the assistant, so a user who writes "MCP call:" keeps the
    // message. The "Tool call:" test below has no role condition.
    if (message.role == u"assistant" &&
        (message.content.startsWith(u"MCP call:") || message.content.startsWith(QStringLiteral("🔧 MCP call:"))))
        return false;
    return !message.content.startsWith(u"Tool call:");
}

// Uses the same predicate as exportableMessages, so the count equals the size of that list. Change
// the rule in isExportableMessage, not here.
qsizetype exportableMessageCount(const QList<ChatMessage> &messages)
{
    return std::count_if(messages.cbegin(), messages.cend(), isExportableMessage);
}

QList<ChatMessage> exportableMessages(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> kept;
    kept.reserve(messages.size());
    for (const ChatMessage &m : messages)
        if (isExportableMessage(m)) kept.append(m);
    return kept;
}

// Blank names are left out of the map, so exportSpeakerName falls back to "Assistant" for them.
// When two entries share an id, the later one with a name wins.
QHash<QString, QString> exportParticipantNames(const ChatConversation &conversation)
{
    QHash<QString, QString> names;
    const nlohmann::ordered_json *list = conversation.settings.find("participants");
    // A chat without the setting, or with something other than a list there, gives an empty map,
    // not an error.
    if (!list || !list->is_array()) return names;
    for (const auto &entry : *list) {
        if (!entry.is_object()) continue;
        try {
            const GroupChatParticipant participant = GroupChatParticipant::fromJson(entry);
            const QString name = participant.displayName.trimmed();
            if (!name.isEmpty()) names.insert(participant.id, name);
        } catch (const std::exception &) {
            // A broken entry only loses its name: its messages are headed "Assistant".
        }
    }
    return names;
}

// The role is tested before the participant id, so a user message is "You" even if it carries an
// id. An id that is not in the map ends at "Assistant".
QString exportSpeakerName(const ChatMessage &message, const QHash<QString, QString> &participantNames)
{
    if (message.role == u"user") return QStringLiteral("You");
    if (message.role == u"system") return QStringLiteral("System");
    if (message.participantId) {
        const auto found = participantNames.constFind(*message.participantId);
        if (found != participantNames.cend()) return *found;
    }
    return QStringLiteral("Assistant");
}

ExportMessageText exportMessageText(const ChatMessage &message, const QString &speakerName)
{
    // User text is kept as typed apart from its ends: tags or a bracketed prefix in it may be
    // meant, so none of the model clean-up below applies.
    if (message.role == u"user") return {.content = message.content.trimmed(), .reasoning = std::nullopt};
    const ParsedResponse parsed = ResponseParser::parse(message.content);
    // A tag needs its "[": most answers have none and skip the search for it.
    QString text =
        parsed.answer.contains(u'[') ? ExpressionTags::extractExpressionTag(parsed.answer).text : parsed.answer;
    text = ResponseParser::stripHiddenModelTags(text).trimmed();
    // A "[Name]:" prefix the model wrote itself (any letter case) goes; matched by
    // hand, since compiling an expression per message dominated long exports.
    const qsizetype prefixEnd = speakerName.size() + 3;
    // The prefix is the name plus "[", "]" and ":". For "Ana" that is 6 characters, so "[ana]: Hi"
    // matches and becomes "Hi". The size test must come before the at() calls, which need an index
    // inside the text.
    if (!speakerName.isEmpty() && text.size() >= prefixEnd && text.startsWith(u'[') &&
        QStringView(text).mid(1, speakerName.size()).compare(speakerName, Qt::CaseInsensitive) == 0 &&
        text.at(speakerName.size() + 1) == u']' && text.at(speakerName.size() + 2) == u':') {
        qsizetype end = prefixEnd;
        // Stops at the end of the text, so a message that is only the prefix becomes empty.
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        text.remove(0, end);
    }
    std::optional<QString> reasoning;
    if (parsed.reasoning) {
        const QString trimmed = parsed.reasoning->trimmed();
        // Reasoning made only of whitespace counts as none, so callers need to test only whether
        // the optional is set.
        if (!trimmed.isEmpty()) reasoning = trimmed;
    }
    return {.content = text.trimmed(), .reasoning = reasoning};
}

QString exportCollapseWhitespace(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString out = text;
    return out.replace(whitespace, QStringLiteral(" "));
}

QString exportDisplayTitle(const QString &title)
{
    return exportCollapseWhitespace(title).trimmed();
}

namespace
{

// Control characters and the characters Windows does not allow in file names; "/" is also the path
// separator elsewhere.
bool isForbiddenFileNameChar(char32_t c)
{
    return c < 32 || c == 127 || c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'"' ||
           c == U'<' || c == U'>' || c == U'|';
}

// Cuts whitespace and dots in any mix from both ends. A name made only of them gives an empty
// string, because the first loop runs up to the end.
QString trimExportNameEnds(const QString &name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && (name.at(begin).isSpace() || name.at(begin) == u'.'))
        ++begin;
    while (end > begin && (name.at(end - 1).isSpace() || name.at(end - 1) == u'.'))
        --end;
    return name.mid(begin, end - begin);
}

} // namespace

// Whitespace is collapsed before the character test, so a tab or line break becomes a space and
// not "_". For example " a/b: c? " ends as "a_b_ c_".
QString exportSafeFileName(const QString &title)
{
    const QString collapsed = exportCollapseWhitespace(title);
    QList<char32_t> points;
    for (char32_t c : collapsed.toUcs4())
        points.append(isForbiddenFileNameChar(c) ? U'_' : c);
    QString name = QString::fromUcs4(points.constData(), points.size());
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    name.replace(spaces, QStringLiteral(" "));
    name = trimExportNameEnds(name);
    // Cutting by code points, not UTF-16 units, keeps a surrogate pair from being split in half.
    QList<uint> codePoints = name.toUcs4();
    if (codePoints.size() > 80) codePoints.resize(80);
    name = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
    // 80 code points can still be too many bytes: 80 emoji of four bytes are 320, so they are
    // removed one by one until 49 are left, which is 196 bytes.
    while (name.toUtf8().size() > 199 && !codePoints.isEmpty()) {
        codePoints.removeLast();
        name = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
    }
    // The cut may have left a space or dot at the new end. Trimming only shortens the name, so
    // both limits still hold.
    name = trimExportNameEnds(name);
    return name.isEmpty() ? QStringLiteral("chat") : name;
}

// Names are compared in lower case because some file systems ignore case: "Chat" and then "chat"
// give "Chat.txt" and "chat (2).txt". Pass the same set for all names that must differ from each
// other.
QString uniqueExportEntryName(const QString &base, QSet<QString> &used)
{
    QString candidate = base + u".txt";
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = base + u" (" + QString::number(n) + u").txt";
    used.insert(candidate.toLower());
    return candidate;
}

QString exportIsoTime(const Timestamp &time)
{
    return time.toIso8601();
}

QString exportLongTime(const Timestamp &time)
{
    QString text = time.toIso8601();
    const qsizetype t = text.indexOf(u'T');
    // Replaces only the separator between date and time; the rest of the ISO text stays as it is.
    if (t >= 0) text[t] = u' ';
    return text;
}

QString exportShortTime(const Timestamp &time)
{
    // "YYYY-MM-DD HH:MM:SS" is 10 + 1 + 8 = 19 characters, so the fraction and a "Z" fall away.
    return exportLongTime(time).left(19);
}

QString exportIsoDate(const Timestamp &time)
{
    return exportIsoTime(time).left(10);
}
