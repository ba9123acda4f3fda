#pragma once

#include "services/ondevice/LocalModelSpec.h"

#include <QString>

enum class LocalModelStatus { notDownloaded, downloading, ready, failed };

// A model in the on-device store: what the catalogue says of it, and where its download stands.
struct LocalModelEntry {
    LocalModelSpec info{};
    LocalModelStatus status = LocalModelStatus::notDownloaded;
    double progress = 0; // 0..1
    qint64 speedBytesPerS = 0;
    QString error{};
};
