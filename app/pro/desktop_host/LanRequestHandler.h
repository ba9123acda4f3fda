#pragma once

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

    virtual ~LanRequestHandler() = default;
    // Handles one request message; completes when its last frame was sent.
    virtual QCoro::Task<void> handle(nlohmann::ordered_json message, Send send) = 0;
    virtual void cancel(const QString &id) = 0;
    virtual void pause(const QString &id) = 0;
    virtual void resume(const QString &id) = 0;
    virtual void cancelAll() = 0;
};
