/*
 * Runs a whole home host inside the test process and offers a test fixture around it. A client
 * request arrives either over HTTPS at the LAN server or over plain HTTP at the fake relay; both
 * lead to the same proxy, which passes it on to the fake upstream. The relay side turns each HTTP
 * request into a JSON message and folds the frames that come back into one answer. Both ways share
 * the token, the session and the description of the host's back-ends. The proxy's back-end ports,
 * the LAN path and the app's root directory are shared by the whole process, so every start has to
 * be matched by a stop.
 */
#pragma once

// A home host on 127.0.0.1 for the client side: the real request proxy with
// its LM Studio on a fake upstream, the real LAN HTTPS server in front of it,
// and a fake relay that hands each plain-HTTP request to the same proxy the
// way the relay would.
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "remote/HomeLanPath.h"
#include "remote/RemoteConnectionInfo.h"
#include "services/homesync/HomeSyncService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>

// The host's parts, started on 127.0.0.1. `backendPorts` points the host's
// shared back-ends at the test's fake servers.
class LoopbackHomeHost
{
public:
    static inline const QString kToken = QStringLiteral("session-token");
    static inline const QString kSession = QStringLiteral("0123456789abcdef0123456789abcdef");

    explicit LoopbackHomeHost(const QString &stateDir) : m_stateDir(stateDir) {}

