// Model pulls of OllamaService: "/api/pull" answered with one progress object
// per line until the status "success".
#include "services/ollama/OllamaService.h"

#include "services/ollama/OllamaStreamDecoders.h"

#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "utils/JsonInput.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

// The parameters are taken by value because the coroutine's frame must own them across its
// suspensions. The one successful exit is the decoder's true in the line loop; the other ways out
// throw.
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

    // Entered among the pulls, so cancelAllPulls reaches it and cancelAllActiveStreams does not.
    // Declared before the reader, so it is destroyed after it, whether the coroutine returns or
    // throws.
    const StreamClientLease lease(_clientRegistry(true), _beginClient(true));
    HttpStreamReader stream(
        lease->start("POST", QUrl(url), _headers(apiToken, base), QByteArray::fromStdString(body.dump())),
        silenceTimeoutMs);

    const int status = co_await stream.head(headTimeoutMs);
    // Status 0 means that no status line arrived. A time-out gets its own text; other failures use
    // the reader's.
    if (status == 0) {
        if (stream.failure() == HttpStreamReader::Failure::TimedOut) {
            throw HttpError(u"Ollama did not answer the pull request in time. Make sure it is still running."_s, true);
        }
        throw HttpError(stream.failureText());
    }
    // Any 2xx status is accepted. For the rest the body is awaited first, because it may hold the
    // server's reason, which _parseError picks out.
    if (status < 200 || status > 299) {
        const HttpResponse refused = co_await stream.body();
        throw HttpError(_parseError(QString::fromUtf8(refused.body), status));
    }

    for (;;) {
        // The final line may come without a line break.
        const std::optional<QString> line = co_await stream.nextLine();
        // No line means either the end of the body or a failure; the switch below tells them apart
        // through failure().
        if (!line) {
            break;
        }
        if (OllamaPullDecoder::decodeLine(*line, onProgress)) {
            co_return;
        }
    }
    switch (stream.failure()) {
    case HttpStreamReader::Failure::None:
        // A body that ends before "success" is an unfinished download, not a done one.
        throw HttpError(u"Ollama stopped the download of "_s + name + u" before it finished."_s);
    case HttpStreamReader::Failure::TimedOut:
        // A stalled server must not leave the pull (and its dialog) waiting forever.
        throw HttpError(u"Ollama stopped sending progress for "_s + name +
                            u". Check that it is still running and try again."_s,
                        true);
    // These kinds share the reader's own text, thrown after the switch. They are listed by name,
    // without a default, so that the compiler can warn about a kind added later.
    case HttpStreamReader::Failure::MalformedUtf8:
    case HttpStreamReader::Failure::LineTooLong:
    case HttpStreamReader::Failure::Transport:
        break;
    }
    throw HttpError(stream.failureText());
}
