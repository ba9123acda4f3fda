#include "services/http/ServerHttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace
{

constexpr const char *kTimedOutProperty = "parvelTimedOut";

void abortAsTimedOut(QNetworkReply *reply)
{
    if (reply && !reply->isFinished()) {
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    }
}

} // namespace

ServerHttpClient::ServerHttpClient(int connectTimeoutMs, QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_connectTimeoutMs(connectTimeoutMs)
{
}

ServerHttpClient::~ServerHttpClient()
{
    close();
}

QNetworkReply *ServerHttpClient::start(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                                       const QByteArray &body)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers.entries()) {
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    QNetworkReply *reply = nullptr;
    if (verb == "GET" && body.isEmpty()) {
        reply = m_nam->get(request);
    } else {
        reply = m_nam->sendCustomRequest(request, verb, body);
    }
    reply->setParent(this);
    if (m_closed) {
        reply->abort();
        return reply;
    }
    m_open.append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { m_open.removeAll(reply); });
    connect(reply, &QObject::destroyed, this, [this, reply] { m_open.removeAll(reply); });
    if (m_connectTimeoutMs > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QNetworkReply> guard(reply);
        connect(timer, &QTimer::timeout, reply, [guard] { abortAsTimedOut(guard); });
        connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
        connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
        timer->start(m_connectTimeoutMs);
    }
    return reply;
}

QCoro::Task<HttpResponse> ServerHttpClient::fetch(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                                                  const QByteArray &body, int overallTimeoutMs)
{
    QNetworkReply *reply = start(verb, url, headers, body);
    co_return co_await collect(reply, overallTimeoutMs);
}

QCoro::Task<HttpResponse> ServerHttpClient::collect(QNetworkReply *reply, int overallTimeoutMs)
{
    QPointer<QNetworkReply> guard(reply);
    if (overallTimeoutMs > 0 && !reply->isFinished()) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, reply, [guard] { abortAsTimedOut(guard); });
        timer->start(overallTimeoutMs);
    }
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    HttpResponse response;
    if (!guard) {
        response.errorString = QStringLiteral("Operation canceled");
        co_return response;
    }
    const bool timedOut = reply->property(kTimedOutProperty).toBool();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Connection and proxy failures (codes below 200) and aborts mean the reply
    // is not a complete HTTP answer even when a status line had arrived.
    const bool transport = timedOut || !status.isValid() || (error != QNetworkReply::NoError && int(error) < 200);
    response.timedOut = timedOut;
    if (transport) {
        response.errorString = transportErrorText(reply);
    } else {
        response.status = status.toInt();
        response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        response.body = reply->readAll();
    }
    reply->deleteLater();
    co_return response;
}

void ServerHttpClient::close()
{
    m_closed = true;
    const QList<QPointer<QNetworkReply>> open = m_open;
    m_open.clear();
    for (const QPointer<QNetworkReply> &reply : open) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
}

int ServerHttpClient::openRequests() const
{
    int n = 0;
    for (const QPointer<QNetworkReply> &reply : m_open) {
        n += (reply && !reply->isFinished()) ? 1 : 0;
    }
    return n;
}

std::shared_ptr<ServerHttpClient> createServerHttpClient()
{
    return std::make_shared<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
}

QString ServerHttpClient::transportErrorText(const QNetworkReply *reply)
{
    if (reply->property(kTimedOutProperty).toBool()) {
        return QString::fromLatin1(kTimedOutMessage);
    }
    return reply->errorString();
}
