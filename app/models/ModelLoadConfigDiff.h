#pragma once

#include "models/ModelLoadParamMismatch.h"

#include <QList>

// The rows the load-conflict dialog shows, in a fixed order.
struct ModelLoadConfigDiff {
    QList<ModelLoadParamMismatch> mismatches;

    bool hasMismatch() const { return !mismatches.isEmpty(); }
    bool operator==(const ModelLoadConfigDiff &other) const = default;
};
