#pragma once

#include "desktop/homehost/proxy/HostRequest.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class HostResponseSink;

// What a transport (the LAN server, the relay client) hands its requests to:
// the request proxy on the transport's channel, with the back-ends record of
// the moment (bound by the home host).
class HostRequestHandler
{
public:
    virtual ~HostRequestHandler() = default;
    // Handles one request; completes when the last of its answer was written to `sink`.
    virtual QCoro::Task<void> handle(HostRequestMessage request, std::shared_ptr<HostResponseSink> sink) = 0;
    virtual void cancel(const QString &id) = 0;
    virtual void pause(const QString &id) = 0;
    virtual void resume(const QString &id) = 0;
    virtual void cancelAll() = 0;
};
