#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ChannelMessenger;
struct MethodCall;

// The App's side of the tray channel: asks the host for its status item when
// the App starts, and acts on the host's calls when the user picks a tray menu
// item or the computer wakes. Channel failures are logged and never reach the
// caller: a host without a tray costs one log line.
class DesktopTrayService : public QObject
{
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("parvel/desktop_tray");

    static DesktopTrayService &instance();

    // Once per process: takes the host's calls, then asks for the status item
    // with an idle status. Later calls send nothing.
    QCoro::Task<void> initialize();

    // The status item's state: whether sharing is on, a phone can reach this
    // computer, a phone is on the cable, and the tooltip.
    QCoro::Task<void> updateStatus(bool connected, bool sharing, QString tooltip, bool usbConnected);
    QCoro::Task<void> setKeepAlive(bool enabled);
    QCoro::Task<void> setPreventSleep(bool enabled);
    // Idle sleep was asked to pause and the host could not do it (no session
    // bus, or the desktop refused): the screens must not say it is paused.
    bool sleepPreventionFailed() const { return m_sleepPreventionFailed; }
    // The login item's status as the host reports it; "unsupported" when the
    // host cannot tell.
    QCoro::Task<QString> launchAtLoginStatus();
    // The status after the change; the current one when the host refused it.
    QCoro::Task<QString> setLaunchAtLogin(bool enabled);
    QCoro::Task<void> openLoginItemsSettings();

    // Run on the host's "systemDidWake"; the home host installs its wake task.
    void setWakeHandler(std::function<void()> handler) { m_wakeHandler = std::move(handler); }

    // Stops the built-in runtime before the host is told to end the process.
    using RuntimeStop = std::function<QCoro::Task<void>()>;
    void setRuntimeStop(RuntimeStop stop) { m_runtimeStop = std::move(stop); }

    // Another service with its own state on the given messenger.
    static std::unique_ptr<DesktopTrayService> createForTesting(ChannelMessenger *messenger);
    ~DesktopTrayService() override;

Q_SIGNALS:
    // The tray's "Settings…" was chosen; the window is already in front.
    void openSettingsRequested();
    // The tray's "Share with Phone…" was chosen.
    void openHostRequested();
    void sleepPreventionChanged();

private:
    explicit DesktopTrayService(ChannelMessenger *messenger);
    void _handleCall(const MethodCall &call);
    QCoro::Task<void> _quit();
    // Sends the menu texts again after a change of language.
    QCoro::Task<void> _sendLabels();

    ChannelMessenger *m_messenger = nullptr;
    bool m_initialized = false;
    bool m_sleepPreventionFailed = false;
    std::function<void()> m_wakeHandler;
    RuntimeStop m_runtimeStop;
};
