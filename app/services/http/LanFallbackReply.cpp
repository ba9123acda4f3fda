#include "services/http/LanFallbackReply.h"

#include <QNetworkRequest>

namespace
{

// Failures of the wire or of TLS (Qt's codes below 200), a time-out or a
// refused pin: the LAN path is what failed, not the server's answer.
bool isLanWireFailure(const QNetworkReply *reply)
{
    if (reply->property(LanFallbackReply::kLanFailedProperty).toBool()) return true;
    const QNetworkReply::NetworkError error = reply->error();
    return error != QNetworkReply::NoError && error != QNetworkReply::OperationCanceledError && int(error) < 200;
}

} // namespace

LanFallbackReply::LanFallbackReply(const QNetworkRequest &request, const QByteArray &verb, RelayOpener openRelay,
                                   std::function<void()> onLanFailure, QObject *parent)
    : QNetworkReply(parent), m_openRelay(std::move(openRelay)), m_onLanFailure(std::move(onLanFailure))
{
    setRequest(request);
    setUrl(request.url());
    setOperation(verb == "GET"    ? QNetworkAccessManager::GetOperation
                 : verb == "POST" ? QNetworkAccessManager::PostOperation
                 : verb == "HEAD" ? QNetworkAccessManager::HeadOperation
                 : verb == "PUT"  ? QNetworkAccessManager::PutOperation
                                  : QNetworkAccessManager::CustomOperation);
    open(QIODevice::ReadOnly);
}

LanFallbackReply::~LanFallbackReply()
{
    if (m_inner) {
        m_inner->disconnect(this);
        if (!m_inner->isFinished()) m_inner->abort();
        m_inner->deleteLater();
    }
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
    connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
        m_requestWritten = true;
        copyMetaData();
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

void LanFallbackReply::copyMetaData()
{
    if (!m_inner) return;
    for (const auto &[name, value] : m_inner->rawHeaderPairs())
        setRawHeader(name, value);
    for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
                                 QNetworkRequest::RedirectionTargetAttribute})
        setAttribute(attribute, m_inner->attribute(attribute));
}

void LanFallbackReply::onInnerFinished()
{
    QNetworkReply *inner = m_inner;
    if (!inner) return;
    if (inner->isOpen()) m_buffer += inner->readAll();
    const bool wireFailure = isLanWireFailure(inner);
    if (!m_onRelay && wireFailure && m_onLanFailure) m_onLanFailure();
    if (!m_onRelay && wireFailure && !m_requestWritten && !m_aborted && m_openRelay) {
        // Nothing reached the caller yet: the same request goes to the relay.
        m_onRelay = true;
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
    copyMetaData();
    if (inner->error() != NoError) {
        QString text = inner->errorString();
        if (inner->property(kLanFailedProperty).toBool() && !m_onRelay) text = QStringLiteral("Direct Wi‑Fi connect");
        finishWith(inner->error(), text);
        return;
    }
    finishWith(NoError, QString());
}

void LanFallbackReply::finishWith(NetworkError error, const QString &text)
{
    if (isFinished()) return;
    if (error != NoError) {
        setError(error, text);
        Q_EMIT errorOccurred(error);
    }
    setFinished(true);
    Q_EMIT finished();
}

void LanFallbackReply::abort()
{
    if (isFinished()) return;
    m_aborted = true;
    if (m_inner && !m_inner->isFinished()) {
        m_inner->abort();
        return;
    }
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 LanFallbackReply::bytesAvailable() const
{
    return m_buffer.size() + QIODevice::bytesAvailable();
}

qint64 LanFallbackReply::readData(char *data, qint64 maxSize)
{
    if (m_buffer.isEmpty()) return isFinished() ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, m_buffer.size());
    memcpy(data, m_buffer.constData(), size_t(n));
    m_buffer.remove(0, n);
    return n;
}
