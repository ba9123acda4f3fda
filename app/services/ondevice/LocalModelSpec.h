#pragma once

#include <QString>

// The engine an on-device model runs on.
enum class LocalModelEngine { gguf, mlx };

// A model of the on-device catalogue (the fields the set-up screens show).
struct LocalModelSpec {
    QString id{};
    QString displayName{};
    QString description{};
    double paramsB = 0;
    QString quantization{};
    qint64 sizeMb = 0;
    LocalModelEngine engine = LocalModelEngine::gguf;
};
