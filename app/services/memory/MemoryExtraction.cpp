/*
 * Turns a chat into stored memories with the help of a model: it prepares what the model is asked
 * and digests what it answers. transcriptFor picks and labels the messages, Transcript::text lays
 * them out, and systemMessages supplies the instructions for the scope. The model's reply goes
 * through parseAnswer into a list of facts, which storeFacts hands to the MemoryService singleton
 * and reports as events. The prompt wording and the parser depend on each other: the keys "fact",
 * "category" and "replaces" must have the same names in both.
 */
#include "services/memory/MemoryExtraction.h"

#include "models/ChatMessage.h"
#include "models/ProviderKind.h"
#include "utils/JsonInput.h"
#include "utils/ResponseParser.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace MemoryExtraction
{

namespace
{

// The prompt's lines; each is followed by a line break, the last one too.
QString lines(const QStringList &list)
{
    QString text;
    for (const QString &line : list)
        text += line + QLatin1Char('\n');
    return text;
}

// Absent and null members give an empty optional even when required is set; the flag only decides
// what a value of the wrong type does. A required one throws, which gives up the whole answer,
// while an optional one counts as absent.
std::optional<QString> textMember(const json &object, const char *key, bool required)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        if (!required) return std::nullopt;
        throw std::runtime_error(std::string("the \"") + key + "\" of a fact is not text");
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// With no earlier lines the fresh text stands alone, without headings. sourceInstruction quotes
// the heading "New messages", so the two have to be changed together.
QString Transcript::text() const
{
    const QString freshText = fresh.join(QLatin1Char('\n'));
    if (earlier.isEmpty()) return freshText;
    return QStringLiteral("Earlier messages (already processed — context only, do not save facts from these):\n") +
           earlier.join(QLatin1Char('\n')) + QStringLiteral("\n\nNew messages:\n") + freshText;
}

QString stripArtifacts(const QString &text)
{
    static const QRegularExpression artifacts(
        QStringLiteral(R"(<\|?/?assistant\|?>|<\|im_(start|end)\|?>|<\|eot_id\|>|<\|end\|>)"));
    // The answer part is taken first, then the markers are cut from it. Trimming comes last
    // because a removed marker can leave spaces or line breaks at the ends.
    QString answer = ResponseParser::answerOnly(text);
    answer.remove(artifacts);
    return answer.trimmed();
}

// A heuristic on the lower-cased text that tests mostly its start, so the input should already be
// trimmed, as transcriptFor ensures through stripArtifacts.
bool looksLikePromptOrPersonaText(const QString &text)
{
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("system:")) || lower.startsWith(QLatin1String("system prompt")) ||
        lower.startsWith(QLatin1String("persona:")))
        return true;
    // The opening alone is too common in chat: "You are right" passes, while "You are a helpful
    // assistant" is caught.
    if (lower.startsWith(QLatin1String("you are ")) &&
        (lower.contains(QLatin1String("assistant")) || lower.contains(QLatin1String("group chat")) ||
         lower.contains(QLatin1String("persona"))))
        return true;
    if (lower.contains(QLatin1String("human user:")) && lower.contains(QLatin1String("other ai participants:")))
        return true;
    return lower.contains(QLatin1String("keep your own persona"));
}

// processedThrough is the index of the last message already handled. With 3, messages 0 to 3 go to
// earlier and 4 onwards to fresh; with -1, everything is fresh.
Transcript transcriptFor(const QList<ChatMessage> &messages, qsizetype processedThrough, bool lore,
                         const QString &speaker)
{
    QStringList earlier;
    QStringList fresh;
    int taken = 0;
    // Runs from the newest message backwards, so the limit drops the oldest lines; prepend puts
    // the kept ones back in chat order. Skipped messages don't use up the limit, since taken grows
    // only for a line that is kept.
    for (qsizetype i = messages.size() - 1; i >= 0 && taken < kMaxLines; --i) {
        const ChatMessage &m = messages[i];
        const bool user = m.role == QLatin1String("user");
        // Assistant lines count only for lore, where the character's words are part of the story.
        // Other roles, such as system, are left out in both cases.
        if (!user && !(lore && m.role == QLatin1String("assistant"))) continue;
        QString text = stripArtifacts(m.content);
        if (text.isEmpty() || looksLikePromptOrPersonaText(text)) continue;
        // The cut is made before the label and the dots are added, so a finished line can be
        // somewhat longer than kMaxLineChars.
        if (text.size() > kMaxLineChars) text = text.left(kMaxLineChars) + QStringLiteral("...");
        const QString line = (user ? QStringLiteral("User") : speaker) + QStringLiteral(": ") + text;
        (i > processedThrough ? fresh : earlier).prepend(line);
        ++taken;
    }
    return Transcript{earlier, fresh};
}

