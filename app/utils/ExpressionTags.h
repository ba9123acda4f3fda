#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The hidden "[EXPRESSION: label]" tag a persona with expression sprites opens
// its replies with: the label set and the instruction given to the model.
// Pure functions without state.
// What extraction gives: the text without tags and the label a tag named.
struct ExpressionTagResult {
    QString text;
    std::optional<QString> expression;
    bool operator==(const ExpressionTagResult &) const = default;
};

class ExpressionTags
{
public:
    // Label to sprite path, in insertion order (as the persona record keeps it).
    using SpriteMap = QList<std::pair<QString, QString>>;

    // The 28 labels in their fixed order ("neutral" is the fallback).
    static const QStringList &labels();
    // The marker that opens every instruction text; a text holding it already
    // carries an instruction.
    static QString instructionMarker() { return QStringLiteral("[EXPRESSION_INSTRUCTION]"); }

    // The labels offered to the model: the map's keys that are labels exactly,
    // plus "neutral", in the fixed label order; empty for an absent or empty map.
    static QStringList expressionLabelsForSprites(const std::optional<SpriteMap> &sprites);
    // Two line feeds, the marker and the instruction naming the labels.
    static QString expressionSystemInstruction(const QStringList &labels);
    // The prompt with the instruction appended, unchanged without labels or when
    // it already holds the marker.
    static QString applyExpressionInstructionToSystem(const QString &systemPrompt,
                                                      const std::optional<QStringList> &labels);

    // Other words models use for a label ("happy" -> "joy").
    static const QList<std::pair<QString, QString>> &aliases();
    // Trimmed, lower-cased, one trailing number ("joy_2") dropped, letters a-z
    // kept; a label itself or its alias' label, else none.
    static std::optional<QString> normalizeExpressionLabel(const QString &raw);
    // Removes every tag (and a cut-off one at the end) and names the first
    // recognised label. A text without "[EXPRESSION" comes back untouched.
    static ExpressionTagResult extractExpressionTag(const QString &text);
    // A streaming reply without its tags; a reply that so far is only the start
    // of a tag ("[", "[EXPR") shows as nothing.
    static QString stripExpressionTagsForDisplay(const QString &text);
    // The short per-turn reminder naming the first six labels.
    static QString expressionTurnReminder(const QStringList &labels);
    static QString appendExpressionTurnReminder(const QString &input, const std::optional<QStringList> &labels);
    // The label's sprite, else the "neutral" one, else the first added; none
    // for an absent or empty map.
    static std::optional<QString> spriteForExpression(const std::optional<SpriteMap> &sprites,
                                                      const std::optional<QString> &label);
};
