#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class DesktopHostService;
class DesktopRuntimeManager;
class KokoroModelManager;
class SettingsProvider;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The "Connect with phone" screen: what it shows of the home host service and
// the built-in runtime, in the screen's own words, and the user's actions. It
// keeps almost nothing of its own: every change of the service or the runtime
// is passed on as `changed`, and the texts are read anew.
class DesktopHostScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    Q_PROPERTY(QString connectSubtitle READ connectSubtitle NOTIFY changed)
    Q_PROPERTY(bool reachable READ reachable NOTIFY changed)
    Q_PROPERTY(QString relayLineText READ relayLineText NOTIFY changed)
    Q_PROPERTY(QString securityText READ securityText NOTIFY changed)
    Q_PROPERTY(QString credentialsNote READ credentialsNote NOTIFY changed)
    Q_PROPERTY(bool keepAwake READ keepAwake NOTIFY changed)
    Q_PROPERTY(QString keepAwakeSubtitle READ keepAwakeSubtitle NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool launchAtLoginSupported READ launchAtLoginSupported NOTIFY changed)
    Q_PROPERTY(QString launchAtLoginSubtitle READ launchAtLoginSubtitle NOTIFY changed)
    Q_PROPERTY(QString qrMode READ qrMode NOTIFY changed)
    Q_PROPERTY(QString qrConnectingTitle READ qrConnectingTitle NOTIFY changed)
    // Something is under way (a relay connecting, a reachability check): the
    // spinner turns only then, not while the computer simply cannot be reached.
    Q_PROPERTY(bool qrBusy READ qrBusy NOTIFY changed)
    Q_PROPERTY(QString qrHint READ qrHint NOTIFY changed)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
    Q_PROPERTY(QString phoneUrl READ phoneUrl NOTIFY changed)
    Q_PROPERTY(QString lanLine READ lanLine NOTIFY changed)
    Q_PROPERTY(bool lanActive READ lanActive NOTIFY changed)
    Q_PROPERTY(QString lanTooltip READ lanTooltip NOTIFY changed)
    Q_PROPERTY(bool probing READ probing NOTIFY changed)
    Q_PROPERTY(QString servicesHint READ servicesHint NOTIFY changed)
    Q_PROPERTY(QVariantList serviceRows READ serviceRows NOTIFY changed)
    Q_PROPERTY(QVariantList sourceRows READ sourceRows NOTIFY changed)
    Q_PROPERTY(QString a1111Text READ a1111Text NOTIFY editorsChanged)
    Q_PROPERTY(QString comfyText READ comfyText NOTIFY editorsChanged)
    Q_PROPERTY(QString usbHint READ usbHint NOTIFY changed)
    Q_PROPERTY(bool usbEnabled READ usbEnabled NOTIFY changed)
    Q_PROPERTY(bool usbSwitchEnabled READ usbSwitchEnabled NOTIFY changed)
    Q_PROPERTY(QString usbSubtitle READ usbSubtitle NOTIFY changed)
    Q_PROPERTY(bool kokoroEnabled READ kokoroEnabled NOTIFY changed)
    Q_PROPERTY(QString kokoroSubtitle READ kokoroSubtitle NOTIFY changed)
    Q_PROPERTY(bool kokoroDownloading READ kokoroDownloading NOTIFY changed)
    Q_PROPERTY(double kokoroProgress READ kokoroProgress NOTIFY changed)
    Q_PROPERTY(QString kokoroProgressText READ kokoroProgressText NOTIFY changed)
    Q_PROPERTY(QString kokoroError READ kokoroError NOTIFY changed)
    Q_PROPERTY(bool showKokoroDownload READ showKokoroDownload NOTIFY changed)
    Q_PROPERTY(bool runtimeRunning READ runtimeRunning NOTIFY changed)
    Q_PROPERTY(QString runtimeTitle READ runtimeTitle NOTIFY changed)
    Q_PROPERTY(QString runtimeSubtitle READ runtimeSubtitle NOTIFY changed)