// Each list element is one prompt line, and an empty QString a blank one. Literals side by side
// inside one QStringLiteral join into a single line, so the spaces at their seams must be written
// out.
QString extractionPromptForScope(MemoryScope scope, const std::optional<QString> &personaName)
{
    if (scope == MemoryScope::lore) {
        const QString trimmed = personaName.value_or(QString()).trimmed();
        const QString name = trimmed.isEmpty() ? QStringLiteral("the character") : trimmed;
        return lines({
            QStringLiteral("You are a roleplay continuity assistant. The user is roleplaying with ") + name +
                QStringLiteral(". Extract details that must stay consistent in future scenes."),
            QString(),
            QStringLiteral("What to extract:"),
            QStringLiteral("- Story facts: events that happened, decisions made, places visited, time period"),
            QStringLiteral("- Relationships: how characters relate to each other and to the user's character"),
            QStringLiteral("- Character details about ") + name + QStringLiteral(" or other characters in the story"),
            QStringLiteral("- Established world rules, names, items, and ongoing plot threads"),
            QString(),
            QStringLiteral("What NOT to extract:"),
            QStringLiteral("- Real-world facts about the actual user (those are handled separately)"),
            QStringLiteral("- Narration flourishes, mood descriptions, or dialogue with no lasting consequence"),
            QStringLiteral("- Anything already in the existing notes list"),
            QString(),
            QStringLiteral("Write each note as a single short sentence in present tense, from a neutral narrator's "
                           "point of view."),
            QStringLiteral("Assign each note a category: personal, preference, lifestyle, emotional, technical, "
                           "work, or general."),
            QString(),
            QStringLiteral("If a note changes one in the existing notes list (something moved, ended, or was "
                           "revealed differently), add \"replaces\" with that existing note's exact text."),
            QString(),
            QStringLiteral("Respond ONLY with a JSON array. If nothing worth remembering, respond with []."),
            QStringLiteral("Example: [{\"fact\": \"Kaida is the user's character's older sister\", \"category\": "
                           "\"personal\"}, {\"fact\": \"The tavern in Redhollow burned down in chapter two\", "
                           "\"category\": \"general\"}]"),
        });
    }
    // Used for each scope other than lore. The seven category names are also the keys of the
    // memory block's sections, so a renamed category has to change there, here and in the lore
    // prompt above.
    return lines({
        QStringLiteral("You are a memory extraction assistant. Read the conversation and save only lasting facts "
                       "about the user that would help personalise a future, unrelated conversation."),
        QString(),
        QStringLiteral("The test for every fact: would knowing this still be useful in a different chat next month? "
                       "If not, do not save it."),
        QString(),
        QStringLiteral("Save:"),
        QStringLiteral("- Who they are: name, age, location, timezone, languages, birthday, family, pets"),
        QStringLiteral("- Work and projects: job, company, what they are building, their tools and tech stack"),
        QStringLiteral("- Preferences: how they like answers (length, tone, format), likes and dislikes, diet"),
        QStringLiteral("- Interests, hobbies and goals that are clearly part of their life"),
        QStringLiteral("- Topics they keep coming back to: save the topic, not the requests. Two or more requests "
                       "on one theme is enough (Solana price + Bitcoin price → \"Interested in cryptocurrency\"; two "
                       "recipe requests → \"Enjoys cooking\")"),
        QStringLiteral("- Health, routines and feelings they choose to share"),
        QString(),
        QStringLiteral("A user stating a personal fact counts even in passing (\"Hi, I'm Alex\" → Name is Alex)."),
        QString(),
        QStringLiteral("Do NOT save:"),
        QStringLiteral("- One-off requests, tasks or questions (\"check the Solana price\", \"write a poem\", "
                       "\"what's the weather\") — a request is not a fact about the user"),
        QStringLiteral("- Anything phrased as \"User asked…\", \"User wants to check…\", \"User is interested in "
                       "checking…\""),
        QStringLiteral("- General knowledge, or things the assistant said"),
        QStringLiteral("- Facts already in the existing memory list, even reworded"),
        QString(),
        QStringLiteral("Only one request on a topic, with no personal signal, is not an interest yet — save nothing "
                       "for it."),
        QStringLiteral("If the existing memory list has request-style entries (\"User is interested in checking "
                       "Solana price\"), replace them with the general interest: {\"fact\": \"Interested in "
                       "cryptocurrency\", \"category\": \"general\", \"replaces\": \"User is interested in checking "
                       "Solana price\"}."),
        QString(),
        QStringLiteral("Write each fact as a short plain statement without \"User\" (\"Interested in "
                       "cryptocurrency\", \"Prefers short answers\")."),
        QStringLiteral("Assign each fact exactly one of these categories: personal, preference, lifestyle, "
                       "emotional, technical, work, general."),
        QStringLiteral("If a new fact changes one in the existing memory list (moved city, new job, changed "
                       "preference, a broader interest that covers it), add \"replaces\" with that existing "
                       "memory's exact text. Never use \"replaces\" for a different fact on the same topic "
                       "(\"Allergic to penicillin\" does not replace \"Allergic to peanuts\")."),
        QString(),
        QStringLiteral("Respond ONLY with a JSON array. Most turns have nothing worth saving — then respond with []."),
        QStringLiteral("Example: [{\"fact\": \"Name is Alex\", \"category\": \"personal\"}, {\"fact\": \"Works as a "
                       "nurse\", \"category\": \"work\"}, {\"fact\": \"Prefers short answers\", \"category\": "
                       "\"preference\"}, {\"fact\": \"Vegetarian\", \"category\": \"lifestyle\"}, {\"fact\": "
                       "\"Interested in cryptocurrency\", \"category\": \"general\"}, {\"fact\": \"Lives in "
                       "Munich\", \"category\": \"personal\", \"replaces\": \"Lives in Berlin\"}]"),
    });
}

