#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/OneShotReply.h"
#include "utils/Timestamp.h"

#include <QString>
#include <QStringList>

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
        // System messages after the first, each sent as a message of its own
        // (the on-device route joins the non-empty ones to the first).
        QStringList moreSystemTexts;
        QString userText;
        // LM Studio's own chat API as a stream, in place of its OpenAI-style
        // one-shot call (a memory extraction reads the server's error events).
        bool lmStudioNativeStream = false;
        std::function<bool()> cancelled;
        Timestamp at;
    };

    // Throws the server's error text when the request fails.
    static QCoro::Task<OneShotReply> run(Job job, OllamaService &ollama);
};
