/*
 * Decides who replies in a group chat and what text each of them is given, working only from the
 * messages and participants passed in. A user message goes through responders, which picks by
 * mention or turn mode; buildGroupChatInput then wraps the other replies around the user's text,
 * and groupSystemPrompt sets the participant's role. OwnNamePrefix removes a name the model puts
 * before its reply, and nextCycleStep reads the newest reply for a mention to find who is asked
 * next. Apart from compiled patterns nothing is kept between calls. Rows with a temporary id stay
 * out of history, context, reply counts and session heads.
 */
#include "providers/chat/group/GroupChatTurns.h"

#include "models/ProviderKind.h"
#include "utils/ExpressionTags.h"
#include "utils/ResponseParser.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace
{

// The id alone marks a temporary row: "temp_17" is one, "17" is not. A stored id must therefore
// never begin with this prefix, or its row would vanish from the context.
const QString kTempPrefix = QStringLiteral("temp_");

// Capitals are missing because the mention search passes text already in lower case. Letters
// beyond ASCII are not word characters here, so they end a name like a space does.
bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool wordCharAt(const QString &text, qsizetype index)
{
    // A place before the start or past the end counts as no word character, so a name at either
    // edge of the text needs no special case.
    return index >= 0 && index < text.size() && isAsciiWordChar(text.at(index));
}

// The first occurrence of `needle` in `text` for which `counts` holds.
bool findCounting(const QString &text, const QString &needle, const std::function<bool(qsizetype)> &counts)
{
    // An empty needle is found at every place and would not move the search forward, so the loop
    // could run for ever.
    if (needle.isEmpty()) return false;
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0) return false;
        if (counts(at)) return true;
        // A refused hit does not end the search. For "@ann" in "@anna @ann", the hit at 0 is
        // refused because an "a" follows; the search goes on from 4, finds 6, and that one stands
        // at the end of the text and counts.
        from = at + needle.size();
    }
    return false;
}

// Reduces a stored reply to what other participants should read: the parsed answer without its
// expression tag and image prompts. The result can be empty, for example when a reply was nothing
// but an image prompt.
QString contextText(const QString &stored)
{
    QString text = ResponseParser::parse(stored).answer;
    text = ExpressionTags::extractExpressionTag(text).text;
    // The lazy match ends at the first closing bracket, so text between two image tags survives,
    // and the dot option lets a tag span several lines.
    static const QRegularExpression tag(QStringLiteral("\\[IMG_PROMPT:\\s*.+?\\]"),
                                        QRegularExpression::DotMatchesEverythingOption);
    // Catches a tag whose closing bracket never came, as in a reply that was cut off, and drops
    // everything from it to the end. It runs after the complete tags are gone.
    static const QRegularExpression cutOff(QStringLiteral("\\[IMG_PROMPT:[^\\]]*$"));
    text.remove(tag);
    text.remove(cutOff);
    return text.trimmed();
}

} // namespace

ChatReplyRoute GroupChatTurns::replyRoute(bool isGroupChat, const QString &providerKind)
{
    // The group test comes first, so a group chat takes the group route whatever provider kind is
    // passed; each participant may use a back-end of its own.
    if (isGroupChat) return ChatReplyRoute::group;
    return isOnDeviceKind(providerKind) ? ChatReplyRoute::onDevice : ChatReplyRoute::network;
}

bool GroupChatTurns::isOnDeviceKind(const QString &kind)
{
    return ProviderKinds::needsNoServer(ProviderKinds::fromName(kind));
}

bool GroupChatTurns::usesOnDeviceWeights(const QString &kind)
{
    // This asks ProviderKinds a different question from isOnDeviceKind, which tests for needing no
    // server, so one must not be swapped for the other.
    return ProviderKinds::isOnDevice(ProviderKinds::fromName(kind));
}

bool GroupChatTurns::mustRunSequentially(const QStringList &kinds)
{
    // One such participant beside any number of networked ones may still run in parallel; the
    // second one forces the turns into sequence.
    return std::count_if(kinds.cbegin(), kinds.cend(), [](const QString &k) { return isOnDeviceKind(k); }) > 1;
}

QString GroupChatTurns::stripOwnNamePrefix(const QString &text, const QString &name)
{
    return OwnNamePrefix(name).strip(text);
}

