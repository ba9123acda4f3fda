#pragma once

#include "services/ondevice/LocalModelSpec.h"

#include <QString>

enum class LocalModelStatus { notDownloaded, downloading, ready, failed };

// A model in the on-device store: its spec, where its download stands.
struct LocalModelEntry {
    LocalModelSpec spec;
    LocalModelStatus status = LocalModelStatus::notDownloaded;
    double progress = 0; // 0..1
    qint64 speedBytesPerS = 0;
    QString error;
};