    // Builds the parts in the order they depend on each other: the proxy takes the runtime and the
    // sync service, the LAN server takes the secrets and the proxy. The relay comes last, because
    // its handler uses all of them.
    void start(const QMap<QString, int> &backendPorts)
    {
        m_ports = backendPorts;
        runtime = DesktopRuntimeManager::createForTesting();
        sync = std::make_unique<HomeSyncService>(Preferences::instance());
        proxy = std::make_unique<DesktopRequestProxy>(*runtime, sync.get());
        proxy->setTokenProvider([] { return kToken; });
        // The ports are set on the class, not on this proxy, so they hold for the whole process
        // until stop() puts them back.
        for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it)
            DesktopRequestProxy::setBackendPortForTesting(it.key(), it.value());
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        startLan();
        relay.listen();
        relay.route("*", "/*", [this](const FakeHttpServer::Request &request) { return relayed(request); });
    }

    // Takes the parts down from the outside in: the two servers that accept requests first, then
    // the proxy they call, then the runtime and the sync service the proxy refers to.
    void stop()
    {
        // The server may be gone already, since a test can call stopLan() on its own.
        if (lan) TestUtil::await(lan->stop());
        lan.reset();
        // Sets each port that start() changed back to 0, so the next test does not reach this
        // one's upstream.
        for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it)
            DesktopRequestProxy::setBackendPortForTesting(it.key(), 0);
        relay.close();
        proxy.reset();
        // Deletions the proxy left pending run here, while the runtime and the sync service still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The host starts with its runtime stopped, so there is something to wait for only if a
        // request started it.
        if (runtime && runtime->isRunning()) TestUtil::await(runtime->stop());
        runtime.reset();
        sync.reset();
    }

    // Can be called again after stopLan(). The port, the identity file and the secret store are
    // the same as before, so the address in an existing pairing still fits.
    void startLan()
    {
        const QString file = QDir(m_stateDir).filePath(QStringLiteral("lan/desktop_lan_identity.json"));
        lan = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get()));
        lan->setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        // Chosen once and then kept; a new port on a restart would make lanUrl() differ from what
        // clients have stored.
        if (lanPort == 0) lanPort = LlamaServerPeer::freeLoopbackPort();
        // A range of one port: the server cannot move to a neighbour, which would leave lanUrl()
        // pointing at nothing.
        lan->setPortRangeForTesting(lanPort, lanPort);
        // No network interfaces are listed, so the test does not depend on this machine's real
        // addresses.
        lan->setInterfaceListerForTesting([] { return QList<LanInterfaceAddress>{}; });
        // The back-ends are asked for through a callback, so the fingerprint read below is
        // included although it is not known yet at this point.
        handler = std::make_shared<HostProxyHandler>(*proxy, [this] { return backends(); });
        TestUtil::await(lan->start(handler, [] { return kToken; }));
        if (lan->identity()) fingerprint = lan->identity()->fingerprint;
    }

    // Needs a running server, unlike stop(), which accepts that there is none.
    void stopLan()
    {
        TestUtil::await(lan->stop());
        lan.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Made from the port alone, so it gives the same address while the server is stopped.
    QString lanUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(lanPort); }
    QString relayUrl() const { return relay.baseUrlString() + QStringLiteral("/s/") + kSession; }

    // What the host says about itself: its runtime and LM Studio, the kinds
    // given ports, its LAN endpoint and pin.
    DesktopRelayBackends backends() const
    {
        DesktopRelayBackends b;
        b.advertiseBuiltin = true;
        b.advertiseLmStudio = true;
        // These two are offered only when start() was given a port for them. With LM Studio's port
        // alone, the reachable map ends up holding lmStudio and parvelDesktop.
        b.advertiseOllama = m_ports.contains(QStringLiteral("ollama"));
        b.advertiseJan = m_ports.contains(QStringLiteral("jan"));
        for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it)
            b.reachable.insert(it.key(), true);
        // Like the real host with a model and the runtime's executable: the
        // runtime is stopped, yet it starts on the first request.
        b.reachable.insert(QStringLiteral("parvelDesktop"), true);
        b.lan = {lanUrl()};
        b.lanFingerprint = fingerprint;
        return b;
    }

    // The pairing link the host's screen would show.
    QString pairingLink(const QString &pin, const QString &backendList = QStringLiteral("parvelDesktop,lmStudio")) const
    {
        QUrlQuery pairs;
        pairs.addQueryItem(QStringLiteral("t"), kToken);
        // Encoded before it is added, so the comma in "parvelDesktop,lmStudio" goes in as %2C.
        pairs.addQueryItem(QStringLiteral("b"), QString::fromUtf8(QUrl::toPercentEncoding(backendList)));
        pairs.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
        pairs.addQueryItem(QStringLiteral("hv"), QStringLiteral("2.1.0"));
        pairs.addQueryItem(QStringLiteral("lan"), QString::fromUtf8(QUrl::toPercentEncoding(lanUrl())));
        // The pin is an argument and not the stored fingerprint, so a test can make a link whose
        // pin does not match the server.
        pairs.addQueryItem(QStringLiteral("lfp"), pin);
        // The details follow a '#', and the fragment of a URL is not sent to the server.
        return relayUrl() + QLatin1Char('#') + pairs.query(QUrl::FullyEncoded);
    }

    // The link of a host that has no relay: its LAN server under the session.
    QString lanPairingLink(const QString &pin,
                           const QString &backendList = QStringLiteral("parvelDesktop,lmStudio")) const
    {
        // Takes over the part from the '#' on unchanged, so both kinds of link carry the same
        // details and differ only in the address before it.
        const QString viaRelay = pairingLink(pin, backendList);
        return lanUrl() + QStringLiteral("/s/") + kSession + viaRelay.mid(viaRelay.indexOf(QLatin1Char('#')));
    }

    // The relay: the session prefix goes, the request goes to the proxy, the
    // frames come back as one HTTP answer.
    FakeHttpServer::Response relayed(const FakeHttpServer::Request &request)
    {
        QString path = request.path;
        const QString prefix = QStringLiteral("/s/") + kSession;
        // Any other session is answered here and never reaches the proxy.
        if (!path.startsWith(prefix)) return FakeHttpServer::Response::json(R"({"error":"unknown session"})", 404);
        // What is left is the path the host knows: /s/<session>/v1/models becomes /v1/models, and
        // the bare prefix becomes "/".
        path = path.mid(prefix.size());
        if (path.isEmpty()) path = QStringLiteral("/");
        if (!request.query.isEmpty()) path += QLatin1Char('?') + request.query;
        // Names are lowered to serve as JSON keys, so of two headers with the same name the later
        // value stays.
        nlohmann::ordered_json headers = nlohmann::ordered_json::object();
        for (const auto &header : request.headers)
            headers[header.name.toLower().toStdString()] = header.value.toStdString();
        nlohmann::ordered_json message{{"type", "request"},
                                       {"id", "r" + std::to_string(++relayCount)},
                                       {"method", request.method.toStdString()},
                                       {"path", path.toStdString()},
                                       {"headers", headers}};
        // JSON text cannot carry arbitrary bytes, so the body goes as base64. A request without a
        // body gets neither of the two members.
        if (!request.body.isEmpty()) {
            message["body"] = request.body.toBase64().toStdString();
            message["bodyEncoding"] = "base64";
        }
        QList<nlohmann::ordered_json> frames;
        // Waits for the whole exchange before the answer is put together, so a streamed reply
        // reaches the client in one piece. The callback writes to a local list, which the wait
        // keeps in place.
        TestUtil::await(proxy->handleRelayStyleRequest(
            message, backends(), [&frames](const nlohmann::ordered_json &frame) { frames.append(frame); }));
        FakeHttpServer::Response response;
        for (const auto &frame : frames) {
            const std::string type = frame.value("type", std::string());
            if (type == "response-start") {
                response.status = frame.value("status", 200);
                for (const auto &[name, value] : frame["headers"].items())
                    if (value.is_string())
                        response.header(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
            } else if (type == "response-chunk") {
                const QByteArray data = QByteArray::fromStdString(frame.value("data", std::string()));
                // The presence of the encoding member is what marks base64; its value is not
                // looked at.
                response.body += frame.contains("encoding") ? QByteArray::fromBase64(data) : data;
            } else if (type == "response-error") {
                // An error replaces whatever body the chunks before it had built up, and without a
                // status of its own it becomes 502.
                response.status = frame.value("status", 502);
                response.body = QByteArray::fromStdString(
                    nlohmann::ordered_json{{"error", frame.value("error", std::string())}}.dump());
            }
        }
        // These three headers describe how the original reply was framed. The body has been joined
        // anew, so an old length or chunked marking would no longer fit it.
        QList<FakeHttpServer::Header> kept;
        for (const auto &header : response.headers) {
            const QByteArray lower = header.name.toLower();
            if (lower != "content-length" && lower != "transfer-encoding" && lower != "connection") kept.append(header);
        }
        response.headers = kept;
        return response;
    }

    std::unique_ptr<DesktopRuntimeManager> runtime;
    std::unique_ptr<HomeSyncService> sync;
    std::unique_ptr<DesktopRequestProxy> proxy;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DesktopLanServer> lan;
    std::shared_ptr<HostProxyHandler> handler;
    FakeHttpServer relay;
    QString fingerprint;
    // 0 means that no port has been chosen yet.
    int lanPort = 0;
    int relayCount = 0;

private:
    QString m_stateDir;
    QMap<QString, int> m_ports;
};

