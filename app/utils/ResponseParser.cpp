/*
 * Splits a model's reply into visible answer and reasoning, and cleans replies for display, speech
 * and image prompts. parse tries the known reasoning formats in a fixed order; the first that
 * applies returns through answer(), which also unwraps answer tags and drops leftover channel
 * markers. Cheap character and tag searches stand in front of the patterns, so a new format must
 * also pass those gates to be seen. The image-prompt and tag cleaners work on the text directly
 * and do not depend on parse.
 */
#include "ResponseParser.h"

#include "ExpressionTags.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace
{

using RX = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// The gate patterns run on every bubble build, so they are compiled once.
const RX &openThinkPattern()
{
    // Any opening marker of any format. The word boundary after "thought" keeps
    // "<|channel>thoughts" from counting as one.
    static const RX rx(
        QStringLiteral(
            R"(<think>|<thinking>|<reason>|<reasoning>|\[think\]|\[thinking\]|<\|channel>\s*thought\b|<\|channel\|>\s*analysis\b|◁think▷|<\|redacted_thinking\|>)"),
        CI);
    return rx;
}

// Closing markers of any format. A final, message or commentary channel counts too, because it is
// what ends an analysis channel.
const RX &closeThinkPattern()
{
    static const RX rx(
        QStringLiteral(
            R"(</think>|</thinking>|</reason>|</reasoning>|\[/think\]|\[/thinking\]|<channel\|>|◁/think▷|<\|/redacted_thinking\|>|<\|channel\|>\s*(?:final|message|commentary)\b)"),
        CI);
    return rx;
}

// Deliberately narrower than closeThinkPattern: step 2 treats the text before the match as
// reasoning, which would be wrong for a reply that merely has text ahead of a final-channel
// marker.
const RX &bareCloseThinkPattern()
{
    static const RX rx(QStringLiteral("</think>|</thinking>"), CI);
    return rx;
}

// Keeps the rule that blank reasoning is reported as none; callers trim first, so whitespace
// counts as empty.
std::optional<QString> nonEmpty(const QString &s)
{
    if (s.isEmpty()) {
        return std::nullopt;
    }
    return s;
}

// Like after() and cutOut(), this expects a match that succeeded; a failed one has no valid
// offsets.
QString before(const QString &t, const QRegularExpressionMatch &m)
{
    return t.left(m.capturedStart(0));
}
QString after(const QString &t, const QRegularExpressionMatch &m)
{
    return t.mid(m.capturedEnd(0));
}

// The text with the match cut out, trimmed.
QString cutOut(const QString &t, const QRegularExpressionMatch &m)
{
    QString rest = t;
    rest.remove(m.capturedStart(0), m.capturedLength(0));
    return rest.trimmed();
}

// Unwraps a reply that sits as a whole in a code fence with no label or with markdown, md or text.
// Other labels, such as cpp, stay, because the pattern wants a line break after the optional
// label. When either end is missing the input comes back unchanged.
QString stripOuterMarkdownFence(const QString &input)
{
    static const RX open(QStringLiteral(R"(^```\s*(markdown|md|text)?\s*\n)"), CI);
    static const RX close(QStringLiteral(R"(\n?```\s*$)"));
    const QString u = input.trimmed();
    const auto o = open.match(u);
    if (!o.hasMatch() || !close.match(u).hasMatch()) {
        return input;
    }
    QString rest = u.mid(o.capturedEnd(0));
    // Matched again because the offsets found in the full text do not fit the shortened one.
    const auto c = close.match(rest);
    if (c.hasMatch()) {
        rest.remove(c.capturedStart(0), c.capturedLength(0));
    }
    return rest.trimmed();
}

// Whether the text holds any of the characters that the fence, tag and
// bracket patterns here start with; without them the patterns cannot match,
// so previews of plain replies (the conversation list) skip them. One pass,
// no calls per character.
template <char16_t... Characters> bool responseHasAnyOf(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (((u == Characters) || ...)) return true;
    }
    return false;
}

