#pragma once

#include <QString>

// An on-device chat endpoint: one engine running one model. Each endpoint's
// streamChat takes that engine's own request and yields the reply's pieces
// (ChatStreamChunk content or reasoning) in order; a failure ends the stream
// with a LocalInferenceError carrying a sentence for the user.
class LLMEndpoint
{
public:
    virtual ~LLMEndpoint() = default;
    // The endpoint and its model, for example "fllama:<model id>".
    virtual QString id() const = 0;
    // Stops this endpoint's running generation; safe when nothing runs.
    virtual void cancel() = 0;
};