// A home host for one test, with its LM Studio on a fake upstream.
class RemoteHostFixture : public ::testing::Test
{
protected:
    // Copied from the host's constant, which has to stay defined above this class so that it is
    // initialised first.
    static inline const QString kToken = LoopbackHomeHost::kToken;
    static inline const QString kSession = LoopbackHomeHost::kSession;

    // Waits for a probe pass still running from before, so its end is not
    // taken for the end of the next one.
    static void settleLanPath()
    {
        (void)QTest::qWaitFor([] { return !HomeLanPath::instance().isProbeRunning(); }, 10000);
    }

    void SetUp() override
    {
        setLoopbackLanAllowedForTesting(true);
        // The reset comes after the wait, so a probe left from an earlier test cannot write its
        // result into the fresh state.
        settleLanPath();
        HomeLanPath::instance().resetForTesting();
        AppPaths::setRootForTesting(root.path());
        ASSERT_TRUE(upstream.listen());
        upstream.route("GET", "/api/v1/models", FakeHttpServer::Response::json(R"({"models":[]})"));
        upstream.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"m1"}]})"));
        upstream.route(
            "POST", "/v1/chat/completions",
            FakeHttpServer::Response::stream(
                {"data: {\"choices\":[{\"delta\":{\"content\":\"Hello from home\"}}]}\n\n", "data: [DONE]\n\n"}, 5));
        // Needs the upstream to be listening already, since its port is handed over here.
        host.start({{QStringLiteral("lmStudio"), int(upstream.port())}});
        ASSERT_TRUE(host.lan && host.lan->port());
        // Copies taken at this moment; a later restart of the LAN server does not update them.
        fingerprint = host.fingerprint;
        lanPort = host.lanPort;
    }

    void TearDown() override
    {
        // Resets the LAN path and waits for its last probe before the host stops, so that no probe
        // is still talking to a server being taken down.
        HomeLanPath::instance().resetForTesting();
        settleLanPath();
        setLoopbackLanAllowedForTesting(false);
        host.stop();
        AppPaths::setRootForTesting(QString());
    }

    void stopLan() { host.stopLan(); }
    QString lanUrl() const { return host.lanUrl(); }
    QString relayUrl() const { return host.relayUrl(); }
    QString pairingLink(const QString &pin, const QString &backends = QStringLiteral("parvelDesktop,lmStudio")) const
    {
        return host.pairingLink(pin, backends);
    }
    QString lanPairingLink(const QString &pin) const { return host.lanPairingLink(pin); }

    QTemporaryDir root;
    FakeHttpServer upstream;
    // Reads the temporary directory's path while being constructed, so that member has to stay
    // declared before it.
    LoopbackHomeHost host{root.path()};
    FakeHttpServer &relay = host.relay;
    QString fingerprint;
    int lanPort = 0;
    // A reference to the host's pointer and not a copy: it is null after stopLan() and points to
    // the new server after a restart.
    std::unique_ptr<DesktopLanServer> &lan = host.lan;
};