// Whether `tag` occurs in the text. Tags start with a punctuation character, so
// only the places of that character are compared (a case-insensitive search of
// the whole text per pattern cost more than the patterns it spared).
bool responseHasTag(QStringView text, QLatin1String tag, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    // The tag must not be empty. The first character is compared exactly even in a
    // case-insensitive search, which is enough for punctuation.
    const QChar first = QLatin1Char(tag.front());
    for (qsizetype at = text.indexOf(first); at >= 0; at = text.indexOf(first, at + 1))
        if (text.sliced(at).startsWith(tag, cs)) return true;
    return false;
}

// Reduces the answer part to what should be shown: the outer fence goes first, then the content of
// an answer wrapper is preferred, and without one the stray channel and think markers are removed
// while the text between them stays. "Sure <answer>42</answer>" gives "42".
QString extractAnswerOrFallback(const QString &input)
{
    if (!responseHasAnyOf<u'<', u'`'>(input)) return input.trimmed();
    const QString s = stripOuterMarkdownFence(input);
    struct Wrapper {
        QLatin1String open;
        QLatin1String close;
        RX rx;
    };
    static const std::array<Wrapper, 3> wrappers{{
        {QLatin1String("<answer>"), QLatin1String("</answer>"), RX(QStringLiteral(R"(<answer>([\s\S]*?)</answer>)"))},
        {QLatin1String("<final>"), QLatin1String("</final>"), RX(QStringLiteral(R"(<final>([\s\S]*?)</final>)"))},
        {QLatin1String("<response>"), QLatin1String("</response>"),
         RX(QStringLiteral(R"(<response>([\s\S]*?)</response>)"))},
    }};
    // The order of the list decides, not the position in the text: <answer> is tried before
    // <final> even if it comes later. An empty pair is passed over and the next wrapper gets its
    // turn.
    for (const auto &[open, close, rx] : wrappers) {
        // Each pattern needs its opening tag: a plain search rules most texts out.
        if (!responseHasTag(s, open)) continue;
        const auto m = rx.match(s);
        if (m.hasMatch()) {
            const QString inner = m.captured(1).trimmed();
            if (!inner.isEmpty()) {
                return inner;
            }
        }
        // No closing tag anywhere means the wrapper is still being written: "<answer>Hi" already
        // shows "Hi", without the tag.
        if (!s.contains(close)) {
            return s.mid(s.indexOf(open) + open.size()).trimmed();
        }
    }
    static const RX thought(QStringLiteral(R"(<\|channel>\s*thought\b|<channel\|>)"), CI);
    static const RX channel(QStringLiteral(R"(<\|channel\|>\s*(?:analysis|final|message|commentary)\b)"), CI);
    static const RX think(QStringLiteral(R"(<\|think\|>)"));
    QString out = s;
    // The first search covers both "<|channel>" and "<|channel|>"; the closing "<channel|>" begins
    // differently and needs its own.
    if (responseHasTag(out, QLatin1String("<|channel"), Qt::CaseInsensitive) ||
        responseHasTag(out, QLatin1String("<channel|>"), Qt::CaseInsensitive)) {
        out.remove(thought);
        out.remove(channel);
    }
    if (responseHasTag(out, QLatin1String("<|think|>"))) out.remove(think);
    return out.trimmed();
}

// The common exit of parse, so wrappers and leftover markers are handled alike for each format.
// The reasoning is passed on as given.
ParsedResponse answer(const QString &a, std::optional<QString> r)
{
    return ParsedResponse{extractAnswerOrFallback(a), std::move(r)};
}

} // namespace

