#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "services/integrations/OneShotRequests.h"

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
    using Error = OneShotRequests::Failure;

    // The whole request, answer included.
    static constexpr int kTimeoutMs = OneShotRequests::kCloudTimeoutMs;

    // One non-streamed chat-completions request with the settings' temperature
    // and token limit. Throws Error (no server, no model, a status other than
    // 200, no usable text) or the HTTP client's error.
    static QCoro::Task<QString> cloud(CloudApiProvider provider, AppSettings settings, QString systemText,
                                      QString userText);
    // The system model's answer to the system text, a blank line and the user
    // text, with the settings' token limit and temperature; joined, possibly empty.
    static QCoro::Task<QString> apple(AppSettings settings, QString systemText, QString userText);
    // The answer text of a decoded reply, trimmed, or none.
    static std::optional<QString> textFromCompletion(const nlohmann::ordered_json &reply);
};
