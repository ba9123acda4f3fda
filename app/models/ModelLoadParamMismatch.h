#pragma once

#include <QString>

// One load parameter in which a loaded model differs from the wanted value.
struct ModelLoadParamMismatch {
    QString label;
    QString loadedValue;
    QString desiredValue;

    bool operator==(const ModelLoadParamMismatch &other) const = default;
};
