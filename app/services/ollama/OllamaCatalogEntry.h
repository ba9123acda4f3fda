#pragma once

#include <QString>

// One suggested model of the Ollama catalogue that the model screens offer for
// pulling. The rows themselves belong to those screens.
struct OllamaCatalogEntry {
    QString model;       // the name to pull, such as "qwen3-coder"
    QString title;       // display name
    QString description; // one line
    QString category;    // "chat", "code" or "vision"
    QString sizeLabel;   // download size as shown, such as "7.2 GB" or "varies"

    bool operator==(const OllamaCatalogEntry &) const = default;
};