ParsedResponse ResponseParser::parse(const QString &text)
{
    // Trimming also matters for step 8, which takes offset 0 as the start of the reply.
    const QString t = text.trimmed();
    // Every reasoning form below starts with one of these characters, or is a
    // labelled header with a colon (step 8).
    if (!responseHasAnyOf<u'<', u'[', u'`', u'\u25C1'>(t) &&
        (!responseHasAnyOf<u':'>(t) ||
         (!t.contains(QLatin1String("Reasoning")) && !t.contains(QLatin1String("Thoughts")) &&
          !t.contains(QLatin1String("Thinking"))))) {
        return answer(t, std::nullopt);
    }

    // 1. An opened block that nothing closes: everything after it is reasoning (still streaming).
    const auto open = openThinkPattern().match(t);
    // Looks for a closer of any format anywhere, not just the partner of the opener found above.
    // Step 1 therefore applies only while the text holds no closer at all.
    const bool anyClose = closeThinkPattern().match(t).hasMatch();
    // "Hi <think>so far" gives the answer "Hi" and the reasoning "so far". A reply that is just
    // "<think>" gives an empty answer and no reasoning.
    if (open.hasMatch() && !anyClose) {
        return answer(before(t, open).trimmed(), nonEmpty(after(t, open).trimmed()));
    }

    // 2. Templates that put the opening tag into the prompt leave only the closing one.
    if (!open.hasMatch()) {
        const auto c = bareCloseThinkPattern().match(t);
        if (c.hasMatch()) {
            // "plan</think>Hello" gives the reasoning "plan" and the answer "Hello"; with nothing
            // before the tag the reasoning is none.
            return answer(after(t, c).trimmed(), nonEmpty(before(t, c).trimmed()));
        }
    }

    // Each pattern below needs a literal of its own; the texts without it skip
    // the pattern (long replies with code blocks went through all of them).
    const bool hasChannel = responseHasTag(t, QLatin1String("<|channel"), Qt::CaseInsensitive);

    // 3. Channel thought block.
    if (hasChannel) {
        static const RX rx(QStringLiteral(R"(<\|channel>\s*thought\b\s*([\s\S]*?)<channel\|>)"), CI);
        const auto m = rx.match(t);
        if (m.hasMatch()) {
            // Unlike the later block formats, an empty block is accepted here: its markers are cut
            // out and the reasoning is none.
            return answer(cutOut(t, m), nonEmpty(m.captured(1).trimmed()));
        }
    }

    // 4. Channel analysis block followed by a final/message/commentary channel.
    if (hasChannel) {
        // The lookahead leaves the following channel header outside the match, so the rest begins
        // with that header and the head pattern can strip it. "<|channel|>analysis
        // A<|channel|>final B" gives the reasoning "A" and the answer "B". Text in front of the
        // analysis marker is not kept.
        static const RX rx(
            QStringLiteral(
                R"(<\|channel\|>\s*analysis\b\s*([\s\S]*?)(?=<\|channel\|>\s*(?:final|message|commentary)\b))"),
            CI);
        static const RX head(QStringLiteral(R"(^<\|channel\|>\s*(?:final|message|commentary)\b\s*)"), CI);
        const auto m = rx.match(t);
        if (m.hasMatch()) {
            const QString r = m.captured(1).trimmed();
            // With an empty analysis the later steps go on, and extractAnswerOrFallback removes
            // the channel markers in the end.
            if (!r.isEmpty()) {
                QString a = after(t, m).trimmed();
                const auto h = head.match(a);
                if (h.hasMatch()) {
                    a.remove(h.capturedStart(0), h.capturedLength(0));
                }
                return answer(a, r);
            }
        }
    }

    // 5. Triangle-bracket block.
    if (t.contains(QChar(u'\u25C1'))) {
        static const RX rx(QStringLiteral(R"(◁think▷([\s\S]*?)◁/think▷)"), CI);
        const auto m = rx.match(t);
        if (m.hasMatch()) {
            const QString r = m.captured(1).trimmed();
            if (!r.isEmpty()) {
                return answer(cutOut(t, m), r);
            }
        }
    }

    // 6. Tag and bracket blocks: the first pattern that matches anywhere decides.
    {
        // Runs parallel to the openers below: entry i of one belongs to entry i of the other, so
        // both must change together. The last pattern also accepts a plain </think> as its end.
        static const std::array<RX, 7> patterns{
            RX(QStringLiteral(R"(<think>([\s\S]*?)</think>)")),
            RX(QStringLiteral(R"(<thinking>([\s\S]*?)</thinking>)")),
            RX(QStringLiteral(R"(<reason>([\s\S]*?)</reason>)")),
            RX(QStringLiteral(R"(<reasoning>([\s\S]*?)</reasoning>)")),
            RX(QStringLiteral(R"(\[think\]([\s\S]*?)\[/think\])")),
            RX(QStringLiteral(R"(\[thinking\]([\s\S]*?)\[/thinking\])")),
            RX(QStringLiteral(R"(<\|redacted_thinking\|>([\s\S]*?)(?:</think>|<\|/redacted_thinking\|>))"), CI),
        };
        // Each case rule has to agree with that of its pattern; a stricter opener would skip texts
        // the pattern could match.
        static const std::array<std::pair<QLatin1String, Qt::CaseSensitivity>, 7> openers{{
            {QLatin1String("<think>"), Qt::CaseSensitive},
            {QLatin1String("<thinking>"), Qt::CaseSensitive},
            {QLatin1String("<reason>"), Qt::CaseSensitive},
            {QLatin1String("<reasoning>"), Qt::CaseSensitive},
            {QLatin1String("[think]"), Qt::CaseSensitive},
            {QLatin1String("[thinking]"), Qt::CaseSensitive},
            {QLatin1String("<|redacted_thinking|>"), Qt::CaseInsensitive},
        }};
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!responseHasTag(t, openers[i].first, openers[i].second)) continue;
            const auto m = patterns[i].match(t);
            if (!m.hasMatch()) {
                continue;
            }
            const QString r = m.captured(1).trimmed();
            if (!r.isEmpty()) {
                const QString b = before(t, m).trimmed();
                const QString f = after(t, m).trimmed();
                // Text on both sides of the block is joined by a line break, so
                // "A<think>x</think>B" becomes "A", a new line and "B". With one side empty the
                // other is used alone.
                const QString a =
                    (!b.isEmpty() && !f.isEmpty()) ? QString(b + QLatin1Char('\n') + f) : (b.isEmpty() ? f : b);
                return answer(a, r);
            }
            // A matched but empty block ends this step without trying the remaining tag kinds;
            // steps 7 and 8 still run.
            break;
        }
    }

    // 7. Fenced reasoning.
    if (responseHasTag(t, QLatin1String("```"))) {
        // The label must be directly followed by a line break, so a fence whose first line reads
        // "thinking about it" is not taken. The label is group 1 and the body group 2.
        static const RX rx(QStringLiteral(R"(```\s*(thinking|reasoning)[\r\n]+([\s\S]*?)```)"));
        const auto m = rx.match(t);
        if (m.hasMatch()) {
            const QString r = m.captured(2).trimmed();
            if (!r.isEmpty()) {
                return answer(cutOut(t, m), r);
            }
        }
    }

    // 8. Labelled reasoning. A label counts only as a header: it must open a
    // line, and either open the reply or be followed by an "Answer:" line, so
    // an ordinary "Thinking: ..." sentence inside an answer never splits it.
    {
        // In multiline mode ^ and $ also match at inner line ends, so the body stops at the
        // nearest line end or at an "Answer:" header. "Thinking: a" followed by the line "Answer:
        // b" gives the reasoning "a" and the answer "b", as the match swallows the header itself.
        static const RX rx(
            QStringLiteral(R"(^[ \t]*(Reasoning|Thoughts|Thinking)\s*:\s*([\s\S]*?)(?:(\n\s*Answer\s*:\s*)|$))"),
            QRegularExpression::MultilineOption);
        auto it = rx.globalMatch(t);
        while (it.hasNext()) {
            const auto m = it.next();
            const bool opensReply = m.capturedStart(0) == 0;
            // Group 3 has the start -1 when the match ended at a line end and not at an answer
            // header.
            const bool hasAnswerLine = m.capturedStart(3) >= 0;
            if (!opensReply && !hasAnswerLine) {
                // A label that does not qualify is skipped, since a later one may still have its
                // answer line.
                continue;
            }
            const QString r = m.captured(2).trimmed();
            if (r.isEmpty()) {
                break;
            }
            const QString f = after(t, m).trimmed();
            // When nothing follows the reasoning, the whole reply, label included, serves as the
            // answer, so the visible part is not empty.
            return answer(f.isEmpty() ? t : f, r);
        }
    }

    // 9. No reasoning.
    return answer(t, std::nullopt);
}