// Compiles both patterns once, so one object can strip many texts for the same name. A blank name
// leaves the patterns empty, which strip takes as nothing to remove.
GroupChatTurns::OwnNamePrefix::OwnNamePrefix(const QString &name) : m_name(name)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) return;
    // Escaping makes the name literal: in a name such as "C++ (dev)", the plus signs and brackets
    // would otherwise act as pattern syntax.
    const QString escaped = QRegularExpression::escape(trimmedName);
    // This form has the colon inside the bold marks, as in "**[Ann]:** Hi". The plain pattern
    // below covers "[Ann]: Hi" and "**[Ann]**: Hi".
    m_bold = QRegularExpression(QStringLiteral("^\\s*\\*\\*\\[") + escaped + QStringLiteral("\\]:\\*\\*[ \\t]*"),
                                QRegularExpression::CaseInsensitiveOption);
    m_plain = QRegularExpression(QStringLiteral("^\\s*(?:\\*\\*)?\\[") + escaped +
                                     QStringLiteral("\\](?:\\*\\*)?\\s*:(?:\\*\\*)?[ \\t]*"),
                                 QRegularExpression::CaseInsensitiveOption);
}

QString GroupChatTurns::OwnNamePrefix::strip(const QString &text) const
{
    if (m_bold.pattern().isEmpty() || text.isEmpty()) return text;
    QString head;
    QString body = text;
    static const QRegularExpression leadingSpace(QStringLiteral("^\\s+"));
    // What "\s" matches at the start, passed over without copying the text.
    qsizetype start = 0;
    while (start < text.size() && QStringView(u" \t\n\v\f\r").contains(text[start]))
        ++start;
    if (QStringView(text).mid(start).startsWith(QLatin1String("<think>"))) {
        const qsizetype close = text.indexOf(QLatin1String("</think>"));
        // The thinking block is still open, so the answer has not begun and there is no prefix to
        // judge yet.
        if (close < 0) return text;
        // 8 is the length of the closing tag, so the head keeps the tag and the body starts right
        // behind it.
        head = text.left(close + 8);
        body = text.mid(close + 8);
    }
    QRegularExpressionMatch match = m_bold.match(body);
    if (!match.hasMatch()) match = m_plain.match(body);
    // Without a prefix the original text goes back untouched, its thinking block and leading
    // spaces included.
    if (!match.hasMatch()) return text;
    const QString rest = body.mid(match.capturedEnd());
    if (head.isEmpty()) return rest;
    // One line break always separates the thinking block from the answer. "<think>x</think>", two
    // line breaks and "[Ann]: Hi" become the block, one line break and "Hi".
    return head + QLatin1Char('\n') + QString(rest).remove(leadingSpace);
}

bool GroupChatTurns::isTemp(const ChatMessage &message)
{
    return message.id.startsWith(kTempPrefix);
}

bool GroupChatTurns::isParticipantReply(const ChatMessage &message)
{
    // An assistant row without a participant id belongs to no one in the group and does not count
    // as a participant's reply.
    return message.role == QLatin1String("assistant") && message.participantId.has_value();
}

int GroupChatTurns::lastUserIndex(const QList<ChatMessage> &messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).role == QLatin1String("user")) return int(i);
    // Callers build on -1: contextReplies adds one and starts at row 0, and packedHistory returns
    // an empty list.
    return -1;
}

QList<ChatMessage> GroupChatTurns::packedHistory(const QList<ChatMessage> &messages)
{
    const int last = lastUserIndex(messages);
    QList<ChatMessage> history;
    // Covers both a list without a user row (-1) and one whose only user row comes first (0);
    // neither has anything before it.
    if (last < 1) return history;
    for (int i = 0; i < last; ++i)
        if (!isTemp(messages.at(i))) history.append(messages.at(i));
    return history;
}

QList<ChatMessage> GroupChatTurns::contextReplies(const QList<ChatMessage> &messages, const QString &participantId,
                                                  bool sinceLastUser)
{
    qsizetype start = 0;
    if (sinceLastUser) {
        // Starts where packedHistory stops: that one takes the rows before the last user message,
        // this the rows after it, so a packed turn gets no reply twice.
        start = lastUserIndex(messages) + 1;
    } else {
        // A participant with a running session already knows everything up to its own last reply,
        // so only what others said afterwards is collected. If it has not replied yet, start stays
        // 0 and the whole chat is searched.
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            const ChatMessage &m = messages.at(i);
            if (m.role == QLatin1String("assistant") && m.participantId == participantId) {
                start = i + 1;
                break;
            }
        }
    }
    QList<ChatMessage> replies;
    for (qsizetype i = start; i < messages.size(); ++i) {
        const ChatMessage &m = messages.at(i);
        if (!isParticipantReply(m) || isTemp(m)) continue;
        if (!sinceLastUser && m.participantId == participantId) continue;
        replies.append(m);
    }
    return replies;
}

