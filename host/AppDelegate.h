#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "services/channels/MethodChannel.h"

class OnDeviceHostChannels;

class MainShellWindow;

// Owns the host's channels to the App and answers the application's life-cycle questions.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static inline const QString menuChannelName = QStringLiteral("parvel/macos_menu");
    static inline const QString audioDecodeChannelName = QStringLiteral("net.zelqor.parvel/audio_decode");
    static inline const QString trayChannelName = QStringLiteral("parvel/desktop_tray");
    static inline const QString privacyChannelName = QStringLiteral("parvel/macos_privacy");
    static constexpr int kMaxRetry = 20;
    static constexpr int kRetryIntervalMs = 100;

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void setMainWindow(MainShellWindow *window) { m_window = window; }

    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return !hasStatusItem(); }
    void applicationWillTerminate();

    void setupMenuChannel(int retry);
    void setupAudioDecodeChannel(int retry);
    void setupTrayChannel(int retry);
    void setupPrivacyChannel(int retry);
    void registerTrayChannel(MainShellWindow *controller);
    void registerPrivacyChannel(MainShellWindow *controller);

    MainShellWindow *engineController() const;
    void showMainWindow();
    bool hasStatusItem() const { return m_statusItem; }
    // The llama-server child the App reported last (0: none) and its port.
    int sidecarPid() const { return m_sidecarPid; }
    int sidecarPort() const { return m_sidecarPort; }

    const std::optional<MethodChannel> &menuChannel() const { return m_menuChannel; }
    bool allChannelsPresent() const;

Q_SIGNALS:
    void channelsChanged();

private:
    template <typename Work> void retrying(int retry, void (AppDelegate::*self)(int), Work work);

    QPointer<MainShellWindow> m_window;
    std::optional<MethodChannel> m_menuChannel;
    std::optional<MethodChannel> m_audioDecodeChannel;
    std::optional<MethodChannel> m_trayChannel;
    std::optional<MethodChannel> m_privacyChannel;
    std::unique_ptr<OnDeviceHostChannels> m_onDeviceChannels;
    bool m_statusItem = false;
    int m_sidecarPid = 0;
    int m_sidecarPort = 8741;
};
