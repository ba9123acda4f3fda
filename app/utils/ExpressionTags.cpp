/*
 * Handles the hidden expression tag in both directions: it adds the instruction and the per-turn
 * reminder to outgoing text, and finds, normalises and removes tags in replies. The labels from
 * expressionLabelsForSprites suit the instruction builders, and a label found by
 * extractExpressionTag can go to spriteForExpression, which picks the image. Finished and
 * streaming replies share the same two tag patterns. The statics are constant tables and patterns,
 * so no call depends on an earlier one.
 */
#include "utils/ExpressionTags.h"

#include <QRegularExpression>

namespace
{

// "$" must mean the end of the whole text, never of a line: \z.
const QRegularExpression &expressionCompleteTag()
{
    // The colon is required, so the instruction marker itself does not count as a tag. A label of
    // more than 40 characters, or one with a line feed, is left in the text.
    static const QRegularExpression re(QStringLiteral("\\[EXPRESSION:\\s*([^\\]\\n]{1,40})\\]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &expressionTruncatedTag()
{
    // Matches a tag cut off by the end of the text, as in "Hi [EXPRESSION: jo". The colon is
    // optional because the text may stop right before it.
    static const QRegularExpression re(QStringLiteral("\\[EXPRESSION:?[^\\]\\n]{0,40}\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString expressionWithoutTags(const QString &text)
{
    QString out = text;
    out.remove(expressionCompleteTag());
    const QRegularExpressionMatch cut = expressionTruncatedTag().match(out);
    if (cut.hasMatch()) out.remove(cut.capturedStart(), cut.capturedLength());
    return out;
}

} // namespace

const QStringList &ExpressionTags::labels()
{
    static const QStringList all = {
        QStringLiteral("admiration"),     QStringLiteral("amusement"),   QStringLiteral("anger"),
        QStringLiteral("annoyance"),      QStringLiteral("approval"),    QStringLiteral("caring"),
        QStringLiteral("confusion"),      QStringLiteral("curiosity"),   QStringLiteral("desire"),
        QStringLiteral("disappointment"), QStringLiteral("disapproval"), QStringLiteral("disgust"),
        QStringLiteral("embarrassment"),  QStringLiteral("excitement"),  QStringLiteral("fear"),
        QStringLiteral("gratitude"),      QStringLiteral("grief"),       QStringLiteral("joy"),
        QStringLiteral("love"),           QStringLiteral("nervousness"), QStringLiteral("neutral"),
        QStringLiteral("optimism"),       QStringLiteral("pride"),       QStringLiteral("realization"),
        QStringLiteral("relief"),         QStringLiteral("remorse"),     QStringLiteral("sadness"),
        QStringLiteral("surprise"),
    };
    return all;
}

QStringList ExpressionTags::expressionLabelsForSprites(const std::optional<SpriteMap> &sprites)
{
    if (!sprites || sprites->isEmpty()) return {};
    QStringList out;
    // Looping over the labels and not over the map keeps the fixed order and gives each label
    // once, even for a repeated key. Keys "joy", "smile" and "anger" give anger, joy, neutral;
    // "smile" is an alias, not a label, and is ignored.
    for (const QString &label : labels()) {
        if (label == QLatin1String("neutral")) {
            out.append(label); // always offered once any sprite exists
            continue;
        }
        for (const auto &[key, path] : *sprites) {
            if (key == label) {
                out.append(label);
                break;
            }
        }
    }
    return out;
}

QString ExpressionTags::expressionSystemInstruction(const QStringList &labels)
{
    return QStringLiteral("\n\n") + instructionMarker() +
           QStringLiteral(" Start each reply with a hidden tag [EXPRESSION: label] naming your current facial "
                          "expression, using exactly one of: ") +
           labels.join(QStringLiteral(", ")) +
           QStringLiteral(". Then write the reply. Never mention or explain the tag.");
}

QString ExpressionTags::applyExpressionInstructionToSystem(const QString &systemPrompt,
                                                           const std::optional<QStringList> &labels)
{
    // The marker test makes a second call harmless: the instruction is not added twice.
    if (!labels || labels->isEmpty() || systemPrompt.contains(instructionMarker())) return systemPrompt;
    return systemPrompt + expressionSystemInstruction(*labels);
}

const QList<std::pair<QString, QString>> &ExpressionTags::aliases()
{
    // Aliases must be lower-case letters only, since they are compared with a word already reduced
    // to a-z. Each target must be one of labels(), because it is returned without another check.
    static const QList<std::pair<QString, QString>> table = {
        {u"happy"_qs, u"joy"_qs},
        {u"happiness"_qs, u"joy"_qs},
        {u"smile"_qs, u"joy"_qs},
        {u"smiling"_qs, u"joy"_qs},
        {u"laugh"_qs, u"amusement"_qs},
        {u"laughing"_qs, u"amusement"_qs},
        {u"sad"_qs, u"sadness"_qs},
        {u"crying"_qs, u"sadness"_qs},
        {u"cry"_qs, u"sadness"_qs},
        {u"angry"_qs, u"anger"_qs},
        {u"mad"_qs, u"anger"_qs},
        {u"annoyed"_qs, u"annoyance"_qs},
        {u"surprised"_qs, u"surprise"_qs},
        {u"shocked"_qs, u"surprise"_qs},
        {u"scared"_qs, u"fear"_qs},
        {u"afraid"_qs, u"fear"_qs},
        {u"embarrassed"_qs, u"embarrassment"_qs},
        {u"blush"_qs, u"embarrassment"_qs},
        {u"blushing"_qs, u"embarrassment"_qs},
        {u"confused"_qs, u"confusion"_qs},
        {u"curious"_qs, u"curiosity"_qs},
        {u"excited"_qs, u"excitement"_qs},
        {u"nervous"_qs, u"nervousness"_qs},
        {u"proud"_qs, u"pride"_qs},
        {u"relieved"_qs, u"relief"_qs},
        {u"disgusted"_qs, u"disgust"_qs},
        {u"disappointed"_qs, u"disappointment"_qs},
        {u"grateful"_qs, u"gratitude"_qs},
        {u"thinking"_qs, u"realization"_qs},
        {u"idle"_qs, u"neutral"_qs},
        {u"default"_qs, u"neutral"_qs},
        {u"calm"_qs, u"neutral"_qs},
    };
    return table;
}

std::optional<QString> ExpressionTags::normalizeExpressionLabel(const QString &raw)
{
    static const QRegularExpression numericSuffix(QStringLiteral("[\\s_\\-.]*\\d+\\z"));
    static const QRegularExpression nonLetters(QStringLiteral("[^a-z]"));
    QString word = raw.trimmed().toLower();
    if (word.isEmpty()) return std::nullopt;
    const QRegularExpressionMatch suffix = numericSuffix.match(word);
    if (suffix.hasMatch()) word.truncate(suffix.capturedStart());
    // Spaces and punctuation go too: "Joy_2" ends as "joy" and "smiling!" as "smiling", but "very
    // happy" becomes "veryhappy", which no table knows.
    word.remove(nonLetters);
    // A label of digits or signs alone, such as "42", is empty by now.
    if (word.isEmpty()) return std::nullopt;
    if (labels().contains(word)) return word;
    for (const auto &[alias, label] : aliases())
        if (alias == word) return label;
    return std::nullopt;
}

ExpressionTagResult ExpressionTags::extractExpressionTag(const QString &text)
{
    // This early return leaves the text as it was, not even trimmed.
    if (!text.contains(QLatin1String("[EXPRESSION"), Qt::CaseInsensitive)) return {text, std::nullopt};
    std::optional<QString> expression;
    QRegularExpressionMatchIterator it = expressionCompleteTag().globalMatch(text);
    // Tags with an unknown label are passed over: "[EXPRESSION: zzz] Hi [EXPRESSION: happy]" gives
    // the text "Hi" and the label "joy".
    while (it.hasNext() && !expression)
        expression = normalizeExpressionLabel(it.next().captured(1));
    return {expressionWithoutTags(text).trimmed(), expression};
}

QString ExpressionTags::stripExpressionTagsForDisplay(const QString &text)
{
    if (!text.contains(QLatin1Char('['))) return text;
    const QString rest = expressionWithoutTags(text);
    qsizetype start = 0;
    // Only leading space is dropped. Trailing space stays, because in a streaming reply the next
    // word may still follow it.
    while (start < rest.size() && rest.at(start).isSpace())
        ++start;
    const QString shown = rest.mid(start);
    static const QString tagStart = QStringLiteral("[EXPRESSION:");
    // The full start has 12 characters, so only shorter pieces are tested. "[Ex" is held back,
    // while "[Exit" is shown as soon as it stops fitting. From "[EXPRESSION" on, the cut-off
    // pattern has already removed the tag. Text before the bracket, as in "Hi [EXPR", makes this
    // test fail and the piece is shown.
    if (!shown.isEmpty() && shown.size() < 12 && tagStart.startsWith(shown.toUpper())) return {};
    return shown;
}

QString ExpressionTags::expressionTurnReminder(const QStringList &labels)
{
    return QStringLiteral("\n\n") + instructionMarker() + QStringLiteral(" Begin your reply with [EXPRESSION: ") +
           labels.mid(0, 6).join(QLatin1Char('|')) + QStringLiteral("|\u2026]. Do not mention the tag.");
}

QString ExpressionTags::appendExpressionTurnReminder(const QString &input, const std::optional<QStringList> &labels)
{
    if (!labels || labels->isEmpty() || input.contains(instructionMarker())) return input;
    return input + expressionTurnReminder(*labels);
}

std::optional<QString> ExpressionTags::spriteForExpression(const std::optional<SpriteMap> &sprites,
                                                           const std::optional<QString> &label)
{
    if (!sprites || sprites->isEmpty()) return std::nullopt;
    if (label) {
        // Keys are compared exactly, so a label should be normalised before it comes here.
        for (const auto &[key, path] : *sprites)
            if (key == *label) return path;
    }
    for (const auto &[key, path] : *sprites)
        if (key == QLatin1String("neutral")) return path;
    // The map is known not to be empty here, so front() is valid.
    return sprites->front().second;
}
