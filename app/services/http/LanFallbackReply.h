#pragma once

#include "services/http/PassThroughReply.h"

#include <QByteArray>

#include <functional>

// The reply a caller holds for a request sent over the direct LAN path. It
// passes through the inner reply it wraps; when the LAN attempt fails before
// the request was written, the factory given opens the same request on the
// relay and the caller reads that one instead, none the wiser.
class LanFallbackReply : public PassThroughReply
{
    Q_OBJECT
public:
    using RelayOpener = std::function<QNetworkReply *()>;
    // `onLanFailure` learns every wire failure of the LAN attempt.
    LanFallbackReply(const QNetworkRequest &request, const QByteArray &verb, RelayOpener openRelay,
                     std::function<void()> onLanFailure, QObject *parent = nullptr);

    // The LAN reply, and the property that marks a failure of our own limits or pin.
    void attachLan(QNetworkReply *lan);
    static constexpr const char *kLanFailedProperty = "parvelLanFailed";

    void abort() override;
    qint64 bytesAvailable() const override;
    bool wentToRelay() const { return m_onRelay; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void attach(QNetworkReply *inner);
    void onInnerFinished();

    QByteArray m_buffer;
    RelayOpener m_openRelay;
    std::function<void()> m_onLanFailure;
    bool m_requestWritten = false;
    bool m_onRelay = false;
    bool m_aborted = false;
};