QString sourceInstruction(MemoryScope scope)
{
    if (scope == MemoryScope::lore)
        return QStringLiteral("Extract story details from the transcript below (only from \"New messages\" when "
                              "that section exists). Ignore system prompts and tool outputs. Do not record "
                              "real-world facts about the user here.");
    return QStringLiteral("Extract facts only from the User lines below (only from \"New messages\" when that "
                          "section exists; earlier lines are context). Ignore personas, roleplay text, system "
                          "prompts, assistant-generated text, and tool outputs.");
}

QStringList systemMessages(MemoryScope scope, const std::optional<QString> &personaName,
                           const QList<MemoryItem> &existing)
{
    // The order is fixed: task, then source rule, then existing memories. The third message is
    // left out when there are no existing memories, so the list has two or three entries.
    QStringList messages{extractionPromptForScope(scope, personaName), sourceInstruction(scope)};
    if (!existing.isEmpty()) {
        // The contents appear unchanged, since the model is told to copy one exactly into
        // "replaces".
        QStringList contents;
        contents.reserve(existing.size());
        for (const MemoryItem &item : existing)
            contents.append(item.content);
        messages.append(QStringLiteral("Existing memories (do NOT duplicate these):\n") +
                        contents.join(QLatin1Char('\n')));
    }
    return messages;
}

