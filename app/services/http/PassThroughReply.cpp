/*
 * Gives wrapping replies their common ground: showing the inner reply's answer, ending with a
 * result, and aborting. Subclasses set m_inner and connect its signals, and the inner reply's end
 * has to lead them to finishWith, which marks this reply finished. After that, finishWith and
 * abortInner do nothing.
 */
#include "services/http/PassThroughReply.h"

#include <QNetworkRequest>

namespace
{

QNetworkAccessManager::Operation operationOf(const QByteArray &verb)
{
    if (verb == "GET") return QNetworkAccessManager::GetOperation;
    if (verb == "POST") return QNetworkAccessManager::PostOperation;
    if (verb == "HEAD") return QNetworkAccessManager::HeadOperation;
    if (verb == "PUT") return QNetworkAccessManager::PutOperation;
    if (verb == "DELETE") return QNetworkAccessManager::DeleteOperation;
    // Matching is exact, so PATCH or a lower-case "get" ends here.
    return QNetworkAccessManager::CustomOperation;
}

} // namespace

PassThroughReply::PassThroughReply(const QNetworkRequest &request, const QByteArray &verb, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operationOf(verb));
    QIODevice::open(QIODevice::ReadOnly);
}

PassThroughReply::~PassThroughReply()
{
    if (m_inner) {
        // Disconnected before the abort, whose signals would otherwise reach a reply that is half
        // destroyed.
        m_inner->disconnect(this);
        if (!m_inner->isFinished()) m_inner->abort();
        m_inner->deleteLater();
    }
}

void PassThroughReply::copyMetaDataFrom(const QNetworkReply *inner)
{
    for (const auto &[name, value] : inner->rawHeaderPairs())
        setRawHeader(name, value);
    for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
                                 QNetworkRequest::RedirectionTargetAttribute})
        setAttribute(attribute, inner->attribute(attribute));
}

void PassThroughReply::finishWith(NetworkError error, const QString &text)
{
    if (isFinished()) return;
    if (error != NoError) {
        setError(error, text);
        Q_EMIT errorOccurred(error);
    }
    // Set before the signal so that its slots see isFinished() as true.
    setFinished(true);
    Q_EMIT finished();
}

void PassThroughReply::abortInner()
{
    if (isFinished()) return;
    if (m_inner && !m_inner->isFinished()) {
        m_inner->abort();
        return;
    }
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}
