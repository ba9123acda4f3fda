#pragma once

#include <QString>

#include <optional>

// A reply without its hidden image-prompt tag, and the prompt it carried.
struct ImagePromptResult {
    QString cleanedText;
    std::optional<QString> imagePrompt;
};
