#include "ChatCompletionsStream.h"

#include "ReplyActivity.h"
#include "StreamLog.h"
#include "utils/StreamLineSplitter.h"

#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace
{

// Owns a reply: abort it when the stream is left while it still runs, and
// delete it later (never inside one of its own signals).
struct ReplyDeleter {
    std::function<void(QNetworkReply *)> finished;
    void operator()(QNetworkReply *reply) const
    {
        if (!reply) {
            return;
        }
        // Never disconnect the reply wholesale: Qt's own abort travels over its signals.
        if (reply->isRunning()) {
            reply->abort();
        }
        if (finished) {
            finished(reply);
        }
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString transportErrorText(QNetworkReply *reply)
{
    return reply->errorString();
}

} // namespace

ChatCompletionsStream::Error::Error(const QString &message) : std::runtime_error(message.toStdString()) {}

QString ChatCompletionsStream::proxyStrippedRequestText()
{
    return QStringLiteral(
        "Parvel sent this chat, but it never reached LM Studio. If you run a proxy, tunnel, or extra URL in front of "
        "LM Studio, try without it — or point Parvel straight at LM Studio (your computer's IP, USB, or Connect).");
}

QCoro::AsyncGenerator<ChatStreamChunk> ChatCompletionsStream::run(Request request, Hooks hooks)
{
    const auto fail = [](const QString &inner) {
        return Error(QStringLiteral("Error during chat completion: ") + inner);
    };
    const auto silenceText = [&request] {
        return QStringLiteral("TimeoutException: no data received for %1 s").arg(request.silenceTimeoutMs / 1000);
    };

    QByteArray sentBody = request.body;
    ReplyPtr reply(hooks.send(sentBody), ReplyDeleter{hooks.finished});
    if (!reply) {
        throw fail(QStringLiteral("the request could not be sent"));
    }

    // Until the headers arrive no time-out applies (the server may be loading a model).
    while (!reply->isFinished() && statusOf(reply.get()) == 0) {
        co_await ReplyActivity(reply.get(), 0);
    }
    int status = statusOf(reply.get());
    if (status == 0) {
        throw fail(transportErrorText(reply.get()));
    }

    std::optional<QByteArray> errorBody;
    if (status == 400 && !request.thinkingFieldNames.isEmpty()) {
        QByteArray body;
        // Read inline: the generator must own every wait so dropping it ends them all.
        for (;;) {
            body += reply->readAll();
            if (reply->isFinished()) {
                break;
            }
            if (!co_await ReplyActivity(reply.get(), request.silenceTimeoutMs)) {
                throw fail(silenceText());
            }
        }
        const QString text = QString::fromUtf8(body);
        const bool namesField = std::any_of(request.thinkingFieldNames.cbegin(), request.thinkingFieldNames.cend(),
                                            [&text](const QString &f) { return text.contains(f); });
        if (namesField) {
            streamLog(QStringLiteral("⚠️ Server rejected thinking fields; retrying without"));
            sentBody = request.bodyWithoutThinkingFields;
            reply.reset(hooks.send(sentBody));
            if (!reply) {
                throw fail(QStringLiteral("the request could not be sent"));
            }
            while (!reply->isFinished() && statusOf(reply.get()) == 0) {
                co_await ReplyActivity(reply.get(), 0);
            }
            status = statusOf(reply.get());
            if (status == 0) {
                throw fail(transportErrorText(reply.get()));
            }
        } else {
            errorBody = body;
        }
    }

    if (status != 200) {
        if (!errorBody) {
            errorBody = QByteArray();
            for (;;) {
                *errorBody += reply->readAll();
                if (reply->isFinished()) {
                    break;
                }
                if (!co_await ReplyActivity(reply.get(), request.silenceTimeoutMs)) {
                    throw fail(silenceText());
                }
            }
        }
        const QString body = QString::fromUtf8(*errorBody);
        streamLog(QStringLiteral("⚠️ Chat completions HTTP %1: %2").arg(status).arg(body));
        if (hooks.missingRequiredField && hooks.requestHasField) {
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
        if (hooks.rules.isContextOverflow && hooks.rules.isContextOverflow(body)) {
            co_yield ChatStreamChunk::error(text, QStringLiteral("exceed_context_size_error"));
        } else {
            co_yield ChatStreamChunk::error(text);
        }
        co_return;
    }

    StreamLineSplitter lines;
    ChatCompletionsStreamDecoder decoder(hooks.rules);
    for (;;) {
        if (reply->bytesAvailable() > 0) {
            const QByteArray data = reply->readAll();
            const QStringList complete = lines.feed(data);
            if (lines.hasDecodeError()) {
                throw fail(QStringLiteral("FormatException: malformed UTF-8 in the reply"));
            }
            for (const QString &line : complete) {
                auto decoded = decoder.decodeLine(line);
                for (auto &chunk : decoded.chunks) {
                    co_yield std::move(chunk);
                }
                if (decoded.done) {
                    co_return;
                }
            }
            continue;
        }
        if (reply->isFinished()) {
            break;
        }
        if (!co_await ReplyActivity(reply.get(), request.silenceTimeoutMs)) {
            throw fail(silenceText());
        }
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw fail(transportErrorText(reply.get()));
    }
    // A last event written without a trailing newline still counts.
    if (const auto last = lines.finish()) {
        if (lines.hasDecodeError()) {
            throw fail(QStringLiteral("FormatException: malformed UTF-8 in the reply"));
        }
        auto decoded = decoder.decodeLine(*last);
        for (auto &chunk : decoded.chunks) {
            co_yield std::move(chunk);
        }
    }
}