int GroupChatTurns::repliesSinceLastUser(const QList<ChatMessage> &messages)
{
    // Counts backwards up to the newest user row, so each user message begins the count again at
    // zero.
    int count = 0;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == QLatin1String("user")) break;
        if (isParticipantReply(m) && !isTemp(m)) ++count;
    }
    return count;
}

// Gives one entry for each distinct id, in the order of the ids, holding the response id of that
// participant's newest stored reply.
QList<std::pair<QString, std::optional<QString>>> GroupChatTurns::sessionHeads(const QList<ChatMessage> &messages,
                                                                               const QStringList &participantIds)
{
    QList<std::pair<QString, std::optional<QString>>> heads;
    // Ids still waiting for their newest reply. The same set drops repeated ids in the first loop,
    // and the walk ends early once it is empty.
    QSet<QString> unresolved;
    for (const QString &id : participantIds) {
        if (unresolved.contains(id)) continue;
        unresolved.insert(id);
        heads.append({id, std::nullopt});
    }
    for (qsizetype i = messages.size() - 1; i >= 0 && !unresolved.isEmpty(); --i) {
        const ChatMessage &m = messages.at(i);
        if (!isParticipantReply(m) || isTemp(m) || !unresolved.contains(*m.participantId)) continue;
        // The first hit from the end settles a participant even when that reply has no response
        // id: the head is then empty, and no older reply is used in its place.
        unresolved.remove(*m.participantId);
        for (auto &head : heads)
            if (head.first == *m.participantId) head.second = m.responseId;
    }
    return heads;
}

bool GroupChatTurns::sessionFieldsChanged(const GroupChatParticipant &before, const GroupChatParticipant &after)
{
    // Only the fields that decide which model, back-end and instructions answer are compared.
    // Renaming a participant, for instance, is not a change here.
    return before.modelId != after.modelId || before.providerKind != after.providerKind ||
           before.cloudProviderId != after.cloudProviderId || before.personaId != after.personaId ||
           before.systemPrompt != after.systemPrompt;
}

// Lists who replied from the start row up to the next user message, each once and in order of
// first reply: A, B, A, then a user row and C give A and B. A negative start is read as 0, and one
// past the end gives nothing.
QStringList GroupChatTurns::regenerateParticipantIds(const QList<ChatMessage> &messages, int start)
{
    QStringList ids;
    for (qsizetype i = std::max(0, start); i < messages.size(); ++i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == QLatin1String("user")) break;
        if (isParticipantReply(m) && !ids.contains(*m.participantId)) ids.append(*m.participantId);
    }
    return ids;
}

// Matches in lower case, so capitals make no difference. Each participant id appears at most once,
// and the order follows the length of the names, not their place in the text.
QStringList GroupChatTurns::parseMentions(const QString &text, const QList<GroupChatParticipant> &participants,
                                          bool allowPlainName)
{
    const QString lower = text.toLower();
    QList<GroupChatParticipant> sorted = participants;
    // Longer names come first so that they win where a caller takes only the first id: with "Ann"
    // and "Ann Lee", a reply naming Ann Lee matches both, but Ann Lee leads. Equal lengths keep
    // the participants' order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const GroupChatParticipant &a, const GroupChatParticipant &b) {
        return a.displayName.size() > b.displayName.size();
    });
    QStringList ids;
    for (const GroupChatParticipant &p : sorted) {
        const QString name = p.displayName.toLower();
        // An empty name would turn any "[]" or lone "@" into a mention.
        if (name.isEmpty() || ids.contains(p.id)) continue;
        const QString at = QLatin1Char('@') + name;
        const bool bracket = lower.contains(QLatin1Char('[') + name + QLatin1Char(']'));
        // Only the end of the name is checked here: "@ann," names Ann, "@anna" does not. The
        // bracket form needs no such check because the brackets mark both ends.
        const bool atForm =
            bracket || findCounting(lower, at, [&](qsizetype i) { return !wordCharAt(lower, i + at.size()); });
        // A plain name needs a boundary on both sides, so "ann" is not found inside "joanna" or
        // "anna".
        const bool bare = atForm || (allowPlainName && findCounting(lower, name, [&](qsizetype i) {
                                         return !wordCharAt(lower, i - 1) && !wordCharAt(lower, i + name.size());
                                     }));
        if (bare) ids.append(p.id);
    }
    return ids;
}

