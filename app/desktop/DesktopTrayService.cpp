/*
 * Carries tray traffic both ways over one method channel. initialize() puts the call handler in
 * place, asks the host for the tray and sends an idle status; from then on host calls become
 * signals, the wake callback or the quit sequence. The other methods each send one request on a
 * channel object made for that call, wait for the answer and turn a failure into a log line or a
 * fallback value. The messenger pointer is borrowed and must outlive the service.
 */
#include "desktop/DesktopTrayService.h"

#include "l10n/AppLocalizations.h"
#include "services/channels/ChannelMessenger.h"
#include "services/channels/MethodChannel.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <QPointer>

namespace
{

void logTrayFailure(const QString &what, const MethodResult &result)
{
    debugPrint(QStringLiteral("🖥️ DesktopTray: ") + what + QStringLiteral(" failed: ") + result.failureText());
}

// The tray menu's texts in the current language: the host shows what it is sent.
QVariantMap trayLabels()
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    QVariantMap labels;
    // Each key does double duty: it looks up the translated text and names the entry in the map
    // sent, so renaming one here changes what the host receives.
    for (const char *key : {"trayStatusConnected", "trayStatusConnecting", "trayStatusIdle", "trayUsbConnected",
                            "trayShowApp", "trayShareWithPhone", "traySettings", "trayQuitApp"}) {
        const QString name = QString::fromLatin1(key);
        labels.insert(name, l10n.text(name));
    }
    return labels;
}

} // namespace

DesktopTrayService::DesktopTrayService(ChannelMessenger *messenger) : m_messenger(messenger)
{
    // The default stop step for quitting. setRuntimeStop() replaces it, and an empty function
    // makes _quit() go straight to the terminate request.
    m_runtimeStop = [] { return DesktopRuntimeManager::instance().stop(); };
}

DesktopTrayService::~DesktopTrayService()
{
    // The handler captures this, so it has to leave the channel before the object goes. A service
    // that was never initialized has set none and leaves the channel alone.
    if (m_initialized) MethodChannel(channelName, ChannelSide::App, m_messenger).setMethodCallHandler({});
}

DesktopTrayService &DesktopTrayService::instance()
{
    // Allocated once and never deleted, so it stays valid for code that still uses it while the
    // process exits.
    static auto *service = new DesktopTrayService(nullptr);
    return *service;
}

std::unique_ptr<DesktopTrayService> DesktopTrayService::createForTesting(ChannelMessenger *messenger)
{
    return std::unique_ptr<DesktopTrayService>(new DesktopTrayService(messenger));
}

QCoro::Task<void> DesktopTrayService::initialize()
{
    if (m_initialized) co_return;
    // Marked before the host is asked, so a host without a tray is asked once.
    m_initialized = true;
    const MethodChannel channel(channelName, ChannelSide::App, m_messenger);
    // Set before the first request, so a call from the host during the waits below finds a
    // handler. Every call is answered with success, also one _handleCall() does not know. For
    // "quit" the answer does not wait for the whole shutdown: _quit() hands control back at its
    // first real wait.
    channel.setMethodCallHandler([this](const MethodCall &call, const MethodChannel::Reply &reply) {
        _handleCall(call);
        reply(MethodResult::success());
    });
    const QVariantMap ensureArgs{{QStringLiteral("labels"), trayLabels()}};
    const MethodResult ensured = co_await channel.invokeMethod(QStringLiteral("ensureTray"), ensureArgs);
    if (!ensured.isSuccess()) {
        logTrayFailure(QStringLiteral("ensureTray"), ensured);
        // Without a tray there is nothing to label, so this also skips the idle status and the
        // language connection below.
        co_return;
    }
    const QVariantMap idle{{QStringLiteral("sharing"), false},
                           {QStringLiteral("connected"), false},
                           {QStringLiteral("usbConnected"), false},
                           {QStringLiteral("tooltip"), QStringLiteral("Parvel Zudu")}};
    const MethodResult status = co_await channel.invokeMethod(QStringLiteral("setStatus"), idle);
    if (!status.isSuccess()) logTrayFailure(QStringLiteral("setStatus"), status);
    // Reached even when setStatus failed: the tray exists by then and its menu still has to follow
    // the language. Passing this as the context ends the connection with the service.
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, [this] { _sendLabels(); });
}

QCoro::Task<void> DesktopTrayService::_sendLabels()
{
    const QVariantMap args{{QStringLiteral("labels"), trayLabels()}};
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("setLabels"), args);
    if (!result.isSuccess()) logTrayFailure(QStringLiteral("setLabels"), result);
}

