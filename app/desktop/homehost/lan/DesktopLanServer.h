#pragma once

#include "desktop/homehost/lan/DesktopLanIdentity.h"
#include "desktop/homehost/lan/DesktopLanIdentityStore.h"
#include "desktop/homehost/proxy/HostRequest.h"
#include "services/httpserver/ConnectionBudget.h"
#include "services/httpserver/Http1Connection.h"
#include "utils/LanAddress.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Http1Connection;
class Http1Server;
class HostRequestHandler;
class Http1TlsListener;
struct Http1RequestHead;

// The home host's HTTPS server for phones on the same network: the machine's
// self-signed identity, the first free port from 8743 to 8760, local-network
// peers with the session token only (both checked on the request head, before
// any body byte is read), each request handed to the proxy on the LAN's
// channel and its answer written back as HTTP, with back-pressure.
class DesktopLanServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPort = 8743;
    static constexpr int kLastPort = 8760;
    static constexpr qint64 kMaxBodyBytes = 536870912;
    static constexpr int kAddressRefreshMs = 45000;

    static DesktopLanServer &instance();
    explicit DesktopLanServer(std::unique_ptr<DesktopLanIdentityStore> store, QObject *parent = nullptr);
    ~DesktopLanServer() override;

    QCoro::Task<void> start(std::shared_ptr<HostRequestHandler> handler, std::function<QString()> tokenProvider);
    QCoro::Task<void> stop();
    QCoro::Task<void> resetIdentity();
    QCoro::Task<void> refreshAddresses(bool notify = true);

    std::optional<int> port() const;
    QStringList lanUrls() const;
    QString statusLine() const;
    const std::optional<DesktopLanIdentity> &identity() const { return m_identity; }
    const QStringList &addresses() const { return m_addresses; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool isStarting() const { return m_starting; }

    // The proxy's request for one HTTP request: the path without the
    // session prefix, the headers of the phone's hop left out.
    static HostRequestMessage lanRequest(QByteArray body, const Http1RequestHead &head, const QString &id);

    // Tests: where to bind, which ports, the idle time-out and the interfaces.
    void setBindAddressForTesting(const QHostAddress &address) { m_bindAddress = address; }
    void setPortRangeForTesting(int first, int last);
    // The idle time-out: of a kept-alive phone, a quiet body and an unread answer.
    void setIdleTimeoutForTesting(int ms)
    {
        m_idleTimeoutMs = ms;
        if (!m_testRules) m_testRules = ConnectionBudget::lanServer();
        m_testRules->idleMs = ms;
        m_testRules->answerStallMs = ms;
    }
    void setMaxBodyBytesForTesting(qint64 bytes) { m_maxBodyBytes = bytes; }
    // Tests: the connection budget's rules (deadlines, rates, places).
    void setBudgetRulesForTesting(const ConnectionBudget::Rules &rules) { m_testRules = rules; }
    // The listener while running (tests read its counts).
    Http1TlsListener *listenerForTesting() const;
    void setInterfaceListerForTesting(std::function<QList<LanInterfaceAddress>()> lister)
    {
        m_interfaceLister = std::move(lister);
    }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _handle(QPointer<Http1Connection> connection);
    void _reject(Http1Connection *connection, int status, const QString &message);

    std::unique_ptr<DesktopLanIdentityStore> m_store;
    Http1Server *m_server = nullptr;
    std::optional<DesktopLanIdentity> m_identity;
    QStringList m_addresses;
    std::optional<QString> m_lastError;
    bool m_starting = false;
    QTimer m_refresh;
    quint64 m_requestCounter = 0;
    std::shared_ptr<HostRequestHandler> m_handler;
    std::function<QString()> m_tokenProvider;
    QHostAddress m_bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    int m_firstPort = kFirstPort;
    int m_lastPort = kLastPort;
    int m_idleTimeoutMs = 120000;
    qint64 m_maxBodyBytes = kMaxBodyBytes;
    std::optional<ConnectionBudget::Rules> m_testRules;
    std::function<QList<LanInterfaceAddress>()> m_interfaceLister;
    // Test runs only: the server is on 127.0.0.1 and says so.
    bool m_announceLoopback = false;
};