QString GroupChatTurns::buildGroupChatInput(const QList<ChatMessage> &messages, const QString &userText,
                                            const GroupChatParticipant &participant,
                                            const QList<GroupChatParticipant> &participants, bool packed,
                                            bool respondToUserOnly)
{
    // Returned exactly as given, without even trimming, since this participant is not to see what
    // the others wrote.
    if (respondToUserOnly) return userText;
    // A packed turn takes the replies since the last user message, its own included; an unpacked
    // one takes only what others said after its own last reply.
    const QList<ChatMessage> replies = contextReplies(messages, participant.id, packed);
    QStringList lines;
    bool anyOwn = false;
    for (const ChatMessage &reply : replies) {
        const bool own = reply.participantId == participant.id;
        anyOwn = anyOwn || own;
        // The name kept when the reply's author is no longer among the participants, so the reply
        // still counts as context.
        QString name = QStringLiteral("Assistant");
        for (const GroupChatParticipant &p : participants) {
            if (p.id == reply.participantId) {
                name = p.displayName;
                break;
            }
        }
        const QString text = contextText(reply.content);
        // A reply with nothing left after cleaning gets no line; otherwise the model would see a
        // name with no words behind it.
        if (text.isEmpty()) continue;
        lines.append(QLatin1Char('[') + name + (own ? QStringLiteral("] (you): ") : QStringLiteral("]: ")) + text);
    }
    if (lines.isEmpty()) return userText.trimmed();
    QString input = anyOwn ? QStringLiteral("--- Replies so far (yours are marked \"(you)\") ---\n")
                           : QStringLiteral("--- Other participants' responses for context ---\n");
    for (const QString &line : lines)
        input += line + QStringLiteral("\n\n");
    input += QStringLiteral("--- End of other responses ---\n\n");
    input += userText + QLatin1Char('\n');
    // Drops the line break added after the user's text. With Bob's reply "Hi" and the user text
    // "What now?", the input is the heading, "[Bob]: Hi", a blank line, the end mark, a blank line
    // and "What now?".
    return input.trimmed();
}

bool GroupChatTurns::isPackedParticipantTurn(const GroupChatParticipant &participant, const QString &kind)
{
    // Only a back-end that speaks LM Studio's HTTP interface can go on from lastResponseId.
    // Without that id, as on a first turn, or on another back-end, the turn is packed.
    return !(ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(kind)) && participant.lastResponseId);
}

QString GroupChatTurns::mergeGroupError(const std::optional<QString> &existing, const QString &line)
{
    if (existing && !existing->isEmpty() && !existing->contains(line)) return *existing + QLatin1Char('\n') + line;
    return line;
}

QString GroupChatTurns::normalizedTurnMode(const QString &mode)
{
    // The comparison is exact, so an empty, unknown or differently capitalised mode ends up as
    // round robin.
    if (mode == QLatin1String("manual") || mode == QLatin1String("random")) return mode;
    return QStringLiteral("roundRobin");
}

QList<GroupChatParticipant> GroupChatTurns::responders(const QString &messageText,
                                                       const QList<GroupChatParticipant> &participants,
                                                       const QString &turnMode, bool autonomousMode,
                                                       const std::function<int(int)> &pickRandom)
{
    // Mentions come before the turn mode, so a named participant answers even in manual mode.
    // Plain names are not accepted here, so speaking about Ann does not keep the others from
    // replying.
    const QStringList mentioned = parseMentions(messageText, participants, false);
    QList<GroupChatParticipant> chosen;
    if (!mentioned.isEmpty()) {
        // Going through the participants keeps their order: for the list Ann, Bob, the text "@Bob
        // and @Ann" still lets Ann reply first.
        for (const GroupChatParticipant &p : participants)
            if (mentioned.contains(p.id)) chosen.append(p);
        return chosen;
    }
    if (participants.isEmpty()) return chosen;
    const QString mode = normalizedTurnMode(turnMode);
    if (mode == QLatin1String("manual")) return chosen;
    if (mode == QLatin1String("random")) {
        const int n = int(participants.size());
        // Clamping keeps a picker's odd result within the list: with three participants, 7 becomes
        // 2 and -1 becomes 0. Without a picker the first one is taken.
        const int index = pickRandom ? std::clamp(pickRandom(n), 0, n - 1) : 0;
        chosen.append(participants.at(index));
        return chosen;
    }
    // In autonomous mode only the first participant opens the round; the cycle picks those who
    // follow by their mentions.
    if (autonomousMode) {
        chosen.append(participants.first());
        return chosen;
    }
    return participants;
}

