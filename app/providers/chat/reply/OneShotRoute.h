#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/OneShotReply.h"
#include "utils/Timestamp.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class OllamaService;

// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries): the same target, headers and relay as a reply
// of the chat (its ReplyRequest), on whichever back-end serves the chat.
class OneShotRoute
{
public:
    struct Job {
        // The chat's effective settings with the job's generation values.
        AppSettings settings;
        // The provider the chat is routed to, if any.
        std::optional<CloudApiProvider> cloud;
        QString systemText;
        QString userText;
        std::function<bool()> cancelled;
        Timestamp at;
    };

    // Throws the server's error text when the request fails.
    static QCoro::Task<OneShotReply> run(Job job, OllamaService &ollama);
};
