#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "LoginItem.h"
#include "services/channels/MethodChannel.h"

class HostDesktopBus;
class MainShellWindow;
class OnDeviceHostChannels;
class TrayStatusItem;

// Owns the host's channels to the App and answers the application's life-cycle
// questions; serves the tray, privacy and audio decode channels and the
// host's small system services (quit-time sidecar stop, sleep lock, wake
// notices, launch at login).
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static inline const QString menuChannelName = QStringLiteral("parvel/macos_menu");
    static inline const QString audioDecodeChannelName = QStringLiteral("net.zelqor.parvel/audio_decode");
    static inline const QString trayChannelName = QStringLiteral("parvel/desktop_tray");
    static inline const QString privacyChannelName = QStringLiteral("parvel/macos_privacy");
    static inline const QString defaultSleepReason = QStringLiteral("Parvel is sharing models with your phone");
    static constexpr int kMaxRetry = 20;
    static constexpr int kRetryIntervalMs = 100;

    using StatusItemFactory = std::function<std::unique_ptr<TrayStatusItem>()>;

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void setMainWindow(MainShellWindow *window);
    // The platform's parts; main() installs the desktop's, tests their fakes.
    void setStatusItemFactory(StatusItemFactory factory) { m_statusItemFactory = std::move(factory); }
    void setDesktopBus(std::unique_ptr<HostDesktopBus> bus);
    void setLoginItem(LoginItem item) { m_loginItem = std::move(item); }
    void setUrlOpener(std::function<bool(const QUrl &)> open) { m_openUrl = std::move(open); }
    void setQuitRequest(std::function<void()> quit) { m_requestQuit = std::move(quit); }

    void applicationDidFinishLaunching();
    // Closing the window only hides it while the desktop shows the status item.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    void applicationWillTerminate();

    void setupMenuChannel(int retry);
    void setupAudioDecodeChannel(int retry);
    void setupTrayChannel(int retry);
    void setupPrivacyChannel(int retry);
    void registerMenuChannel();
    void registerAudioDecodeChannel();
    void registerTrayChannel(MainShellWindow *controller);
    void registerPrivacyChannel(MainShellWindow *controller);

    MainShellWindow *engineController() const;
    void showMainWindow();

    // Tray and menu.
    bool hasStatusItem() const { return m_statusItem != nullptr; }
    void ensureStatusItem();
    QImage trayImage(bool filled);
    void rebuildTrayMenu(bool sharing, bool connected, bool usbConnected);
    void trayShowWindow();
    void trayOpenHost();
    void trayOpenSettings();
    void trayQuit();
    void showPreferences();

    // The llama-server child the App reported last (0: none) and its port.
    int sidecarPid() const { return m_sidecarPid; }
    int sidecarPort() const { return m_sidecarPort; }
    // Stops the reported child and our llama-server listening on its port.
    void terminateLlamaSidecar();

    void setPreventSleep(bool enabled, const QString &reason);
    bool sleepAssertionHeld() const { return m_sleepAssertionHeld; }
    void observeWake();
    void setLaunchAtLogin(bool enabled, const MethodChannel::Reply &reply);

    const std::optional<MethodChannel> &menuChannel() const { return m_menuChannel; }
    bool allChannelsPresent() const;

Q_SIGNALS:
    void channelsChanged();

private:
    template <typename Work> void retrying(int retry, void (AppDelegate::*self)(int), Work work);
    void handleTrayCall(const MethodCall &call, const MethodChannel::Reply &reply);
    void handlePrivacyCall(const MethodCall &call, const MethodChannel::Reply &reply);
    void handleAudioDecodeCall(const MethodCall &call, const MethodChannel::Reply &reply);
    void updateStatus(const QVariantMap &status);
    // The menu texts the App sent under "labels", kept for later rebuilds.
    void takeTrayLabels(const QVariantMap &args);
    void sendOnTrayChannel(const QString &method);

    QPointer<MainShellWindow> m_window;
    std::optional<MethodChannel> m_menuChannel;
    std::optional<MethodChannel> m_audioDecodeChannel;
    std::optional<MethodChannel> m_trayChannel;
    std::optional<MethodChannel> m_privacyChannel;
    std::unique_ptr<OnDeviceHostChannels> m_onDeviceChannels;

    StatusItemFactory m_statusItemFactory;
    std::unique_ptr<TrayStatusItem> m_statusItem;
    QImage m_trayLogoOutline;
    QImage m_trayLogoFilled;
    QVariantMap m_trayLabels;
    bool m_traySharing = false;
    bool m_trayConnected = false;
    bool m_trayUsbConnected = false;

    std::unique_ptr<HostDesktopBus> m_bus;
    LoginItem m_loginItem;
    std::function<bool(const QUrl &)> m_openUrl;
    std::function<void()> m_requestQuit;

    int m_sidecarPid = 0;
    int m_sidecarPort = 8741;
    quint32 m_sleepAssertionID = 0;
    bool m_sleepAssertionHeld = false;
    bool m_wakeObserved = false;
};