GroupChatTurns::CycleStep GroupChatTurns::nextCycleStep(const QList<ChatMessage> &messages,
                                                        const QList<GroupChatParticipant> &participants)
{
    CycleStep step;
    const ChatMessage *last = nullptr;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = messages.at(i);
        if (m.role == QLatin1String("user")) break;
        if (m.role == QLatin1String("assistant")) {
            last = &m;
            break;
        }
    }
    // Without a reply since the last user message nobody can have been mentioned, so the step goes
    // back as it was created.
    if (!last) return step;
    // The cap is tested before the mentions, so two participants who keep naming each other still
    // come to a halt.
    if (repliesSinceLastUser(messages) >= kAutonomousReplyCap) {
        step.kind = CycleStep::Kind::capReached;
        return step;
    }
    QStringList ids = parseMentions(last->content, participants, true);
    // A reply often names its own author, who must not be asked to answer itself. If no other name
    // remains, no one is asked.
    if (last->participantId) ids.removeAll(*last->participantId);
    if (ids.isEmpty()) return step;
    step.kind = CycleStep::Kind::ask;
    step.participantId = ids.first();
    return step;
}

QString GroupChatTurns::groupSystemPrompt(const PromptParts &p)
{
    const QString others = p.otherNames.isEmpty() ? QStringLiteral("none") : p.otherNames.join(QStringLiteral(", "));
    const QString quotedUser = QLatin1Char('"') + p.userName + QLatin1Char('"');
    QString prompt;
    prompt += QStringLiteral("You are ") + p.displayName + QStringLiteral(" in a group chat.\n");
    prompt += QStringLiteral("The human user you are talking to is named ") + quotedUser +
              QStringLiteral(". When addressing or referring to the human user, ALWAYS use second person (\"you\"), "
                             "never third person (") +
              quotedUser + QStringLiteral("). Other AI participants: ") + others + QStringLiteral(".\n");
    const QString scenario = p.scenario.trimmed();
    // A scenario of spaces only adds no line.
    if (!scenario.isEmpty()) prompt += QStringLiteral("Context/scenario: ") + scenario + QLatin1Char('\n');
    prompt += QStringLiteral("Rules:\n");
    prompt += QStringLiteral("- Do NOT repeat or summarise what other AIs said.\n");
    prompt +=
        QStringLiteral("- Speak in first person as ") + p.displayName + QStringLiteral("; keep your own persona.\n");
    prompt += QStringLiteral("- Be concise. One focused answer is better than a long one.\n");
    prompt += QStringLiteral("- Write only your reply; do not start it with your name in [brackets].\n");
    // Goes with buildGroupChatInput, which under the same setting leaves the others' replies out;
    // the rule on addressing other AIs would have no use there.
    if (p.respondToUserOnly) {
        prompt += QStringLiteral("- Reply ONLY to ") + p.userName +
                  QStringLiteral(". Never answer or argue with other AIs.\n");
    } else {
        const QString example = p.otherNames.isEmpty() ? QStringLiteral("Other") : p.otherNames.first();
        prompt += QStringLiteral("- If you must reference another AI, address them by name in [brackets] (e.g. \"[") +
                  example + QStringLiteral("], I disagree...\") so ") + p.userName +
                  QStringLiteral(" can tell who is being addressed.\n");
    }
    prompt += QLatin1Char('\n');
    // The persona text comes last, after a blank line. The fallback is used only when no
    // participant prompt is set; one that is set but empty is taken as it is.
    prompt += p.participantPrompt ? *p.participantPrompt : p.fallbackPrompt;
    return prompt;
}

QString GroupChatTurns::memoryBlockPreamble(const QString &userName)
{
    // Ends with a line break so that whatever is appended begins on a line of its own.
    return QStringLiteral("You are in a group chat. Any User Memory below is about ") + userName +
           QStringLiteral(", not about the other AI participants; any Character Notes are story details for your own "
                          "character only.\n");
}
