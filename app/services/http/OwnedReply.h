#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

// A streamed reply owned by the coroutine that reads it: aborted at once when
// the reader leaves while it still runs (a consumer that stops listening), and
// deleted later, never inside one of its own signals.
struct OwnedReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply) {
            return;
        }
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
    }
};
using OwnedReply = std::unique_ptr<QNetworkReply, OwnedReplyDeleter>;

// The reply's HTTP status, 0 while the headers have not arrived or after a transport failure.
inline int httpStatusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
