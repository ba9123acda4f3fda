#pragma once

#include <QString>

#include <optional>

// A reply taken apart: the visible answer and the model's reasoning, if any.
struct ParsedResponse {
    QString answer;                   // never null; may be empty
    std::optional<QString> reasoning; // none when absent or blank
};
