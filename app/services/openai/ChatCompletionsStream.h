#pragma once

#include "models/ChatStreamChunk.h"
#include "services/openai/ChatCompletionsStreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>

#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkReply;

// Reads one OpenAI chat-completions reply (HTTP POST answered with
// server-sent events) as a stream of chunks. The request itself is sent by the
// caller's `send` function, so the same reader serves every client and the
// registry of open streams stays with the service that owns the clients.
//
// Leaving the stream early (the consumer drops the generator) aborts the
// request at once.
class ChatCompletionsStream
{
public:
    // A failure of the transport or of the reply's encoding.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message);
        QString message() const { return QString::fromUtf8(what()); }
    };

    struct Request {
        QByteArray body;
        // The llama.cpp chat-template keys of the body; a 400 that names one
        // of them is retried once with `bodyWithoutThinkingFields`.
        QStringList thinkingFieldNames{};
        QByteArray bodyWithoutThinkingFields{};
        int silenceTimeoutMs = 120000;
    };

    struct Hooks {
        // Sends the body and returns the open reply; the stream deletes it.
        std::function<QNetworkReply *(const QByteArray &body)> send;
        ChatCompletionsStreamDecoder::ErrorRules rules;
        // The user text of an error status body.
        std::function<QString(const QString &body, int status)> parseErrorResponse;
        // The name of a required field the server says is missing, or none.
        std::function<std::optional<QString>(const QString &body)> missingRequiredField;
        // Whether the JSON request body carried that field.
        std::function<bool(const QByteArray &requestBody, const QString &field)> requestHasField;
    };

    static QCoro::AsyncGenerator<ChatStreamChunk> run(Request request, Hooks hooks);

    // The chunk for a request that a proxy stripped on its way to LM Studio.
    static QString proxyStrippedRequestText();
};