void DesktopTrayService::_handleCall(const MethodCall &call)
{
    const QString &method = call.method;
    if (method == QLatin1String("systemDidWake")) {
        if (m_wakeHandler) m_wakeHandler();
    } else if (method == QLatin1String("openHost")) {
        Q_EMIT openHostRequested();
    } else if (method == QLatin1String("openSettings")) {
        Q_EMIT openSettingsRequested();
    } else if (method == QLatin1String("quit")) {
        _quit();
    }
    // "showWindow": the host has already brought the window forward.
}

QCoro::Task<void> DesktopTrayService::_quit()
{
    // The order matters: terminate ends the process, so the runtime's stop has to be awaited first
    // or it could be cut off halfway.
    if (m_runtimeStop) co_await m_runtimeStop();
    const MethodResult result =
        co_await MethodChannel(channelName, ChannelSide::App, m_messenger).invokeMethod(QStringLiteral("terminate"));
    if (!result.isSuccess()) logTrayFailure(QStringLiteral("terminate"), result);
}

QCoro::Task<void> DesktopTrayService::updateStatus(bool connected, bool sharing, QString tooltip, bool usbConnected)
{
    const QVariantMap status{{QStringLiteral("sharing"), sharing},
                             {QStringLiteral("connected"), connected},
                             {QStringLiteral("usbConnected"), usbConnected},
                             {QStringLiteral("tooltip"), tooltip}};
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("setStatus"), status);
    if (!result.isSuccess()) logTrayFailure(QStringLiteral("setStatus"), result);
}

QCoro::Task<void> DesktopTrayService::setKeepAlive(bool enabled)
{
    const QVariantMap args{{QStringLiteral("enabled"), enabled}};
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("setKeepAlive"), args);
    if (!result.isSuccess()) logTrayFailure(QStringLiteral("setKeepAlive"), result);
}

QCoro::Task<void> DesktopTrayService::setPreventSleep(bool enabled)
{
    const QVariantMap args{{QStringLiteral("enabled"), enabled},
                           {QStringLiteral("reason"), QStringLiteral("Parvel is sharing models with your phone")}};
    // The service can be destroyed while the host's answer is pending. Logging touches no member
    // and may come before the check; everything after it reads or writes members.
    QPointer<DesktopTrayService> self(this);
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("setPreventSleep"), args);
    if (!result.isSuccess()) logTrayFailure(QStringLiteral("setPreventSleep"), result);
    if (!self) co_return;
    // The host answers whether it holds the inhibit now (an answer without
    // that word counts as held; no answer at all, as not).
    const bool held = result.isSuccess() && (!result.value.isValid() || result.value.toBool());
    // Only a request to hold can fail. With enabled true, an answer of false gives held false and
    // failed true; an empty success gives held true and failed false. With enabled false the
    // result is false whatever the host says, so switching off clears an earlier failure.
    const bool failed = enabled && !held;
    // Listeners hear of a change only: a second refusal in a row emits nothing.
    if (failed == m_sleepPreventionFailed) co_return;
    m_sleepPreventionFailed = failed;
    Q_EMIT sleepPreventionChanged();
}

QCoro::Task<QString> DesktopTrayService::launchAtLoginStatus()
{
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("getLaunchAtLogin"));
    if (!result.isSuccess()) {
        logTrayFailure(QStringLiteral("getLaunchAtLogin"), result);
        co_return QStringLiteral("unsupported");
    }
    // A success whose value is not a string carries no status, so it is reported like a host that
    // cannot tell.
    if (result.value.typeId() != QMetaType::QString) co_return QStringLiteral("unsupported");
    co_return result.value.toString();
}

QCoro::Task<QString> DesktopTrayService::setLaunchAtLogin(bool enabled)
{
    const QVariantMap args{{QStringLiteral("enabled"), enabled}};
    const MethodResult result = co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("setLaunchAtLogin"), args);
    // An Error answer means the host knows the call but did not carry it out, so the real status
    // is fetched for the caller to show. Any other failure falls through to "unsupported" without
    // a second request.
    if (result.kind == MethodResult::Kind::Error) {
        debugPrint(QStringLiteral("🖥️ DesktopTray: setLaunchAtLogin failed: ") + result.errorMessage);
        const QString current = co_await launchAtLoginStatus();
        co_return current;
    }
    if (!result.isSuccess()) {
        logTrayFailure(QStringLiteral("setLaunchAtLogin"), result);
        co_return QStringLiteral("unsupported");
    }
    if (result.value.typeId() != QMetaType::QString) co_return QStringLiteral("unsupported");
    co_return result.value.toString();
}

QCoro::Task<void> DesktopTrayService::openLoginItemsSettings()
{
    co_await MethodChannel(channelName, ChannelSide::App, m_messenger)
        .invokeMethod(QStringLiteral("openLoginItemsSettings"));
}
