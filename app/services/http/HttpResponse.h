#pragma once

#include <QByteArray>
#include <QString>

// The outcome of one request. A transport failure (no HTTP status at all) has
// `status` 0 and carries the reason in `errorString`; an HTTP reply of any status
// is not a transport failure.
struct HttpResponse {
    int status = 0;
    QString reasonPhrase;
    QByteArray body;
    QByteArray contentType;
    bool timedOut = false; // our connect or overall time-out fired
    QString errorString;   // transport failure text, empty otherwise

    bool isTransportError() const { return status == 0; }
    // The body decoded with the charset the reply declares, UTF-8 otherwise.
    QString text() const;
};
