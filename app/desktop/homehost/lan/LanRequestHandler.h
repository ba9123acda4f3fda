#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

// What the LAN server hands its requests to: the request proxy on the channel
// "lan", with the back-ends record of the moment (bound by the home host).
class LanRequestHandler
{
public:
    using Send = std::function<void(const nlohmann::ordered_json &)>;
    // A binary body's bytes as they are, for a transport that writes them
    // unframed (the LAN server): no Base64 there and back on the way.
    using SendBytes = std::function<void(const QByteArray &)>;

    virtual ~LanRequestHandler() = default;
    // Handles one request message; completes when its last frame was sent.
    // Without `sendBytes`, binary pieces come as Base64 "response-chunk" frames.
    virtual QCoro::Task<void> handle(nlohmann::ordered_json message, Send send, SendBytes sendBytes = {}) = 0;
    // The same with the body as bytes beside a message that has none: a large
    // upload is then held once, not as Base64 text as well. By default the
    // body joins the message as its Base64 form.
    virtual QCoro::Task<void> handleWithBody(nlohmann::ordered_json message, QByteArray body, Send send,
                                             SendBytes sendBytes = {});
    virtual void cancel(const QString &id) = 0;
    virtual void pause(const QString &id) = 0;
    virtual void resume(const QString &id) = 0;
    virtual void cancelAll() = 0;
};
