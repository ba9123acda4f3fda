#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>

// A reply a caller holds while the request on the wire is another reply
// (`m_inner`) that may be replaced on the way: the shared parts of ending,
// aborting and showing what the inner reply answered.
class PassThroughReply : public QNetworkReply
{
    Q_OBJECT
public:
    ~PassThroughReply() override;

    bool isSequential() const override { return true; }

protected:
    PassThroughReply(const QNetworkRequest &request, const QByteArray &verb, QObject *parent);

    // The status, reason and headers of the inner reply become this reply's.
    void copyMetaDataFrom(const QNetworkReply *inner);
    void finishWith(NetworkError error, const QString &text);
    // Aborts the inner reply (whose end then ends this one), else ends as canceled.
    void abortInner();

    QPointer<QNetworkReply> m_inner;
};
