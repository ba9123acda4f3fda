#include "AppDelegate.h"

#include "CameraPermission.h"
#include "MainShellWindow.h"
#include "OnDeviceHostChannels.h"

#include <QFile>
#include <QTimer>

#include <csignal>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

MainShellWindow *AppDelegate::engineController() const
{
    return (m_window && m_window->engineRoot()) ? m_window.data() : nullptr;
}

void AppDelegate::showMainWindow()
{
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    setupMenuChannel(0);
    setupAudioDecodeChannel(0);
    setupTrayChannel(0);
    setupPrivacyChannel(0);
    m_onDeviceChannels = std::make_unique<OnDeviceHostChannels>();
}

void AppDelegate::applicationWillTerminate()
{
    // The llama-server child the App reported is stopped with the application,
    // when that pid still names a llama-server.
    if (m_sidecarPid > 1) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(m_sidecarPid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "llama-server")
            ::kill(static_cast<pid_t>(m_sidecarPid), SIGTERM);
    }
    m_sidecarPid = 0;
}

template <typename Work> void AppDelegate::retrying(int retry, void (AppDelegate::*self)(int), Work work)
{
    if (MainShellWindow *controller = engineController()) {
        work(controller);
        Q_EMIT channelsChanged();
        return;
    }
    if (retry > kMaxRetry - 1) {
        return; // about 2 s without an engine: give up quietly
    }
    QTimer::singleShot(kRetryIntervalMs, this, [this, self, retry] { (this->*self)(retry + 1); });
}

void AppDelegate::setupMenuChannel(int retry)
{
    retrying(retry, &AppDelegate::setupMenuChannel, [this](MainShellWindow *) {
        // The host only sends on this channel.
        m_menuChannel.emplace(menuChannelName, ChannelSide::Host);
    });
}

void AppDelegate::setupAudioDecodeChannel(int retry)
{
    retrying(retry, &AppDelegate::setupAudioDecodeChannel, [this](MainShellWindow *) {
        m_audioDecodeChannel.emplace(audioDecodeChannelName, ChannelSide::Host);
        // Decoding arrives with the audio subsystem; until then callers learn it is missing.
        m_audioDecodeChannel->setMethodCallHandler(
            [](const MethodCall &, MethodChannel::Reply reply) { reply(MethodResult::notImplemented()); });
    });
}

void AppDelegate::setupTrayChannel(int retry)
{
    retrying(retry, &AppDelegate::setupTrayChannel, [this](MainShellWindow *c) { registerTrayChannel(c); });
}

void AppDelegate::setupPrivacyChannel(int retry)
{
    retrying(retry, &AppDelegate::setupPrivacyChannel, [this](MainShellWindow *c) { registerPrivacyChannel(c); });
}

void AppDelegate::registerTrayChannel(MainShellWindow *)
{
    if (m_trayChannel) {
        return;
    }
    m_trayChannel.emplace(trayChannelName, ChannelSide::Host);
    m_trayChannel->setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method != QLatin1String("setSidecarPid")) return reply(MethodResult::notImplemented());
        const QVariantMap args = call.arguments.toMap();
        bool ok = false;
        const int pid = args.value(QStringLiteral("pid")).toInt(&ok);
        m_sidecarPid = ok ? pid : 0;
        const int port = args.value(QStringLiteral("port")).toInt(&ok);
        if (ok && port > 0) m_sidecarPort = port;
        reply(MethodResult::success());
    });
}

void AppDelegate::registerPrivacyChannel(MainShellWindow *)
{
    if (m_privacyChannel) {
        return;
    }
    m_privacyChannel.emplace(privacyChannelName, ChannelSide::Host);
    // The camera is answered from the devices Qt finds; the rest comes with the voice subsystem.
    m_privacyChannel->setMethodCallHandler([](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("requestCameraPermission") ||
            call.method == QLatin1String("currentCameraPermissionStatus")) {
            reply(MethodResult::success(CameraPermission::currentAnswer()));
            return;
        }
        reply(MethodResult::notImplemented());
    });
}

bool AppDelegate::allChannelsPresent() const
{
    return m_menuChannel && m_audioDecodeChannel && m_trayChannel && m_privacyChannel;
}
