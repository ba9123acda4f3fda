#pragma once

#include <QString>

// The engine an on-device model runs on.
enum class LocalEngine { gguf, mlx };

// What the catalogue says of an on-device model (only what its readers use so far).
struct LocalModelSpec {
    QString id{};
    QString displayName{};
    LocalEngine engine = LocalEngine::gguf;
};

// An installed on-device model.
struct LocalModelEntry {
    LocalModelSpec spec{};
};
