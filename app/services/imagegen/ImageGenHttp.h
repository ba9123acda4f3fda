#pragma once

// Requests of the image clients: a whole answer read only up to a size cap,
// and transport failures raised as errors.

#include "models/HttpHeaders.h"
#include "models/OrderedMap.h"
#include "services/http/HttpResponse.h"

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkReply;
class ServerHttpClient;

namespace ImageGenHttp
{

inline constexpr qint64 kImageAnswerCap = 256LL * 1024 * 1024; // txt2img, "/view"
inline constexpr qint64 kJsonAnswerCap = 64LL * 1024 * 1024;   // history, object_info, the rest

// Sends a request and waits for the whole answer. Throws ImageGenError for a
// transport failure or time-out (its text) and for an answer larger than `cap`
// (stopped as soon as that is known). `started` is handed the reply once it
// is sent, for a caller that may have to abort it.
QCoro::Task<HttpResponse> fetch(ServerHttpClient &client, const QByteArray &verb, const QUrl &url,
                                const HttpHeaders &headers, const QByteArray &body, int timeoutMs,
                                qint64 cap = kJsonAnswerCap, std::function<void(QNetworkReply *)> started = {});

// `base` + `path` (the path appended as it is, query included).
QUrl join(const QString &base, const QString &path);
// The extra headers, or none.
HttpHeaders headersFrom(const std::optional<TextMap> &extra);
// "Content-Type" first, then the extra headers (one of the same name wins).
HttpHeaders headersWithContentType(const QString &contentType, const std::optional<TextMap> &extra);

} // namespace ImageGenHttp
