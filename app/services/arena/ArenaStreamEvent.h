#pragma once

#include "services/arena/ArenaEnums.h"
#include "services/arena/ArenaMetrics.h"

#include <QString>

#include <optional>

// One event of a contestant's answer stream.
struct ArenaStreamEvent {
    ArenaStreamEventType type = ArenaStreamEventType::delta;
    QString text{};         // delta and reasoning
    ArenaMetrics metrics{}; // done
    QString error{};        // error
    // The loaded instance LM Studio reported for the answer (done), when it named one.
    std::optional<QString> modelInstanceId{};

    static ArenaStreamEvent delta(const QString &text) { return {.type = ArenaStreamEventType::delta, .text = text}; }
    static ArenaStreamEvent reasoning(const QString &text)
    {
        return {.type = ArenaStreamEventType::reasoning, .text = text};
    }
    static ArenaStreamEvent done(const ArenaMetrics &metrics)
    {
        return {.type = ArenaStreamEventType::done, .metrics = metrics};
    }
    static ArenaStreamEvent failure(const QString &message)
    {
        return {.type = ArenaStreamEventType::error, .error = message};
    }
};
