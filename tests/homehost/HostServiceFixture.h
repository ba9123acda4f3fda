#pragma once

// A home host service over parts of its own: preferences and a secure store
// in a temporary folder, the tray channel answered by a recording host, a LAN
// server on 127.0.0.1 (its one interface at 192.168.1.5), the proxy of the
// proxy fixture, and port checks answered from a set of open ports.
#include "ProxyTestSupport.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "desktop/homehost/usb/DesktopUsbBridge.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "services/channels/ChannelMessenger.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/speech/KokoroModelManager.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/LlamaServerPeer.h"
#include "support/PinnedHttps.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace HostServiceSupport
{

// The host's end of the tray channel: records every call, answers the
// login-item questions with what the test sets.
struct RecordingTrayHost {
    explicit RecordingTrayHost(ChannelMessenger *messenger)
    {
        MethodChannel(DesktopTrayService::channelName, ChannelSide::Host, messenger)
            .setMethodCallHandler([this](const MethodCall &call, const MethodChannel::Reply &reply) {
                calls.append({call.method, call.arguments.toMap()});
                if (call.method == QLatin1String("getLaunchAtLogin") ||
                    call.method == QLatin1String("setLaunchAtLogin"))
                    return reply(MethodResult::success(loginStatus));
                reply(MethodResult::success());
            });
    }
    QList<QVariantMap> argsOf(const QString &method) const
    {
        QList<QVariantMap> out;
        for (const auto &[name, args] : calls)
            if (name == method) out.append(args);
        return out;
    }
    QList<std::pair<QString, QVariantMap>> calls;
    QVariant loginStatus = QStringLiteral("notRegistered");
};

inline bool isLowerHex(const std::optional<QString> &text, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return text && text->size() == length && hex.match(*text).hasMatch();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace HostServiceSupport

using namespace HostServiceSupport;

class HostServiceTest : public ProxyFixture
{
protected:
    void SetUp() override
    {
        ProxyFixture::SetUp();
        messenger = std::make_unique<ChannelMessenger>();
        trayHost = std::make_unique<RecordingTrayHost>(messenger.get());
        tray = DesktopTrayService::createForTesting(messenger.get());
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        prefs = std::make_unique<Preferences>(QDir(root.path()).filePath(QStringLiteral("host-prefs.json")));
        // The speech server's port: where nothing listens (the standard one may
        // hold the user's own), until a test puts a server there.
        prefs->setInt(QStringLiteral("desktop_host_kokoro_port"), TestUtil::closedPort());
        runtime->setBinaryPathForTesting(std::nullopt);
        // usbmuxd is looked for in the test's folder, never the system's.
        UsbmuxdClient::setSocketPathForTesting(QDir(root.path()).filePath(QStringLiteral("no-usbmuxd")));
        usb = std::make_unique<DesktopUsbBridge>(proxy.get());
    }

    void TearDown() override
    {
        if (service) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !service->isProbing(); }, 10000));
            if (service->enabled()) TestUtil::await(service->setEnabled(false));
        }
        // The tray's last calls are answered on the event loop.
        QTest::qWait(50);
        // The service goes before the relay client it may hold.
        service.reset();
        if (relayClient) TestUtil::await(relayClient->disconnect());
        relayClient.reset();
        if (usb) TestUtil::await(usb->stop());
        usb.reset();
        UsbmuxdClient::setSocketPathForTesting(QString());
        if (lan) TestUtil::await(lan->stop());
        lan.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalModelDownloadService::instance().setEntriesForTesting({});
        ProxyFixture::TearDown();
    }

    DesktopHostService &make()
    {
        if (!lan) {
            const QString file = QDir(root.path()).filePath(QStringLiteral("lan/desktop_lan_identity.json"));
            lan = std::make_unique<DesktopLanServer>(
                std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get()));
            lan->setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
            const int port = LlamaServerPeer::freeLoopbackPort();
            lan->setPortRangeForTesting(port, port);
            lan->setInterfaceListerForTesting([this] { return interfaces; });
        }
        DesktopHostService::Components parts;
        parts.prefs = prefs.get();
        parts.secrets = secrets.get();
        parts.tray = tray.get();
        parts.lan = lan.get();
        parts.proxy = proxy.get();
        parts.runtime = runtime.get();
        parts.kokoro = &kokoro;
        parts.usb = usb.get();
        parts.relay = relayClient.get();
        parts.supportDir = root.path();
        service = DesktopHostService::create(parts);
        service->setPortCheckForTesting([this](QString host, int port) { return check(host, port); });
        return *service;
    }

    // A port check that answers from `openPorts`, after `checkDelayMs`.
    QCoro::Task<bool> check(QString host, int port)
    {
        ++portChecks;
        if (checkDelayMs > 0) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(checkDelayMs);
            co_await wait;
        }
        co_return openPorts.contains(host + QLatin1Char(':') + QString::number(port));
    }

    void load() { TestUtil::await(service->ensureLoaded()); }

    // A phone on the LAN that trusts only the pinned certificate: its GET of
    // `path` under the session.
    PinnedReply lanPhoneGet(const QString &path, const QString &token, const QString &pin)
    {
        return pinnedHttpsGet(
            QUrl(QStringLiteral("https://127.0.0.1:%1/s/%2%3").arg(*lan->port()).arg(*service->sessionId(), path)),
            token.toLatin1(), pin);
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !service->isProbing(); }, 10000));
        QTest::qWait(20);
    }
    // A Kokoro voice pack that reads as ready: its files at their least
    // sizes (sparse), which is all the speech server's start looks at.
    static void writeVoicePack()
    {
        const QDir pack(KokoroModelManager::instance().getAssetPath(QStringLiteral("kokoro-en-v0_19")));
        ASSERT_TRUE(pack.mkpath(QStringLiteral("espeak-ng-data")));
        for (const auto &[name, size] :
             {std::pair{"model.onnx", 52428800}, {"voices.bin", 524288}, {"tokens.txt", 1}}) {
            QFile file(pack.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        ASSERT_TRUE(KokoroModelManager::instance().isModelReady());
    }

    std::optional<QString> stored(const char *key)
    {
        return TestUtil::await(secrets->loadString(*prefs, QString::fromLatin1(key)));
    }

    std::unique_ptr<ChannelMessenger> messenger;
    std::unique_ptr<RecordingTrayHost> trayHost;
    std::unique_ptr<DesktopTrayService> tray;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<DesktopLanServer> lan;
    DesktopKokoroServer kokoro;
    std::unique_ptr<DesktopUsbBridge> usb;
    // The relay client the service uses (the process-wide one when none).
    std::unique_ptr<DesktopRelayClient> relayClient;
    std::unique_ptr<DesktopHostService> service;
    QSet<QString> openPorts;
    QList<LanInterfaceAddress> interfaces{{QStringLiteral("en0"), QStringLiteral("192.168.1.5")}};
    int checkDelayMs = 0;
    int portChecks = 0;
};