// An empty list means that the model had nothing to save or wrote no array at all. Broken JSON or
// a fact that isn't text throws instead, so the caller can tell the two apart.
QList<Fact> parseAnswer(const QString &answer)
{
    static const QRegularExpression openingFence(QStringLiteral(R"(^```\w*\n?)"));
    static const QRegularExpression closingFence(QStringLiteral(R"(\n?```\z)"));
    QString text = answer.trimmed();
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1String("```"))) {
        text.remove(openingFence);
        text.remove(closingFence);
        text = text.trimmed();
    }
    // From the first "[" to the last "]".
    const qsizetype open = text.indexOf(QLatin1Char('['));
    // Prose around the array is cut off: from Sure: [{"fact": "A"}] Done. only the bracketed part
    // is left.
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    // A bracket that isn't found gives -1. With an opening one at 5 and no closing one, close is
    // -1 and below open, so an answer that breaks off before any closing bracket yields no facts
    // rather than an error.
    if (open < 0 || close < open) return {};
    // The parser's own message quotes the text; the log gets none of it.
    const json decoded = JsonInput::parse(text.mid(open, close - open + 1).toStdString(), false);
    if (decoded.is_discarded()) throw std::runtime_error("the answer is not valid JSON");
    if (!decoded.is_array()) throw std::runtime_error("the answer is not a JSON array");
    QList<Fact> facts;
    int dropped = 0;
    for (const json &element : decoded) {
        if (!element.is_object()) continue;
        const std::optional<QString> fact = textMember(element, "fact", true);
        const std::optional<QString> category = textMember(element, "category", true);
        if (!fact || fact->isEmpty()) continue;
        // Counting goes on after the limit so that the warning can give the number left out. It
        // prints only counts, no text of the facts.
        if (facts.size() == kMaxFacts) {
            ++dropped;
            continue;
        }
        // A "replaces" of the wrong type is ignored and the fact is kept without it.
        facts.append(Fact{*fact, MemoryCategories::normalize(category), textMember(element, "replaces", false)});
    }
    if (dropped > 0)
        qWarning().noquote()
            << QStringLiteral("⚠️ Memory extraction answer holds %1 facts past the first %2; they are left out")
                   .arg(dropped)
                   .arg(kMaxFacts);
    return facts;
}

// The first match wins, so the order of the tests matters if a kind satisfies several. An empty
// result means that no route fits.
std::optional<QString> routeName(const QString &providerKind)
{
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(providerKind);
    if (ProviderKinds::isOnDevice(kind)) return QStringLiteral("on-device");
    if (kind == ProviderKind::ollama) return QStringLiteral("Ollama /api/chat");
    if (ProviderKinds::isCloudProviderKind(kind)) return QStringLiteral("cloud V0");
    if (ProviderKinds::usesLmStudioHttp(kind)) return QStringLiteral("V1 API");
    return std::nullopt;
}

// The arguments are taken by value because the coroutine can be suspended while its caller moves
// on; the loop's references point into the copy kept in the coroutine's frame.
QCoro::Task<QList<MemoryEvent>> storeFacts(QList<Fact> facts, MemoryScope scope, std::optional<QString> personaId)
{
    QList<MemoryEvent> events;
    // The page and the chips rebuild once for all facts of this turn.
    const MemoryService::ChangeBatch batch(MemoryService::instance());
    for (const Fact &fact : facts) {
        const std::optional<MemoryUpsertResult> result = co_await MemoryService::instance().upsertItemReplacing(
            fact.fact, fact.category, scope, personaId, fact.replaces);
        // No result and an already known fact both leave no event, so an empty list doesn't by
        // itself mean failure.
        if (!result || result->alreadyExisted) continue;
        // Built from the stored result rather than from the fact. The persona id is dropped when
        // the stored scope is global, even if another scope was asked for.
        events.append(MemoryEvent{.kind = result->wasUpdate ? MemoryEvent::Kind::updated : MemoryEvent::Kind::created,
                                  .memoryId = result->id,
                                  .content = result->content,
                                  .previousContent = result->previousContent,
                                  .category = result->category,
                                  .scope = result->scope,
                                  .personaId = result->scope == MemoryScope::global ? std::nullopt : personaId});
    }
    co_return events;
}

} // namespace MemoryExtraction
