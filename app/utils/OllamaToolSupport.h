#pragma once

#include <QString>

#include <optional>

// A guess from an Ollama model's name whether it can call tools.
class OllamaToolSupport
{
public:
    static bool heuristic(const std::optional<QString> &modelId);
};
