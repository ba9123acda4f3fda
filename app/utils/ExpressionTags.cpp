#include "utils/ExpressionTags.h"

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
    if (!labels || labels->isEmpty() || systemPrompt.contains(instructionMarker())) return systemPrompt;
    return systemPrompt + expressionSystemInstruction(*labels);
}
