#pragma once

#include "models/ParamPreset.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct ModelParametersVisibility;

// The rules of the model parameters form that are more than layout: the
// context-length slider, number-field commits, the reasoning, verbosity and
// context-fit rows, and one field edit of a preset.
class ModelParametersFormRules
{
public:
    ModelParametersFormRules() = delete;

    static constexpr int kContextLowerBound = 512;
    static constexpr int kContextDefaultUpperBound = 131072;
    static constexpr int kContextStep = 256;

    static int contextUpperBound(qint64 maxContextLength);
    static int contextShownValue(int contextWindow, qint64 maxContextLength);
    // A slider position as a context length: rounded, down to a multiple of 256, clamped.
    static int contextFromPosition(double position, qint64 maxContextLength);
    // " · model up to 32K", or empty when the server lists no maximum.
    static QString contextDescriptionSuffix(qint64 maxContextLength);

    // "TOKEN LIMITS" → "Token Limits".
    static QString sectionLabel(const QString &label);
    static QString providerBanner(const ModelParametersVisibility &visibility);
    static QString onDeviceBanner(const ModelParametersVisibility &visibility);

    // What a number field commits: none when nothing is reported.
    struct NumberCommit {
        std::optional<std::optional<int>> report; // outer none: no report; inner none: cleared
        QString text;                             // what the field shows afterwards
    };
    static NumberCommit commitRequiredNumber(const QString &text, int current);
    static NumberCommit commitOptionalNumber(const QString &text, std::optional<int> current);

    // Reasoning row.
    struct ReasoningRow {
        bool enabled = false;
        QStringList options;
        QString value;          // the option shown
        QString descriptionKey; // catalogue key, or empty when `description` is fixed text
        QString description;
    };
    static ReasoningRow reasoningRow(const ParamPreset &preset, const QString &modelId,
                                     const ModelParametersVisibility &visibility, const QStringList &serviceOptions,
                                     bool looksLikeReasoning);
    static QString verbosityShown(const QString &stored);
    static QString contextFitShown(const QString &stored);

    // The preset with one field set from a QML value; none for an unknown field
    // or a value of the wrong kind.
    static std::optional<ParamPreset> withField(const ParamPreset &preset, const QString &field, const QVariant &value);
    static QVariantMap toVariantMap(const ParamPreset &preset);
};
