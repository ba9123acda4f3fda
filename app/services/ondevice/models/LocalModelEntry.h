#pragma once

#include "models/LocalModelSpec.h"

#include <QString>

#include <optional>

enum class LocalModelStatus { notDownloaded, downloading, ready, failed };

QString toString(LocalModelStatus status);

// One model in the on-device store: the model record it was added with and
// where its files stand. The store changes entries in place while a download
// runs; everyone else reads copies.
struct LocalModelEntry {
    LocalModelSpec info{};
    LocalModelStatus status = LocalModelStatus::notDownloaded;
    // The GGUF file (llama.cpp and streamed models) or the model folder (MLX); set once ready.
    std::optional<QString> localPath{};
    double progress = 0; // 0..1
    qint64 bytesDownloaded = 0;
    std::optional<qint64> bytesTotal{};
    qint64 bytesPerSecond = 0;
    std::optional<QString> errorMessage{};
    std::optional<QString> completedAt{};
};
