#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The hidden "[EXPRESSION: label]" tag a persona with expression sprites opens
// its replies with: the label set and the instruction given to the model.
// Pure functions without state.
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
};
