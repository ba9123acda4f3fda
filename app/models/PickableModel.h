#pragma once

#include "models/LMStudioModel.h"
#include "models/LocalModelSpec.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Where a model row comes from. Never stored.
enum class ModelProviderKind { cloud, ollama, lmStudio, onDevice };

// "ModelProviderKind.lmStudio"
QString toString(ModelProviderKind kind);

// One label/value row of a model's detail sheet.
struct ModelDetailRow {
    QString label;
    QString value;
    bool operator==(const ModelDetailRow &other) const = default;
};

// One row of the model-management list and of the model pickers. The adapters
// that build rows live with the on-device models; an on-device catalogue entry
// joins `Source` as its own alternative.
struct PickableModel {
    using Source = std::variant<std::monostate, LMStudioModel, LocalModelSpec>;

    QString id;
    QString title;
    QString statusText;
    bool supportsVision = false;
    bool supportsReasoning = false;
    bool isLoaded = false;
    bool isSelected = false;
    bool isPinned = false;
    bool isLoading = false;
    bool isRecommended = false;
    std::optional<QString> group;
    std::optional<QString> sizeLabel;
    std::optional<QString> formatLabel;
    std::optional<QString> quantizationLabel;
    ModelProviderKind providerKind = ModelProviderKind::lmStudio;
    QList<ModelDetailRow> details;
    std::optional<double> downloadProgress;
    QString availability = QStringLiteral("ready");
    Source source;

    // The group rows are filed under ("Other" when none).
    QString groupOrOther() const { return group.value_or(QStringLiteral("Other")); }
    // Badges: "Selected" shows only for a selected row that is not loaded.
    bool showsSelectedBadge() const { return isSelected && !isLoaded; }

    bool operator==(const PickableModel &other) const = default;
};
