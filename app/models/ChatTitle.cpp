/*
 * Decides which title of a chat to keep, show or replace, by tests on its text and on the source
 * noted in its settings. A first title is cut from a user message by fallbackFromUserMessage, and
 * isProvisional knows it again by making the same cut. Model replies become titles through
 * sanitizeGenerated, two copies of a chat are merged by rank, and rows filter stored titles
 * through titleSnippet. Apart from constant patterns and word lists no state is kept.
 */
#include "models/ChatTitle.h"

#include "models/ChatConversation.h"
#include "utils/MarkdownTitle.h"
#include "utils/ResponseParser.h"
#include "utils/TextCut.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace
{

const char *const kTitleSourceKey = "titleSource";

QString normalizedForGreeting(const QString &text)
{
    static const QRegularExpression trailing(QStringLiteral("[!?.…]+$"));
    QString t = text.trimmed().toLower();
    t.remove(trailing);
    return t;
}

// Compares the whole text, so "hi" matches and "hi bob" does not. The input must already have
// passed normalizedForGreeting.
bool isGreetingWord(const QString &normalized)
{
    static const QStringList words = {QStringLiteral("hi"),           QStringLiteral("hello"),
                                      QStringLiteral("hey"),          QStringLiteral("yo"),
                                      QStringLiteral("sup"),          QStringLiteral("hola"),
                                      QStringLiteral("bonjour"),      QStringLiteral("hallo"),
                                      QStringLiteral("ciao"),         QStringLiteral("hey there"),
                                      QStringLiteral("hi there"),     QStringLiteral("hello there"),
                                      QStringLiteral("good morning"), QStringLiteral("good afternoon"),
                                      QStringLiteral("good evening"), QStringLiteral("howdy"),
                                      QStringLiteral("thanks"),       QStringLiteral("thank you"),
                                      QStringLiteral("ok"),           QStringLiteral("okay"),
                                      QStringLiteral("yes"),          QStringLiteral("no"),
                                      QStringLiteral("test")};
    return words.contains(normalized);
}

QStringList titleWords(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().split(spaces, Qt::SkipEmptyParts);
}

} // namespace

QString ChatTitle::displayLabel(const QString &text)
{
    return ResponseParser::stripHiddenModelTags(text).simplified();
}

QString ChatTitle::titleLabel(const QString &text)
{
    const QString label = displayLabel(text);
    const QString plain = MarkdownTitle::strip(label);
    return plain.isEmpty() ? label : plain;
}

