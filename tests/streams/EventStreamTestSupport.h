#pragma once

// Shared helpers of the LM Studio event-stream tests: collecting a stream,
// replaying a recorded body in awkward pieces, and waiting on the event loop.

#include "models/ChatStreamChunk.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/openai/ChatCompletionsStream.h"
#include "support/FakeHttpServer.h"

#include <QDeadlineTimer>
#include <QTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <functional>
#include <optional>

namespace EventStreamTest
{

using json = nlohmann::ordered_json;

struct Outcome {
    QList<ChatStreamChunk> chunks;
    std::optional<QString> failure; // only the OpenAI fallback may fail

    json values() const
    {
        json out = json::array();
        for (const ChatStreamChunk &c : chunks) {
            out.push_back(c.values());
        }
        return out;
    }
};

// Reads the whole stream, or only its first `limit` chunks; the generator is
// dropped when the coroutine ends, as a consumer that stops listening does.
inline QCoro::Task<Outcome> collect(QCoro::AsyncGenerator<ChatStreamChunk> stream, int limit = -1)
{
    Outcome out;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.chunks.append(*it);
            if (limit > 0 && out.chunks.size() >= limit) {
                break;
            }
            co_await ++it;
        }
    } catch (const ChatCompletionsStream::Error &e) {
        out.failure = e.message();
    }
    co_return out;
}

// A recorded body cut every `size` bytes, so lines and multi-byte characters
// arrive split across reads.
inline QList<QByteArray> piecesOf(const QByteArray &body, int size)
{
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < body.size(); i += size) {
        pieces.append(body.mid(i, size));
    }
    return pieces;
}

inline FakeHttpServer::Response replay(const QByteArray &body, int pieceSize = 37)
{
    return FakeHttpServer::Response::stream(piecesOf(body, pieceSize), 1);
}

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 3000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The reasoning marks of the app's preferences stay out of the tests.
inline void useEmptyReasoningMarks()
{
    ReasoningSupportService::instance().setStore(
        {[](const QString &) { return std::optional<QStringList>(); }, [](const QString &, const QStringList &) {}});
}

} // namespace EventStreamTest
