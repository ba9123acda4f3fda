#pragma once

#include "models/HttpHeaders.h"
#include "services/http/PassThroughReply.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <variant>

// One request on the wire: what a redirect answer turns into the next one.
struct HttpHop {
    QByteArray verb;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

// Why a redirect answer is not followed; the reply ends with this error.
struct RedirectRefusal {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString text;
};

// The request a redirect answer asks for, after `hopsSoFar` redirects:
// 307 and 308 keep the method and body, 303 (and 301/302 after a POST) turn
// it into a GET without body; http and https only, never from https down to
// http, at most `kMaxRedirects` hops. Headers that may carry a credential do
// not follow a redirect to another host.
std::variant<HttpHop, RedirectRefusal> redirectHop(const HttpHop &from, int status, const QByteArray &location,
                                                   int hopsSoFar);

// The reply a caller holds for a request whose redirects we follow ourselves:
// Qt's own following loses POST bodies and ends 307/308 chains with "Unknown
// error" when the server closes each connection. It passes through the reply
// of the last hop; the answers of the hops before it never reach the caller.
class RedirectFollowingReply : public PassThroughReply
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 50;
    // Opens one hop; nullptr when it cannot be sent any more.
    using HopOpener = std::function<QNetworkReply *(const HttpHop &)>;

    RedirectFollowingReply(HttpHop first, HopOpener open, QObject *parent = nullptr);

    void abort() override;
    void ignoreSslErrors() override;
    // The limit holds on the hop on the wire, which this reply reads from directly.
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    // TLS questions go to the hop on the wire, so a caller can still pin a certificate.
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;
    void setSslConfigurationImplementation(const QSslConfiguration &configuration) override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;

private:
    void startHop();
    void attach(QNetworkReply *inner);
    void onInnerMetaData();
    void onInnerFinished();
    void copyFrom(QNetworkReply *inner);

    HttpHop m_hop;
    HopOpener m_open;
    int m_redirects = 0;
    bool m_redirecting = false;
    bool m_requestSent = false;
    bool m_aborted = false;
};
