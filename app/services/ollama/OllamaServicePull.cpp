// Model pulls of OllamaService: "/api/pull" answered with one progress object
// per line until the status "success".
#include "services/ollama/OllamaService.h"

#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/OwnedReply.h"
#include "services/http/ServerHttpClient.h"
#include "services/lmstudio/ReplyActivity.h"

#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Task coroutines copy what they await; ReplyActivity is not copyable, so it
// is awaited through this reference.
struct Activity {
    ReplyActivity &activity;
    bool await_ready() const { return activity.await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) { activity.await_suspend(handle); }
    bool await_resume() { return activity.await_resume(); }
};

// Splits decoded text into lines at "\n", "\r\n" or "\r"; the piece after the
// last break waits for more text.
class PullLineSplitter
{
public:
    QStringList feed(const QByteArray &bytes)
    {
        m_buffer += QString(m_decoder.decode(bytes));
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < m_buffer.size(); ++i) {
            const QChar c = m_buffer.at(i);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                lines.append(m_buffer.mid(start, i - start));
                start = i + 1;
            }
        }
        m_buffer.remove(0, start);
        return lines;
    }
    QString finish()
    {
        QString rest = std::exchange(m_buffer, QString());
        rest += QString(m_decoder.decode(QByteArray()));
        return rest;
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_buffer;
};

// Handles one progress line; true when it reports "success".
bool handlePullLine(const QString &rawLine, const OllamaService::PullProgress &onProgress)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
        return false;
    }
    const json value = json::parse(line.toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return false;
    }
    if (const auto error = value.find("error"); error != value.end() && !error->is_null()) {
        const QString text = OllamaService::_jsonText(*error);
        if (!text.isEmpty()) {
            throw HttpError(text);
        }
    }
    const auto statusIt = value.find("status");
    const QString status =
        (statusIt != value.end() && !statusIt->is_null()) ? OllamaService::_jsonText(*statusIt) : u"Downloading…"_s;
    const auto number = [&value](const char *key) -> std::optional<double> {
        const auto it = value.find(key);
        return (it != value.end() && it->is_number()) ? std::optional<double>(it->get<double>()) : std::nullopt;
    };
    const std::optional<double> total = number("total");
    const std::optional<double> completed = number("completed");
    const bool success = status.contains(u"success"_s, Qt::CaseInsensitive);
    std::optional<double> fraction;
    if (total && *total > 0 && completed) {
        fraction = std::clamp(*completed / *total, 0.0, 1.0);
    } else if (success) {
        fraction = 1.0;
    }
    if (onProgress) {
        onProgress(fraction, status);
    }
    return status.compare(u"success"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

QCoro::Task<> OllamaService::pullModel(std::optional<QString> apiToken, QString baseUrl, QString modelName,
                                       PullProgress onProgress)
{
    const QString name = modelName.trimmed();
    if (name.isEmpty()) {
        throw HttpError(u"Model name is required"_s);
    }
    const QString base = _normalizeBase(baseUrl);
    const QString url = base + u"/api/pull"_s;
    clientLog(u"OllamaService: POST "_s + url + u" (model "_s + name + u")"_s);
    const json body{{"model", name.toStdString()}, {"stream", true}};
    const int headTimeoutMs = pullHeadTimeoutMs;
    const int silenceTimeoutMs = pullSilenceTimeoutMs;

    const std::shared_ptr<ServerHttpClient> client = _beginClient(true);
    const ClientRelease release{client};
    const OwnedReply reply(
        client->start("POST", QUrl(url), _headers(apiToken, base), QByteArray::fromStdString(body.dump())));

    const QDeadlineTimer deadline(headTimeoutMs);
    while (!reply->isFinished() && httpStatusOf(reply.get()) == 0) {
        const qint64 left = deadline.remainingTime();
        bool woke = false;
        if (left > 0) {
            ReplyActivity activity(reply.get(), int(left));
            woke = co_await Activity{activity};
        }
        // The status line may have come without body bytes, which wakes no one.
        if (!woke && httpStatusOf(reply.get()) == 0) {
            throw HttpError(u"Ollama did not answer the pull request in time. Make sure it is still running."_s, true);
        }
    }
    const int status = httpStatusOf(reply.get());
    if (status == 0) {
        throw HttpError(ServerHttpClient::transportErrorText(reply.get()));
    }
    if (status < 200 || status > 299) {
        QByteArray errorBody;
        for (;;) {
            errorBody += reply->readAll();
            if (reply->isFinished()) {
                break;
            }
            ReplyActivity activity(reply.get(), 0);
            co_await Activity{activity};
        }
        throw HttpError(_parseError(QString::fromUtf8(errorBody), status));
    }

    PullLineSplitter splitter;
    for (;;) {
        if (reply->bytesAvailable() > 0) {
            for (const QString &line : splitter.feed(reply->readAll())) {
                if (handlePullLine(line, onProgress)) {
                    co_return;
                }
            }
            continue;
        }
        if (reply->isFinished()) {
            break;
        }
        // A stalled server must not leave the pull (and its dialog) waiting forever.
        ReplyActivity activity(reply.get(), silenceTimeoutMs);
        if (!co_await Activity{activity}) {
            throw HttpError(u"Ollama stopped sending progress for "_s + name +
                                u". Check that it is still running and try again."_s,
                            true);
        }
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw HttpError(ServerHttpClient::transportErrorText(reply.get()));
    }
    // The final line may come without a line break.
    if (handlePullLine(splitter.finish(), onProgress)) {
        co_return;
    }
    // A body that ends before "success" is an unfinished download, not a done one.
    throw HttpError(u"Ollama stopped the download of "_s + name + u" before it finished."_s);
}
