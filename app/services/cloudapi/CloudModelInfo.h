#pragma once

#include <QString>

// One model a cloud provider lists, with what it can do.
struct CloudModelInfo {
    QString id;
    bool supportsVision = false;
    bool supportsTools = false;
    bool supportsThinking = false;

    bool operator==(const CloudModelInfo &other) const = default;
};
