#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/CloudApiProvider.h"
#include "models/GroupChatParticipant.h"
#include "providers/chat/group/GroupEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LMStudioService;
class OllamaService;

// One participant's reply on its back-end as group events: the request built
// for that back-end (LM Studio's stateful chat, an OpenAI-style or Ollama
// stream, the home host, or the model on this machine) and whatever it
// streams turned into one vocabulary. Lazy: nothing is asked before the first
// event is read, and dropping the stream ends the request.
struct GroupStreamArgs {
    std::weak_ptr<int> alive; // the engine's life: nothing of it is touched once it expired
    QString kind;
    GroupChatParticipant participant;
    AppSettings settings; // the turn's settings (target, token, headers, prompt)
    QString input;
    std::optional<QString> memoryBlock;
    std::optional<QStringList> imageUrls;
    std::optional<CloudApiProvider> cloudProvider;
    // The history before the user's message, fitted to the turn's context.
    QList<ChatMessage> history;
    // The earlier turns as text in front of the input (LM Studio without a session).
    QString injectedInput;
    bool omitLoadParams = false;
    LMStudioService *client = nullptr; // the turn's own client
    OllamaService *ollama = nullptr;
    std::function<bool()> cancelled;
    // Told when the request is on its way: written to the server, or at once
    // for a back-end that gives no such sign (Ollama's own API, this machine).
    std::function<void()> requestAway;
    // A reasoning value the model accepts after it refused one (the engine's rule).
    std::function<QCoro::Task<AppSettings>(AppSettings, nlohmann::ordered_json)> reasoningRetry;
};

namespace GroupStreams
{
QCoro::AsyncGenerator<GroupEvent> participantEvents(GroupStreamArgs args);
// The OpenAI-style message list of a group turn: system text (prompt and
// memory), the history with assistant turns as answers, and the input last.
nlohmann::ordered_json openAiMessages(const std::optional<QStringList> &imageUrls, const QString &input,
                                      const std::optional<QString> &memoryBlock, const AppSettings &settings,
                                      const QList<ChatMessage> &history);
QString notAvailableMessage(const QString &kind);
QString missingCloudProviderMessage(const QString &displayName);
} // namespace GroupStreams
