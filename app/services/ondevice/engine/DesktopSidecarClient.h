#pragma once

#include "utils/ChatMessageNormalizer.h"

#include <QList>
#include <QString>
#include <QStringList>

class ChatStreamChunk;
class DesktopRuntimeManager;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// Streams one reply from the llama-server child over its OpenAI-style
// chat-completions route: answer text, reasoning text and a final error chunk
// when the server refuses. Every request carries the child's key for this run.
class DesktopSidecarClient
{
public:
    explicit DesktopSidecarClient(DesktopRuntimeManager &manager) : m_manager(manager) {}

    QString baseUrl() const;

    // `images` are data URLs; they go with the last user message.
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(int maxTokens, QList<ChatMessageNormalizer::Turn> messages,
                                                      double temperature, double topP, QStringList images = {});

    // The JSON request body (also for tests).
    static QByteArray requestBody(int maxTokens, const QList<ChatMessageNormalizer::Turn> &messages, double temperature,
                                  double topP, const QStringList &images);

private:
    DesktopRuntimeManager &m_manager;
};
