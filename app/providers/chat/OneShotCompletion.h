#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// One answer from a model for one prompt: no conversation, no streaming to
// the screen, no tools. For features outside the chat (persona generator,
// news briefing) on a cloud or OpenAI-style provider.
class OneShotCompletion
{
public:
    // A failure the callers show as it is.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    };

    // The whole request, answer included.
    static constexpr int kTimeoutMs = 300000;

    // One non-streamed chat-completions request with the settings' temperature
    // and token limit. Throws Error (no server, no model, a status other than
    // 200, no usable text) or the HTTP client's error.
    static QCoro::Task<QString> cloud(CloudApiProvider provider, AppSettings settings, QString systemText,
                                      QString userText);
    // The answer text of a decoded reply, trimmed, or none.
    static std::optional<QString> textFromCompletion(const nlohmann::ordered_json &reply);
};
