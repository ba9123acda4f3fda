#pragma once

#include "services/lmstudio/LmStudioTurnSetup.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

// One turn of LM Studio's stateful chat ("/api/v1/chat"): only the new input
// goes up; from the second turn on the server holds the history under
// `previousResponseId`. For streamStatefulChat.
struct StatefulChatRequest {
    std::optional<QString> apiToken{};
    QString baseUrl{}; // normalised by the caller, no trailing "/"
    QString input{};
    QString model{};
    ChatCompletionSettings generation{};
    LmStudioTurnSetup setup{};
    std::optional<QStringList> imageUrls{}; // data URLs
    std::optional<QString> memoryContext{};
    bool omitLoadParams = false;
    std::optional<QString> previousResponseId{};
    bool store = true;
};
