/*
 * Follows one QNetworkReply through two phases, each ending once: the head (_settle, settled())
 * and the body (_endPipe, ended()). Three one-shot timers guard the connection, the head and the
 * silence between pieces; startPipe() opens the second phase and _drain() does all the reading.
 * m_stopFailure holds the reason of an abort made here, so that it wins over the cancel error the
 * reply then reports.
 */
#include "desktop/homehost/proxy/UpstreamExchange.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{

// Whole seconds, rounded down: 2500 ms is told as 2.
UpstreamFailure upstreamTimeout(int ms, const QString &message)
{
    return UpstreamFailure::make(UpstreamFailure::Kind::timeout, message, 0, ms / 1000);
}

} // namespace

UpstreamExchange::UpstreamExchange(QNetworkReply *reply, int connectTimeoutMs, int firstByteTimeoutMs, QObject *parent)
    : QObject(parent), m_reply(reply), m_connectTimeoutMs(connectTimeoutMs), m_firstByteTimeoutMs(firstByteTimeoutMs)
{
    reply->setReadBufferSize(kReadBufferBytes);
    m_connect.setSingleShot(true);
    m_firstByte.setSingleShot(true);
    connect(&m_connect, &QTimer::timeout, this, [this] {
        if (m_settled) return;
        const UpstreamFailure failure = upstreamTimeout(m_connectTimeoutMs, QStringLiteral("Connection timed out"));
        // Must be set before abort(), which can emit finished() at once: that handler then settles
        // with this failure, and the _settle() below does nothing.
        m_stopFailure = failure;
        if (m_reply) m_reply->abort();
        _settle(failure);
    });
    // Once the request is written, only the first-byte timer still limits the wait for the head.
    connect(reply, &QNetworkReply::requestSent, &m_connect, &QTimer::stop);
    m_idle.setSingleShot(true);
    connect(&m_firstByte, &QTimer::timeout, this, [this] {
        if (m_settled) return;
        const UpstreamFailure failure = upstreamTimeout(m_firstByteTimeoutMs, QStringLiteral("No response"));
        m_stopFailure = failure;
        if (m_reply) m_reply->abort();
        _settle(failure);
    });
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_pipeEnded) return;
        // A pause does not stop this timer; it starts over with the same interval until the body
        // is resumed.
        if (m_paused) {
            m_idle.start();
            return;
        }
        const UpstreamFailure failure = upstreamTimeout(m_idleTimeoutMs, QStringLiteral("No upstream data"));
        m_stopFailure = failure;
        if (m_reply) m_reply->abort();
        _endPipe(failure);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_connect.stop();
        if (status() > 0) _settle(std::nullopt);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_settled && status() > 0) _settle(std::nullopt);
        if (m_piping) _drain();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_finished = true;
        if (!m_settled) {
            // Qt's network and proxy errors lie below 200. With one of them the exchange fails
            // even though a status came; an HTTP error such as 404 still settles as an answer.
            if (status() > 0 && !(m_reply && m_reply->error() != QNetworkReply::NoError && int(m_reply->error()) < 200))
                _settle(std::nullopt);
            else
                _settle(_replyFailure());
        }
        // Delivers what is still buffered before the pipe ends.
        if (m_piping) _drain();
    });
    if (connectTimeoutMs > 0) m_connect.start(connectTimeoutMs);
    if (firstByteTimeoutMs > 0) m_firstByte.start(firstByteTimeoutMs);
}

UpstreamExchange::~UpstreamExchange()
{
    // Disconnecting first keeps the finished() of abort() from reaching a half-destroyed object.
    // The reply is not deleted here.
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished()) m_reply->abort();
    }
}

int UpstreamExchange::status() const
{
    if (!m_reply) return 0;
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::optional<UpstreamFailure> UpstreamExchange::_replyFailure() const
{
    if (m_stopFailure) return m_stopFailure;
    if (!m_reply) return UpstreamFailure::make(UpstreamFailure::Kind::socket, QStringLiteral("Cancelled"));
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError) return std::nullopt;
    // HTTP-level errors (4xx, 5xx) are answers, not failures.
    if (int(error) >= 200 && status() > 0) return std::nullopt;
    if (error == QNetworkReply::ConnectionRefusedError)
        return UpstreamFailure::make(UpstreamFailure::Kind::socket, m_reply->errorString(), 111);
    if (error == QNetworkReply::TimeoutError)
        return UpstreamFailure::make(UpstreamFailure::Kind::timeout, m_reply->errorString(), 0, std::nullopt);
    return UpstreamFailure::make(UpstreamFailure::Kind::other, m_reply->errorString());
}

void UpstreamExchange::_settle(std::optional<UpstreamFailure> failure)
{
    if (m_settled) return;
    m_settled = true;
    m_connect.stop();
    m_firstByte.stop();
    m_headFailure = std::move(failure);
    Q_EMIT settled();
}

// The first drain waits for the event loop, so neither a piece nor ended() comes before this call
// has returned. An idle time-out of 0 means no limit.
void UpstreamExchange::startPipe(int idleTimeoutMs, std::function<void(const QByteArray &)> onPiece)
{
    m_piping = true;
    m_idleTimeoutMs = idleTimeoutMs;
    m_onPiece = std::move(onPiece);
    if (idleTimeoutMs > 0) m_idle.start(idleTimeoutMs);
    // Pieces that came with the head, and a reply that already ended.
    QTimer::singleShot(0, this, &UpstreamExchange::_drain);
}

void UpstreamExchange::_drain()
{
    if (!m_piping || m_pipeEnded || m_paused) return;
    while (m_reply && m_reply->bytesAvailable() > 0 && !m_paused && !m_pipeEnded) {
        const QByteArray piece = m_reply->read(m_reply->bytesAvailable());
        if (piece.isEmpty()) break;
        if (m_idleTimeoutMs > 0) m_idle.start(m_idleTimeoutMs);
        // onPiece may pause, stop or even delete this exchange. The guard catches the deletion;
        // the loop condition catches the other two.
        QPointer<UpstreamExchange> alive(this);
        m_onPiece(piece);
        if (!alive) return;
    }
    if (m_pipeEnded || m_paused) return;
    if (!m_reply) {
        _endPipe(m_stopFailure ? m_stopFailure
                               : std::optional(UpstreamFailure::make(UpstreamFailure::Kind::socket,
                                                                     QStringLiteral("Cancelled"))));
        return;
    }
    // A finished reply may still hold bytes, so the body ends only when both are true.
    if (m_finished && m_reply->bytesAvailable() == 0) _endPipe(_replyFailure());
}

void UpstreamExchange::_endPipe(std::optional<UpstreamFailure> failure)
{
    if (m_pipeEnded) return;
    m_pipeEnded = true;
    m_idle.stop();
    m_pipeFailure = std::move(failure);
    Q_EMIT ended();
}

void UpstreamExchange::pause()
{
    m_paused = true;
}

void UpstreamExchange::resume()
{
    if (!m_paused) return;
    m_paused = false;
    if (m_piping && m_idleTimeoutMs > 0) m_idle.start(m_idleTimeoutMs);
    // Bytes already buffered may bring no new readyRead, so the reading is started again here,
    // from the event loop.
    QTimer::singleShot(0, this, &UpstreamExchange::_drain);
}

// Works in both phases: _settle() does nothing when the head had come, and the pipe ends only if
// one was started.
void UpstreamExchange::stop(const UpstreamFailure &failure)
{
    m_stopFailure = failure;
    if (m_reply && !m_reply->isFinished()) m_reply->abort();
    _settle(failure);
    if (m_piping) _endPipe(failure);
}