QString ResponseParser::answerOnly(const QString &text)
{
    return parse(text).answer.trimmed();
}

QString ResponseParser::stripHiddenModelTags(const QString &text)
{
    static const RX tags(
        QStringLiteral(R"(\[(?:MEMORY_SAVE|MEMORY|TOOL|ACTION|FUNCTION_CALL|IMAGE_GEN_INSTRUCTION)[^\]]*\])"));
    if (!responseHasAnyOf<u'['>(text)) return text.trimmed();
    // Image prompts go first through extractImagePrompt, as the tag pattern here does not know
    // them; that call also drops one cut off at the end. The other tags are removed only when
    // their closing bracket is there.
    QString out = extractImagePrompt(text).cleanedText;
    out.remove(tags);
    return out.trimmed();
}

// Turns a Markdown reply into plain speakable text by a chain of replacements whose order matters:
// each pattern relies on what the earlier ones removed or left in place.
QString ResponseParser::cleanForTts(const QString &text)
{
    static const RX fenced(QStringLiteral(R"(```[\s\S]*?```)"));
    static const RX inlineCode(QStringLiteral(R"(`[^`]+`)"));
    static const RX stars(QStringLiteral(R"(\*{1,3})"));
    static const RX headings(QStringLiteral(R"(^#+\s*)"), QRegularExpression::MultilineOption);
    static const RX images(QStringLiteral(R"(!\[([^\]]*)\]\([^)]+\))"));
    static const RX links(QStringLiteral(R"(\[([^\]]+)\]\([^)]+\))"));
    static const RX rules(QStringLiteral(R"(^[-*_]{3,}\s*$)"), QRegularExpression::MultilineOption);
    static const RX imgPrompt(QStringLiteral(R"(\[IMG_PROMPT:\s*.+?\])"),
                              QRegularExpression::DotMatchesEverythingOption);
    static const RX imgPromptOpen(QStringLiteral(R"(\[IMG_PROMPT:[^\]]*$)"));
    static const RX actions(QStringLiteral(R"(\[(?:MEMORY_SAVE|MEMORY|TOOL|ACTION|FUNCTION_CALL):[^\]]*\])"));
    static const RX emoji(
        QStringLiteral("[\\x{1F1E6}-\\x{1F1FF}\\x{1F300}-\\x{1F5FF}\\x{1F600}-\\x{1F64F}\\x{1F680}-\\x{1F6FF}"
                       "\\x{1F700}-\\x{1F77F}\\x{1F780}-\\x{1F7FF}\\x{1F800}-\\x{1F8FF}\\x{1F900}-\\x{1F9FF}"
                       "\\x{1FA00}-\\x{1FAFF}\\x{2600}-\\x{26FF}\\x{2700}-\\x{27BF}\\x{200D}\\x{FE0E}\\x{FE0F}]+"));
    static const RX spaces(QStringLiteral(R"(\s+)"));

    QString s = text;
    // Must run before the inline code: on a fence, the single-backtick pattern would take the body
    // and leave backticks behind. The space keeps the words on both sides apart.
    s.replace(fenced, QStringLiteral(" "));
    s.remove(inlineCode);
    s.remove(stars);
    s.remove(headings);
    // Before the links, because the link pattern also fits the bracket part of an image and would
    // leave "!" and the alternative text to be spoken.
    s.remove(images);
    // Keeps the label and drops the target: "[docs](page)" is spoken as "docs".
    s.replace(links, QStringLiteral("\\1"));
    // Rules made of asterisks are already gone with the stars, so dashes and underscores are what
    // is left to match here.
    s.remove(rules);
    s.remove(imgPrompt);
    s.remove(imgPromptOpen);
    s.remove(actions);
    // The set includes the zero-width joiner and the variation selectors, so a joined emoji leaves
    // no invisible remains.
    s.remove(emoji);
    // Last, because the heading and rule patterns need the line breaks that this turns into
    // spaces; it also closes the gaps left by the removals.
    s.replace(spaces, QStringLiteral(" "));
    return s.trimmed();
}

