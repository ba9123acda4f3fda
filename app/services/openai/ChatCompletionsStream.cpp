/*
 * Sends one chat request through the caller's `send` hook and hands the streamed answer on as
 * chunks, written as a coroutine. Control waits for the status first: a refusal becomes one error
 * chunk, perhaps after a single retry with a smaller body, while a 200 is read line by line
 * through a decoder that lives as long as the stream. A connection that fails is thrown as Error
 * instead, so the consumer has to handle both ways of ending.
 */
#include "services/openai/ChatCompletionsStream.h"

#include "services/http/ClientLog.h"
#include "services/http/HttpStreamReader.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace
{

ChatCompletionsStream::Error chatCompletionFailure(const QString &inner)
{
    return ChatCompletionsStream::Error(QStringLiteral("Error during chat completion: ") + inner);
}

} // namespace

// Stored as UTF-8, the encoding message() reads back, so text outside ASCII survives the trip
// through what().
ChatCompletionsStream::Error::Error(const QString &message) : std::runtime_error(message.toStdString()) {}

QString ChatCompletionsStream::proxyStrippedRequestText()
{
    return QStringLiteral(
        "Parvel sent this chat, but it never reached LM Studio. If you run a proxy, tunnel, or extra URL in front of "
        "LM Studio, try without it — or point Parvel straight at LM Studio (your computer's IP, USB, or Connect).");
}

QCoro::AsyncGenerator<ChatStreamChunk> ChatCompletionsStream::run(Request request, Hooks hooks)
{
    // Follows the body sent last: after a retry the missing-field check below must look at the
    // reduced body, not the first one.
    QByteArray sentBody = request.body;
    auto stream = std::make_unique<HttpStreamReader>(hooks.send(sentBody), request.silenceTimeoutMs);
    // Until the headers arrive no time-out applies (the server may be loading a model).
    int status = co_await stream->head();
    if (status == 0) {
        throw chatCompletionFailure(stream->failureText());
    }

    // Holds a 400 body that was already read here, so the error branch does not read the same
    // reply a second time.
    std::optional<HttpResponse> refused;
    if (status == 400 && !request.thinkingFieldNames.isEmpty()) {
        HttpResponse response = co_await stream->body();
        if (stream->failure() != HttpStreamReader::Failure::None) {
            throw chatCompletionFailure(stream->failureText());
        }
        const QString text = QString::fromUtf8(response.body);
        // A plain text search: one field name anywhere in the error body is enough to retry.
        const bool namesField = std::any_of(request.thinkingFieldNames.cbegin(), request.thinkingFieldNames.cend(),
                                            [&text](const QString &f) { return text.contains(f); });
        if (namesField) {
            clientLog(QStringLiteral("⚠️ Server rejected thinking fields; retrying without"));
            sentBody = request.bodyWithoutThinkingFields;
            // The second request is sent before the assignment destroys the first reader. There is
            // no loop, so a second 400 goes to the error branch like any other status.
            stream = std::make_unique<HttpStreamReader>(hooks.send(sentBody), request.silenceTimeoutMs);
            status = co_await stream->head();
            if (status == 0) {
                throw chatCompletionFailure(stream->failureText());
            }
        } else {
            refused = std::move(response);
        }
    }

    // Everything but 200 ends here with one error chunk, a 204 included. After a retry `refused`
    // is still empty, so the new reply's body is read now.
    if (status != 200) {
        if (!refused) {
            HttpResponse response = co_await stream->body();
            if (stream->failure() != HttpStreamReader::Failure::None) {
                throw chatCompletionFailure(stream->failureText());
            }
            refused = std::move(response);
        }
        const QString body = QString::fromUtf8(refused->body);
        clientLog(QStringLiteral("⚠️ Chat completions HTTP %1: %2").arg(status).arg(body));
        if (hooks.missingRequiredField && hooks.requestHasField) {
            // The server misses a field that the sent body did carry, so the body was lost on the
            // way; this is tested first because the server's own text would mislead the user.
            if (const auto field = hooks.missingRequiredField(body); field && hooks.requestHasField(sentBody, *field)) {
                co_yield ChatStreamChunk::error(proxyStrippedRequestText());
                co_return;
            }
        }
        if (const auto missing = hooks.rules.modelNotFound ? hooks.rules.modelNotFound(body) : std::nullopt) {
            co_yield ChatStreamChunk::error(*missing, QStringLiteral("model_not_found"));
            co_return;
        }
        const QString text = hooks.parseErrorResponse ? hooks.parseErrorResponse(body, status)
                                                      : QStringLiteral("HTTP %1: %2").arg(status).arg(body);
        // Both branches show the same text; only the code differs, which lets the consumer tell a
        // context overflow from other errors.
        if (hooks.rules.isContextOverflow && hooks.rules.isContextOverflow(body)) {
            co_yield ChatStreamChunk::error(text, QStringLiteral("exceed_context_size_error"));
        } else {
            co_yield ChatStreamChunk::error(text);
        }
        co_return;
    }

    // A web page (a proxy's login or error page) is no event stream: said at
    // once, instead of reading it to its end as a reply without text.
    if (stream->reply() && stream->reply()
                               ->header(QNetworkRequest::ContentTypeHeader)
                               .toString()
                               .trimmed()
                               .startsWith(QLatin1String("text/html"), Qt::CaseInsensitive)) {
        co_yield ChatStreamChunk::error(QStringLiteral("The server answered with a web page (text/html) instead of a "
                                                       "chat stream. Check the server address and any proxy in "
                                                       "between."));
        co_return;
    }

    ChatCompletionsStreamDecoder decoder(hooks.rules);
    for (;;) {
        std::optional<QString> line = co_await stream->nextLine();
        if (!line) {
            break;
        }
        auto decoded = decoder.decodeLine(*line);
        for (auto &chunk : decoded.chunks) {
            co_yield std::move(chunk);
        }
        // The chunks of the closing line are yielded before this return, so a final error still
        // reaches the consumer.
        if (decoded.done) {
            co_return;
        }
    }
    // No more lines can mean a normal end or a broken connection, and only failure() tells them
    // apart. Chunks yielded before a break stay with the consumer; a clean end without "[DONE]" is
    // accepted.
    if (stream->failure() != HttpStreamReader::Failure::None) {
        throw chatCompletionFailure(stream->failureText());
    }
}
