/*
 * Sends a request hop by hop until an answer is not a redirect, and shows the caller that last
 * answer. startHop opens the request in m_hop and attach wires its signals; onInnerMetaData then
 * sets m_redirecting from the status and Location. While that flag is set, the hop's headers,
 * progress and body are kept from the caller. When such a hop finishes, onInnerFinished asks
 * redirectHop for the next request and starts over, or ends with the refusal. Body bytes are not
 * buffered here: reads go straight to the current hop.
 */
#include "services/http/RedirectFollowingReply.h"

#include "utils/LogRedaction.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace
{

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The statuses that send a request on to their Location.
bool isFollowedRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

std::variant<HttpHop, RedirectRefusal> redirectHop(const HttpHop &from, int status, const QByteArray &location,
                                                   int hopsSoFar)
{
    // A count of 49 still passes and gives the fiftieth redirect; 50 is refused.
    if (hopsSoFar >= RedirectFollowingReply::kMaxRedirects) {
        return RedirectRefusal{QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects")};
    }
    // Location may be relative: "list" seen from /v1/models becomes /v1/list on the same host.
    const QUrl target = from.url.resolved(QUrl::fromEncoded(location.trimmed()));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return RedirectRefusal{QNetworkReply::ProtocolUnknownError,
                               QStringLiteral("Protocol \"%1\" is unknown").arg(target.scheme())};
    }
    if (from.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        scheme == QLatin1String("http")) {
        return RedirectRefusal{QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect")};
    }
    HttpHop next{from.verb, target, from.headers, from.body};
    // A POST answered with 302 becomes a GET, while a PUT answered with 302 keeps its verb and
    // body. HEAD stays HEAD even after 303.
    const bool toGet = (status == 303 && from.verb != "GET" && from.verb != "HEAD") ||
                       ((status == 301 || status == 302) && from.verb == "POST");
    if (toGet) {
        next.verb = "GET";
        next.body.clear();
        // These two headers describe the body that was just dropped, so they go with it.
        HttpHeaders kept;
        for (const auto &[name, value] : from.headers.entries()) {
            if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0) {
                kept.set(name, value);
            }
        }
        next.headers = kept;
    }
    // The key given for one server is not handed to another one it points at.
    if (target.host().compare(from.url.host(), Qt::CaseInsensitive) != 0) {
        HttpHeaders kept;
        for (const auto &[name, value] : next.headers.entries()) {
            // Works as a list of what may pass: a header whose name the check does not accept is
            // dropped.
            if (isHarmlessHeaderName(name)) kept.set(name, value);
        }
        next.headers = kept;
    }
    return next;
}

RedirectFollowingReply::RedirectFollowingReply(HttpHop first, HopOpener open, QObject *parent)
    : PassThroughReply(QNetworkRequest(first.url), first.verb, parent), m_hop(std::move(first)), m_open(std::move(open))
{
    startHop();
}

void RedirectFollowingReply::startHop()
{
    QNetworkReply *inner = m_open ? m_open(m_hop) : nullptr;
    if (!inner) {
        finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
        return;
    }
    attach(inner);
}

void RedirectFollowingReply::attach(QNetworkReply *inner)
{
    m_inner = inner;
    m_redirecting = false;
    inner->setParent(this);
    // The limit may have been set during an earlier hop, so each new one gets it again.
    if (readBufferSize() > 0) inner->setReadBufferSize(readBufferSize());
    connect(inner, &QNetworkReply::requestSent, this, [this] {
        // Several hops may each send a request, but the caller made one and hears of it once.
        if (m_requestSent) return;
        m_requestSent = true;
        Q_EMIT requestSent();
    });
    connect(inner, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(inner, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
    connect(inner, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
    connect(inner, &QNetworkReply::metaDataChanged, this, &RedirectFollowingReply::onInnerMetaData);
    connect(inner, &QIODevice::readyRead, this, [this] {
        if (!m_inner) return;
        if (m_redirecting) {
            // With a read buffer limit, unread bytes could keep the hop from reaching its end, and
            // the next hop starts only there.
            m_inner->readAll(); // the body of a redirect answer is nobody's
            return;
        }
        Q_EMIT readyRead();
    });
    connect(inner, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (!m_redirecting) Q_EMIT downloadProgress(received, total);
    });
    connect(inner, &QNetworkReply::finished, this, &RedirectFollowingReply::onInnerFinished);
    // A reply that had already finished will not emit these signals again, so both handlers are
    // run by hand, headers first.
    if (inner->isFinished()) {
        onInnerMetaData();
        onInnerFinished();
    }
}

void RedirectFollowingReply::onInnerMetaData()
{
    if (!m_inner) return;
    // A 302 without a Location, or a 304, counts as a normal answer and goes to the caller.
    m_redirecting = isFollowedRedirectStatus(statusOf(m_inner)) && !m_inner->rawHeader("Location").isEmpty();
    if (m_redirecting) return;
    copyFrom(m_inner);
    Q_EMIT metaDataChanged();
}

void RedirectFollowingReply::copyFrom(QNetworkReply *inner)
{
    copyMetaDataFrom(inner);
    // The client's own marks (a time-out, a failed LAN attempt) travel with the reply.
    for (const QByteArray &name : inner->dynamicPropertyNames())
        setProperty(name.constData(), inner->property(name.constData()));
}

void RedirectFollowingReply::onInnerFinished()
{
    QNetworkReply *inner = m_inner;
    if (!inner || isFinished()) return;
    if (m_redirecting && inner->error() == NoError && !m_aborted) {
        const auto next = redirectHop(m_hop, statusOf(inner), inner->rawHeader("Location"), m_redirects);
        if (const auto *refusal = std::get_if<RedirectRefusal>(&next)) {
            // The caller sees the status and headers of the refused redirect next to the error,
            // but not its body, since m_redirecting stays set.
            copyFrom(inner);
            inner->readAll();
            finishWith(refusal->error, refusal->text);
            return;
        }
        // The finished signal of this hop is still being delivered, so it is only disconnected
        // here and deleted later. Clearing m_inner keeps reads away from it until startHop
        // attaches the next one.
        inner->disconnect(this);
        inner->deleteLater();
        m_inner = nullptr;
        m_hop = std::get<HttpHop>(next);
        ++m_redirects;
        // url() thus names the address of the latest hop, not the one first asked for.
        setUrl(m_hop.url);
        startHop();
        return;
    }
    // Also reached when a redirect answer broke off or was aborted. Clearing the flag lets the
    // caller read what is left of the body.
    m_redirecting = false;
    copyFrom(inner);
    finishWith(inner->error(), inner->error() == NoError ? QString() : inner->errorString());
}

void RedirectFollowingReply::abort()
{
    if (isFinished()) return;
    // Set before the inner abort, so that a redirect answer ending through it is not followed.
    m_aborted = true;
    abortInner();
}

qint64 RedirectFollowingReply::bytesAvailable() const
{
    // The body of a redirect answer is not counted, in step with readData, which does not hand it
    // out.
    const qint64 inner = (m_inner && !m_redirecting) ? m_inner->bytesAvailable() : 0;
    return inner + QIODevice::bytesAvailable();
}

qint64 RedirectFollowingReply::readData(char *data, qint64 maxSize)
{
    if (m_inner && !m_redirecting) {
        const qint64 n = m_inner->read(data, maxSize);
        // A result of 0 or -1 from the hop is not passed on: the end is reported only when this
        // reply itself has finished.
        if (n > 0) return n;
    }
    return isFinished() ? -1 : 0;
}

void RedirectFollowingReply::setReadBufferSize(qint64 size)
{
    // The base class keeps the value, which attach reads back for later hops.
    QNetworkReply::setReadBufferSize(size);
    if (m_inner) m_inner->setReadBufferSize(size);
}

void RedirectFollowingReply::ignoreSslErrors()
{
    if (m_inner) m_inner->ignoreSslErrors();
}

void RedirectFollowingReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    // Between hops there is nothing to ask, and the configuration stays as it was passed in.
    if (m_inner) configuration = m_inner->sslConfiguration();
}

void RedirectFollowingReply::setSslConfigurationImplementation(const QSslConfiguration &configuration)
{
    if (m_inner) m_inner->setSslConfiguration(configuration);
}

void RedirectFollowingReply::ignoreSslErrorsImplementation(const QList<QSslError> &errors)
{
    if (m_inner) m_inner->ignoreSslErrors(errors);
}
