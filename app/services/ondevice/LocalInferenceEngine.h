#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// A failure the on-device engine explains in its own words (for example a
// refusal of the system model); shown to the user as it is.
class LocalInferenceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The front of the on-device engines (llama.cpp in process or as a local
// server, MLX and the system model through the host): one streamed reply of
// plain text pieces for a history, a system text and a user text.
//
// The engines themselves register a backend here when they exist; until one
// is registered every reply fails with a LocalInferenceError.
class LocalInferenceEngine
{
public:
    struct Request {
        QList<ChatMessage> history;
        AppSettings settings;
        QString systemText;
        QString userText;
        std::optional<QStringList> imageUrls;
        std::optional<QString> memoryContext;
        QString sessionKey; // the chat's id
    };
    using Backend = std::function<QCoro::AsyncGenerator<QString>(Request)>;

    static LocalInferenceEngine &instance();

    void setBackend(Backend backend) { m_backend = std::move(backend); }
    bool hasBackend() const { return static_cast<bool>(m_backend); }

    // Pieces of the reply; a stop (cancelActive) ends the stream at the next piece.
    QCoro::AsyncGenerator<QString> streamChat(Request request);
    // Stops every running on-device reply.
    void cancelActive() { ++m_cancelGeneration; }

    static inline const char *const kUnavailableMessage = "On-device models are not available in this build yet.";

private:
    LocalInferenceEngine() = default;
    Backend m_backend;
    quint64 m_cancelGeneration = 0;
};
