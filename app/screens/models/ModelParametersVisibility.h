#pragma once

#include "models/CloudApiType.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Which rows of the model parameters form a provider and model take.
struct ModelParametersVisibility {
    bool isOnDeviceGguf = false;
    bool isOnDeviceMlx = false;
    bool isCloud = false;
    std::optional<CloudApiType> cloudType;
    bool showTopK = true;
    bool showMinP = true;
    bool showRepeatPenalty = true;
    bool showFrequencyPenalty = true;
    bool showPresencePenalty = true;
    bool showContextLength = true;
    bool showLoadOptions = true;
    bool showResizeImages = false;
    bool showReasoning = true;
    bool showVerbosity = false;
    bool hideSampling = false;
    bool reasoningEffortLevels = false;
    bool reasoningOnOffOnly = false;

    // `cloudType`: the request type of the resolved cloud provider (cloud kinds only).
    static ModelParametersVisibility resolve(bool isCloudKind, const std::optional<QString> &modelId,
                                             const QString &providerKind, std::optional<CloudApiType> cloudType);

    // For QML: every flag under its field name, cloudType as its display name ("" for none).
    QVariantMap toVariantMap() const;

    bool operator==(const ModelParametersVisibility &) const = default;
};
