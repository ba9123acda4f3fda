#pragma once

#include "models/HttpHeaders.h"
#include "services/http/HttpResponse.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

struct AppSettings;

// Where a device's sync pass goes and how: the paired host's base URL and the
// headers that authenticate it, and the HTTP client that carries the request.
// The default reads the pairing from the settings and sends through the
// process-wide client factory (which takes the direct LAN path when one is up).
class HomeSyncTransport
{
public:
    struct Endpoint {
        QString baseUrl; // as paired; the pass removes one trailing "/"
        QString token;
    };

    virtual ~HomeSyncTransport() = default;

    // The paired host, or nothing when this device is not paired.
    virtual std::optional<Endpoint> endpoint(const AppSettings &settings) const;
    // Sends one request and waits for the whole reply; never throws (status 0
    // for transport failures).
    virtual QCoro::Task<HttpResponse> fetch(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                            int timeoutMs);
    // The user text for a reply with a failing status.
    virtual QString httpErrorMessage(int status, const QString &body) const;
};