// Separates image prompts from the visible text. The first complete tag supplies the prompt and
// all complete tags are removed; a text without the tag's opening comes back unchanged, not even
// trimmed.
ImagePromptResult extractImagePrompt(const QString &text)
{
    static const RX complete(QStringLiteral(R"(\[IMG_PROMPT:\s*(.+?)\])"),
                             QRegularExpression::DotMatchesEverythingOption);
    static const RX unterminated(QStringLiteral(R"(\[IMG_PROMPT:\s*(.*)$)"),
                                 QRegularExpression::DotMatchesEverythingOption);
    if (!text.contains(QLatin1String("[IMG_PROMPT:"))) return {text, std::nullopt};

    QList<QRegularExpressionMatch> matches;
    for (auto it = complete.globalMatch(text); it.hasNext();) {
        matches.append(it.next());
    }
    if (matches.isEmpty()) {
        // A reply cut off inside the tag: the tag never shows, and what it held
        // so far (if anything) is the prompt.
        const QRegularExpressionMatch open = unterminated.match(text);
        if (!open.hasMatch()) return {text, std::nullopt};
        const QString prompt = open.captured(1).trimmed();
        return {text.left(open.capturedStart(0)).trimmed(),
                prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt)};
    }
    const QString prompt = matches.first().captured(1).trimmed();
    QString out = text;
    // Removed from back to front, so the offsets of the earlier matches stay valid.
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        out.remove(m->capturedStart(0), m->capturedLength(0));
    }
    // An unfinished tag after complete ones is hidden, but its content is not used: "A
    // [IMG_PROMPT: cat] B [IMG_PROMPT: do" keeps A and B and gives the prompt "cat".
    const QRegularExpressionMatch open = unterminated.match(out);
    if (open.hasMatch()) out.truncate(open.capturedStart(0));
    return {out.trimmed(), prompt};
}