std::optional<QString> ChatTitle::sourceOf(const nlohmann::ordered_json &settings)
{
    if (!settings.is_object()) return std::nullopt;
    const auto it = settings.find(kTitleSourceKey);
    if (it == settings.end() || !it->is_string() || it->get_ref<const std::string &>().empty()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

nlohmann::ordered_json ChatTitle::withSource(const nlohmann::ordered_json &settings, const QString &source)
{
    // Settings that are not an object are replaced by an empty one, since a text key cannot be set
    // on, say, a JSON array.
    nlohmann::ordered_json copy = settings.is_object() ? settings : nlohmann::ordered_json::object();
    copy[kTitleSourceKey] = source.toStdString();
    return copy;
}

bool ChatTitle::isLocked(const nlohmann::ordered_json &settings)
{
    const std::optional<QString> source = sourceOf(settings);
    // A missing source equals neither text, so it does not lock; nor does "auto".
    return source == QLatin1String("user") || source == QLatin1String("ai");
}

bool ChatTitle::isJunk(const QString &title)
{
    // Upper case makes the search ignore case. Marks searched without their closing bracket are
    // also found when they carry more text, as in "[IMG_PROMPT: a cat]".
    const QString upper = title.toUpper();
    return upper.contains(QLatin1String("[IMG_PROMPT")) || upper.contains(QLatin1String("[IMAGE_GEN_INSTRUCTION]")) ||
           upper.contains(QLatin1String("[MEMORY_SAVE")) || upper.contains(QLatin1String("[MEMORY:"));
}

bool ChatTitle::isPlaceholder(const QString &title)
{
    const QString t = title.trimmed();
    return t.isEmpty() || t.toLower() == QLatin1String("new chat");
}

bool ChatTitle::isGreetingTitle(const QString &title)
{
    return isGreetingWord(normalizedForGreeting(title));
}

bool ChatTitle::isTrivialSeed(const QString &text)
{
    const QString n = normalizedForGreeting(text);
    if (n.isEmpty() || isGreetingWord(n)) return true;
    // "fix bug" has 2 words and 7 characters and is trivial; "internationalization" is one word
    // but 20 characters and is not.
    return titleWords(n).size() <= 2 && n.size() <= 16;
}

bool ChatTitle::looksLikeMessageFallback(const QString &title)
{
    if (isJunk(title)) return true;
    const QString t = title.trimmed();
    // A cut message is 47 characters plus three dots, 50 in all; the lower limit leaves room for a
    // shorter cut. Only the shape is tested, so any long title ending in dots matches.
    return t.endsWith(QLatin1String("...")) && t.size() >= 47;
}

bool ChatTitle::isStoredDefault(const QString &title)
{
    return title == QLatin1String("New Chat");
}

QString ChatTitle::fallbackFromUserMessage(const QString &text)
{
    const QString label = titleLabel(text);
    if (label.isEmpty()) return QStringLiteral("New Chat");
    // 50 characters stay as they are; 51 are cut to 47 plus the dots.
    if (label.size() <= 50) return label;
    return cutUtf16Safe(label, 47) + QStringLiteral("...");
}

bool ChatTitle::isProvisional(const QString &title, const QString &seed, const nlohmann::ordered_json &settings)
{
    // Junk is tested before the lock, so even a title set by the user is replaceable when it holds
    // such a mark. The lock comes before the placeholder test, so a user's own "New Chat" stays.
    if (isJunk(title)) return true;
    if (isLocked(settings)) return false;
    if (isPlaceholder(title) || isGreetingTitle(title)) return true;
    return title.trimmed() == fallbackFromUserMessage(seed);
}

QString ChatTitle::firstSubstantialSeed(const QStringList &userTexts, const QString &fallback)
{
    QStringList texts;
    for (const QString &t : userTexts) {
        if (!t.trimmed().isEmpty()) texts.append(t.trimmed());
    }
    if (texts.isEmpty()) return fallback;
    for (const QString &t : std::as_const(texts)) {
        if (!isTrivialSeed(t)) return t;
    }
    // With "hi" and "ok" nothing is substantial, and the latest text, "ok", is taken. The fallback
    // serves only a list without any text.
    return texts.last();
}

// Orders titles for a merge: junk -1, placeholder or greeting 0, cut message 1, other text without
// a locking source 2, "ai" 3, "user" 4. The source is asked before the wording, so a user's title
// "Hello" gets 4, not 0.
int ChatTitle::_rank(const ChatConversation &conversation)
{
    if (isJunk(conversation.title)) return -1;
    const std::optional<QString> source = sourceOf(conversation.settings.json());
    if (source == QLatin1String("user")) return 4;
    if (source == QLatin1String("ai")) return 3;
    if (isPlaceholder(conversation.title) || isGreetingTitle(conversation.title)) return 0;
    if (looksLikeMessageFallback(conversation.title)) return 1;
    return 2;
}

ChatConversation ChatTitle::preferStableTitle(const ChatConversation &older, const ChatConversation &newer)
{
    // The strict comparison lets the newer copy win a tie.
    const bool olderWins = _rank(older) > _rank(newer);
    const ChatConversation &winner = olderWins ? older : newer;
    const std::optional<QString> winnerSource = sourceOf(winner.settings.json());
    if (winner.title == newer.title && winnerSource == sourceOf(newer.settings.json())) return newer;
    // An older title that wins without a stored source is marked "ai", and from then on isLocked
    // protects it. Older "Trip to Rome" (rank 2) against newer "New Chat" (rank 0) gives the newer
    // conversation with the older title and source "ai".
    const QString source = winnerSource.value_or(olderWins ? QStringLiteral("ai") : QStringLiteral("auto"));
    ChatConversation merged = newer;
    merged.title = winner.title;
    merged.settings = JsonObject(withSource(newer.settings.json(), source));
    return merged;
}

std::optional<QString> ChatTitle::sanitizeGenerated(const QString &raw)
{
    static const QRegularExpression leadingFence(QStringLiteral("^```\\w*\\n?"));
    static const QRegularExpression trailingFence(QStringLiteral("\\n?```$"));
    static const QRegularExpression lineSplit(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression prefix(QStringLiteral("^(title|chat title)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression openQuote(QStringLiteral("^[\"“«]"));
    static const QRegularExpression closeQuote(QStringLiteral("[\"”»]$"));
    static const QRegularExpression endPunctuation(QStringLiteral("[.!?]+$"));

    QString text = displayLabel(ResponseParser::answerOnly(raw));
    if (text.isEmpty()) return std::nullopt;
    text.remove(leadingFence);
    text.remove(trailingFence);
    text = text.trimmed();
    text = text.split(lineSplit).value(0).trimmed();
    // The patterns are tied to the ends of the text, so each step exposes the next: Title: "Trip
    // to Rome." loses the prefix, then the quotes, then the full stop.
    text.remove(prefix);
    text.remove(openQuote);
    text.remove(closeQuote);
    text = text.trimmed();
    text.remove(endPunctuation);
    text = titleLabel(text.trimmed());
    if (text.isEmpty() || text.toLower() == QLatin1String("new chat") || isJunk(text)) return std::nullopt;
    if (text.size() > 80) text = cutUtf16Safe(text, 57) + QStringLiteral("...");
    const QStringList words = titleWords(text);
    // Runs after the length cut, which turns 81 characters into 57 plus dots. Here 13 words shrink
    // to the first 8, without dots.
    if (words.size() > 12) text = words.mid(0, 8).join(QLatin1Char(' '));
    return text;
}

std::optional<QString> ChatTitle::candidateFromReasoning(const QString &reasoning)
{
    static const QRegularExpression quoted(QStringLiteral("[\"“«]([^\"”»\\n]{3,60})[\"”»]"));
    static const QRegularExpression announced(
        QStringLiteral(
            "(?:something like|call it|title(?:\\s*(?:is|could be|should be))?)\\s+[\"“]?([^\"”.\\n!]{3,60})"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = reasoning.trimmed();
    if (text.isEmpty()) return std::nullopt;
    QStringList phrases;
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        phrases.append(it.next().captured(1));
    // Goes backwards so that the last usable phrase wins; phrases that sanitizeGenerated rejects,
    // such as "New Chat", are passed over.
    for (auto p = phrases.crbegin(); p != phrases.crend(); ++p) {
        if (const std::optional<QString> title = sanitizeGenerated(p->trimmed())) return title;
    }
    // Reached only when no quoted phrase gave a title: "call it Rome trip." gives "Rome trip".
    const QRegularExpressionMatch match = announced.match(text);
    if (match.hasMatch()) return sanitizeGenerated(match.captured(1).trimmed());
    return std::nullopt;
}

QString ChatTitle::homeSnippet(const QString &text)
{
    // The list row is plain text: a reply's Markdown shows as the words a
    // reader sees, not as "## Answer **bold**". The preview comes as one line,
    // so headings of its later lines sit after a blank.
    static const QRegularExpression laterHeading(QStringLiteral("\\s#{1,6}\\s+"));
    const QString label = displayLabel(ResponseParser::answerOnly(text));
    QString plain = MarkdownTitle::strip(label);
    // The mark needs white space on both sides, so "C# tips" and "issue #12" stay whole.
    plain.replace(laterHeading, QStringLiteral(" "));
    return plain.isEmpty() ? label : plain;
}

// Judges the text alone, so a title the user typed passes too unless it has one of the excluded
// forms.
bool ChatTitle::isGeneratedTitle(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty() || t.toLower().startsWith(QLatin1String("branch:"))) return false;
    if (isPlaceholder(t) || isJunk(t) || isGreetingTitle(t) || looksLikeMessageFallback(t)) return false;
    return !homeSnippet(t).isEmpty();
}

QString ChatTitle::titleSnippet(const QString &title)
{
    return isGeneratedTitle(title) ? homeSnippet(title) : QString();
}

QString ChatTitle::generatedTitle(const ChatConversation &conversation,
                                  const QHash<QString, ChatConversation> &conversationsById)
{
    QString own = titleSnippet(conversation.title);
    if (!own.isEmpty()) return own;
    if (conversation.parentConversationId) {
        const auto parent = conversationsById.constFind(*conversation.parentConversationId);
        // Looks one level up only, so a branch of a branch does not reach its grandparent.
        if (parent != conversationsById.cend()) return titleSnippet(parent->title);
    }
    return QString();
}
