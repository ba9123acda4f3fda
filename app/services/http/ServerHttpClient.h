#pragma once

#include "models/HttpHeaders.h"
#include "services/http/HttpResponse.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;
struct HttpHop;

// One HTTP client: its own connection pool, an optional connect time-out and a
// forced close that aborts every request still open on it.
//
// The connect time-out covers the time until the request has been written to
// the server (connection, TLS handshake, upload); a call's overall time-out is
// given per call. Both end the request with `HttpResponse::timedOut` set and
// the text "Connection timed out".
class ServerHttpClient : public QObject
{
    Q_OBJECT
public:
    // Model-server clients wait at most this long for a connection.
    static constexpr int kServerConnectTimeoutMs = 8000;
    // The direct LAN path: connection and TLS within 2 s, the request written
    // within 4 s, else the request goes to the relay.
    static constexpr int kLanConnectTimeoutMs = 2000;
    static constexpr int kLanOpenTimeoutMs = 4000;

    explicit ServerHttpClient(int connectTimeoutMs = 0, QObject *parent = nullptr);
    ~ServerHttpClient() override;

    // Starts a request and returns the open reply (owned by this client, which
    // aborts it on `close`). For streamed bodies: read it as it arrives.
    // A closed client answers with a reply that has already failed. Redirects
    // are followed one request at a time (RedirectFollowingReply).
    QNetworkReply *start(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                         const QByteArray &body = {});

    // Sends a request and waits for the whole reply. Never throws: transport
    // failures, time-outs and a forced close come back as a response with
    // status 0. `overallTimeoutMs` 0 means no limit.
    QCoro::Task<HttpResponse> fetch(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                                    const QByteArray &body = {}, int overallTimeoutMs = 0);

    // Awaits the end of a reply from `start` and collects it into a response.
    // Bytes already read by the caller are not part of the body.
    static QCoro::Task<HttpResponse> collect(QNetworkReply *reply, int overallTimeoutMs = 0);

    // Requests of this client to https://host:port accept exactly the
    // certificate with this SHA-256 fingerprint, and no other, even one the
    // system trusts: the pairing's pin for a host's self-signed LAN server,
    // before the pairing is stored.
    void pinCertificate(const QString &host, int port, const QString &fingerprint);

    // Aborts every open request; later requests fail at once.
    void close();
    bool isClosed() const { return m_closed; }
    int openRequests() const;

    int connectTimeoutMs() const { return m_connectTimeoutMs; }

    static constexpr const char *kTimedOutMessage = "Connection timed out";
    // What failed on the wire: the time-out text for replies this client aborted
    // for its connect time-out, else Qt's own error text.
    static QString transportErrorText(const QNetworkReply *reply);

private:
    // One request on the wire, without following its redirects.
    QNetworkReply *_startHop(const HttpHop &hop);
    // A request under the relay URL while the direct LAN path is active.
    QNetworkReply *_startOverLan(const QByteArray &verb, const QNetworkRequest &request, const QUrl &lanUrl,
                                 const QByteArray &body);
    QNetworkReply *_send(QNetworkAccessManager *network, const QByteArray &verb, const QNetworkRequest &request,
                         const QByteArray &body);
    // `_send` with the pin that applies to the request's address, if any.
    QNetworkReply *_sendPinned(QNetworkAccessManager *network, const QByteArray &verb, const QNetworkRequest &request,
                               const QByteArray &body);
    std::optional<QString> _pinFor(const QUrl &url) const;
    QNetworkAccessManager *_lanNetwork();

    QNetworkAccessManager *m_nam = nullptr;
    // Connections to the LAN endpoint, retired when the active endpoint changes.
    QNetworkAccessManager *m_lanNam = nullptr;
    quint64 m_lanGeneration = 0;
    QList<QPointer<QNetworkReply>> m_open;
    struct Pin {
        QString host;
        int port = 0;
        QString fingerprint;
    };
    QList<Pin> m_pins;
    int m_connectTimeoutMs = 0;
    bool m_closed = false;
};

// A new model-server client with the 8 s connect time-out and no overall limit.
std::shared_ptr<ServerHttpClient> createServerHttpClient();
