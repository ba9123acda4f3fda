#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What a finished reply is stored from: its text and reasoning, the server's
// response id and statistics, and what the engine counted itself when the
// server sent no statistics.
struct FinishedReply {
    QString text;
    std::optional<QString> reasoning;
    bool showReasoning = false;
    std::optional<QString> responseId;
    // LM Studio's statistics map, or OpenAI-style token counts (usageIsTokenUsage).
    std::optional<nlohmann::ordered_json> usage;
    bool usageIsTokenUsage = false;
    std::optional<QString> model;
    std::optional<Timestamp> requestStartAt;
    std::optional<Timestamp> firstDeltaAt;
    qint64 deltasWithText = 0;
};