public:
    static constexpr const char *kCopiedMessage =
        "Copied pairing link — paste it in Remote Access if the camera is unavailable";

    explicit DesktopHostScreenModel(QObject *parent = nullptr);
    ~DesktopHostScreenModel() override;

    // Tests: another service, runtime or voice-pack manager than the process-wide ones.
    void setPartsForTesting(DesktopHostService *host, DesktopRuntimeManager *runtime);
    // Tests: the parts every model made from now on starts with (nulls restore
    // the process-wide ones).
    static void setDefaultPartsForTesting(DesktopHostService *host, DesktopRuntimeManager *runtime);
    // Tests: the voice pack's state as the screen read it, and the runtime program.
    void setKokoroStateForTesting(bool ready, bool downloading, double progress);
    void setBinaryAvailableForTesting(bool available) { m_binaryAvailable = available; }

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    // While active the screen follows the service; the first activation loads it.
    bool active() const { return m_active; }
    void setActive(bool active);

    bool loaded() const;
    bool sharing() const;
    QString connectSubtitle() const;
    bool reachable() const;
    QString relayLineText() const;
    // How phone traffic travels: through the relay only when one is configured.
    QString securityText() const;
    QString credentialsNote() const;
    bool keepAwake() const;
    QString keepAwakeSubtitle() const;
    bool launchAtLogin() const;
    bool launchAtLoginSupported() const;
    QString launchAtLoginSubtitle() const;
    QString qrMode() const;
    QString qrConnectingTitle() const;
    bool qrBusy() const;
    QString qrHint() const;
    QString qrPayload() const;
    QString phoneUrl() const;
    QString lanLine() const;
    bool lanActive() const;
    QString lanTooltip() const;
    bool probing() const;
    QString servicesHint() const;
    QVariantList serviceRows() const;
    QVariantList sourceRows() const;
    QString a1111Text() const { return m_a1111Text; }
    QString comfyText() const { return m_comfyText; }
    QString usbHint() const;
    bool usbEnabled() const;
    bool usbSwitchEnabled() const;
    QString usbSubtitle() const;
    bool kokoroEnabled() const;
    QString kokoroSubtitle() const;
    bool kokoroDownloading() const { return m_kokoroDownloading; }
    double kokoroProgress() const { return m_kokoroProgress; }
    QString kokoroProgressText() const;
    QString kokoroError() const;
    bool showKokoroDownload() const;
    bool runtimeRunning() const;
    QString runtimeTitle() const;
    QString runtimeSubtitle() const;
    // The file name of a model path, either separator; "model" without a path.
    static QString modelFileName(const QString &path);

    Q_INVOKABLE void setSharing(bool on);
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void newSession();
    // Puts the pairing link (or the phone link) on the clipboard; the message
    // to show, or nothing when there is no link.
    Q_INVOKABLE QString copyPairingLink();
    Q_INVOKABLE void setKeepAwake(bool on);
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void probe();
    Q_INVOKABLE void setSourceShared(const QString &id, bool on);
    Q_INVOKABLE void setA1111Url(const QString &text);
    Q_INVOKABLE void setComfyUiUrl(const QString &text);
    Q_INVOKABLE void setUsbEnabled(bool on);
    Q_INVOKABLE void setShareKokoro(bool on);
    Q_INVOKABLE void downloadKokoro();
    Q_INVOKABLE void refreshBinary();
    Q_INVOKABLE void stopRuntime();

    // The link the copy action puts on the clipboard.
    QString linkToCopy() const;
    QCoro::Task<void> bootstrap();

Q_SIGNALS:
    void changed();
    void editorsChanged();
    void settingsProviderChanged();
    void activeChanged();

private:
    DesktopHostService &host() const;
    DesktopRuntimeManager &runtime() const;
    void attach();
    void detach();
    QCoro::Task<void> _onShareKokoro(bool on);
    QCoro::Task<void> _downloadKokoro();
    QCoro::Task<void> _launchAtLogin(bool on);

    QPointer<SettingsProvider> m_settingsProvider;
    QPointer<DesktopHostService> m_host;
    QPointer<DesktopRuntimeManager> m_runtime;
    QList<QMetaObject::Connection> m_connections;
    bool m_active = false;
    bool m_bootstrapped = false;
    bool m_binaryAvailable = false;
    bool m_kokoroReady = false;
    bool m_kokoroDownloading = false;
    double m_kokoroProgress = 0;
    QString m_a1111Text;
    QString m_comfyText;
};
