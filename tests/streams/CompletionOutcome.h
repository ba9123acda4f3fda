#pragma once

// What a chat-completions stream gave a test: its chunks, and the failure
// text it ended with, if any.
#include "models/ChatStreamChunk.h"
#include "services/openai/ChatCompletionsStream.h"

#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>

struct CompletionOutcome {
    QList<ChatStreamChunk> chunks;
    std::optional<QString> failure;
};

inline QCoro::Task<CompletionOutcome> readCompletionStream(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    CompletionOutcome out;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.chunks.append(*it);
            co_await ++it;
        }
    } catch (const ChatCompletionsStream::Error &e) {
        out.failure = e.message();
    }
    co_return out;
}
