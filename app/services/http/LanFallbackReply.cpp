/*
 * Copies body bytes from the inner reply into m_buffer as they arrive and serves the caller's
 * reads from there. The end of the inner reply decides what follows: onInnerFinished either swaps
 * in a relay reply through the same attach(), or copies status and headers and ends this reply.
 * The swap needs m_requestWritten to be still false, and m_onRelay allows it once.
 */
#include "services/http/LanFallbackReply.h"

#include <QNetworkRequest>

namespace
{

// Failures of the wire or of TLS (Qt's codes below 200), a time-out or a
// refused pin: the LAN path is what failed, not the server's answer.
bool isLanWireFailure(const QNetworkReply *reply)
{
    // Checked first because an aborted reply reports OperationCanceledError, which the test below
    // leaves out. There a refused connection (1) counts, a 404 (203) does not.
    if (reply->property(LanFallbackReply::kLanFailedProperty).toBool()) return true;
    const QNetworkReply::NetworkError error = reply->error();
    return error != QNetworkReply::NoError && error != QNetworkReply::OperationCanceledError && int(error) < 200;
}

} // namespace

LanFallbackReply::LanFallbackReply(const QNetworkRequest &request, const QByteArray &verb, RelayOpener openRelay,
                                   std::function<void()> onLanFailure, QObject *parent)
    : PassThroughReply(request, verb, parent), m_openRelay(std::move(openRelay)),
      m_onLanFailure(std::move(onLanFailure))
{
}

void LanFallbackReply::attachLan(QNetworkReply *lan)
{
    attach(lan);
}

void LanFallbackReply::attach(QNetworkReply *inner)
{
    m_inner = inner;
    m_requestWritten = false;
    connect(inner, &QNetworkReply::requestSent, this, [this] {
        m_requestWritten = true;
        Q_EMIT requestSent();
    });
    connect(inner, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    // Headers prove that the request went out, even if requestSent was not seen.
    connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
        m_requestWritten = true;
        if (m_inner) copyMetaDataFrom(m_inner);
        Q_EMIT metaDataChanged();
    });
    connect(inner, &QIODevice::readyRead, this, [this] {
        if (!m_inner || !m_inner->isOpen()) return;
        m_buffer += m_inner->readAll();
        Q_EMIT readyRead();
    });
    connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(inner, &QNetworkReply::finished, this, &LanFallbackReply::onInnerFinished);
}

void LanFallbackReply::onInnerFinished()
{
    QNetworkReply *inner = m_inner;
    if (!inner) return;
    if (inner->isOpen()) m_buffer += inner->readAll();
    const bool wireFailure = isLanWireFailure(inner);
    // Told even when the request was already written and so cannot move to the relay.
    if (!m_onRelay && wireFailure && m_onLanFailure) m_onLanFailure();
    if (!m_onRelay && wireFailure && !m_requestWritten && !m_aborted && m_openRelay) {
        // Nothing reached the caller yet: the same request goes to the relay.
        m_onRelay = true;
        // This runs inside the inner reply's finished signal, so that reply is cut off now and
        // deleted later.
        inner->disconnect(this);
        inner->deleteLater();
        m_inner = nullptr;
        if (QNetworkReply *relay = m_openRelay()) {
            attach(relay);
            return;
        }
        finishWith(QNetworkReply::UnknownNetworkError, QStringLiteral("Could not reach the relay"));
        return;
    }
    copyMetaDataFrom(inner);
    if (inner->error() != NoError) {
        QString text = inner->errorString();
        if (inner->property(kLanFailedProperty).toBool() && !m_onRelay) text = QStringLiteral("Direct Wi‑Fi connect");
        finishWith(inner->error(), text);
        return;
    }
    finishWith(NoError, QString());
}

void LanFallbackReply::abort()
{
    if (isFinished()) return;
    // Set before the abort, whose finished signal leads to onInnerFinished and could otherwise
    // open the relay.
    m_aborted = true;
    abortInner();
}

qint64 LanFallbackReply::bytesAvailable() const
{
    return m_buffer.size() + QIODevice::bytesAvailable();
}

qint64 LanFallbackReply::readData(char *data, qint64 maxSize)
{
    // 0 means nothing yet; -1 means the end, given only once the buffer is drained.
    if (m_buffer.isEmpty()) return isFinished() ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, m_buffer.size());
    memcpy(data, m_buffer.constData(), size_t(n));
    m_buffer.remove(0, n);
    return n;
}