// Hides image and expression tags while a reply may still be arriving, so half-written tags do not
// flash up. Text without any "[" is returned as it is, untrimmed.
QString ResponseParser::withoutHiddenTagsForDisplay(const QString &text)
{
    static const RX complete(QStringLiteral(R"(\[IMG_PROMPT:\s*.+?\])"),
                             QRegularExpression::DotMatchesEverythingOption);
    static const RX unfinished(QStringLiteral(R"(\[IMG_PROMPT:[^\]]*$)"));
    if (!text.contains(QLatin1Char('['))) return text;
    QString out = ExpressionTags::stripExpressionTagsForDisplay(text);
    out.remove(complete);
    // Covers a tag whose name is complete but whose closing bracket has not come yet.
    out.remove(unfinished);
    // The opening of a tag whose name is still arriving.
    const qsizetype open = out.lastIndexOf(QLatin1Char('['));
    if (open >= 0) {
        const QString tail = out.mid(open);
        static const QString image = QStringLiteral("[IMG_PROMPT:");
        static const QString expression = QStringLiteral("[EXPRESSION:");
        // Both openings are 12 characters long, so one length test serves both; a longer tail is
        // already past the name. "Hi [IMG_PR" shows "Hi", while "Hi [1" stays. A lone "[" at the
        // end is held back too, as it could begin either tag. The expression name is compared
        // without regard to case, the image name exactly.
        if (tail.size() < image.size() && (image.startsWith(tail) || expression.startsWith(tail.toUpper())))
            out.truncate(open);
    }
    return out.trimmed();
}
