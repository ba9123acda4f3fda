#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class HomeSyncService;
class QrCodeScanner;
class SettingsProvider;
struct RemoteConnectionInfo;

// The remote access screen: pairing by pasted link (or a scanned code), the
// status card with the path in use, the connection test with its latency, the
// host's reachability, home sync and unpairing. Messages for the snack bar go
// out through `message`; the update offers through `upgradeOffered`, answered
// with `answerUpgrade`.
class RemoteAccessScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool paired READ paired NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool pairedHome READ pairedHome NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(bool showPathLine READ showPathLine NOTIFY changed)
    Q_PROPERTY(QString pathText READ pathText NOTIFY changed)
    Q_PROPERTY(bool pathDirect READ pathDirect NOTIFY changed)
    Q_PROPERTY(QString scanLabel READ scanLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString testLabel READ testLabel NOTIFY changed)
    Q_PROPERTY(bool latencyKnown READ latencyKnown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString hostTitle READ hostTitle NOTIFY changed)
    Q_PROPERTY(QString hostSubtitle READ hostSubtitle NOTIFY changed)
    Q_PROPERTY(bool hostOnline READ hostOnline NOTIFY changed)
    // [{kind, label, state (a Reachability), stateText}] per shared back-end.
    Q_PROPERTY(QVariantList reachabilityRows READ reachabilityRows NOTIFY changed)
    Q_PROPERTY(bool homeSyncEnabled READ homeSyncEnabled NOTIFY changed)
    Q_PROPERTY(bool homeSyncPersonasEnabled READ homeSyncPersonasEnabled NOTIFY changed)
    Q_PROPERTY(QString homeSyncSubtitle READ homeSyncSubtitle NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(QString switchSubtitle READ switchSubtitle NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString scannerError READ scannerError NOTIFY changed)
    Q_PROPERTY(QObject *scanner READ scanner CONSTANT)
public:
    // Whether a shared back-end answers on this computer; Unknown while the host is offline.
    enum class Reachability { Unknown, Reachable, NotRunning };
    Q_ENUM(Reachability)

    explicit RemoteAccessScreenModel(QObject *parent = nullptr);
    ~RemoteAccessScreenModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    bool paired() const;
    bool active() const;
    bool pairedHome() const;
    QString statusTitle() const;
    QString statusText() const;
    QString statusIcon() const;
    bool showPathLine() const;
    QString pathText() const;
    bool pathDirect() const;
    QString scanLabel() const;
    bool busy() const { return m_busy; }
    bool refreshing() const { return m_refreshing; }
    QString testLabel() const;
    bool latencyKnown() const { return m_latencyMs.has_value(); }
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString hostTitle() const;
    QString hostSubtitle() const;
    bool hostOnline() const;
    QVariantList reachabilityRows() const;
    bool homeSyncEnabled() const;
    bool homeSyncPersonasEnabled() const;
    // The sync service's last failure while it has one, else the row's plain subtitle.
    QString homeSyncSubtitle() const;
    bool syncing() const { return m_syncing; }
    QString switchSubtitle() const;
    bool scanning() const { return m_scanning; }
    // Shown in the scanner when the camera cannot start; empty otherwise.
    QString scannerError() const { return m_scannerError; }
    QObject *scanner() const;
    QrCodeScanner &qrScanner() const { return *m_scanner; }
    // Tests give their own sync service; the app's is the process-wide one.
    void setHomeSyncService(HomeSyncService *service);

    // Pairing from pasted text; false (with the snack-bar message) when it is no link.
    Q_INVOKABLE bool connectWithUrl(const QString &text);
    // A scanned code: ignored while one is handled or when it reads as nothing.
    Q_INVOKABLE bool handleScannedCode(const QString &text);
    Q_INVOKABLE void startScan();
    // The scanner's close button.
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void refreshReachability();
    Q_INVOKABLE void unpair();
    Q_INVOKABLE void setHomeSyncEnabled(bool value);
    Q_INVOKABLE void setHomeSyncPersonasEnabled(bool value);
    // The persona row was tapped: the picker opens.
    Q_INVOKABLE void openPersonaPicker();
    Q_INVOKABLE void answerUpgrade(bool proceed);
    Q_INVOKABLE void refreshOnShow();

    // "just now", "5m ago", "3h ago", "2d ago"; the catalogue's "unknown" for junk.
    static QString formatLastConnected(const QString &iso, const QDateTime &now);

    // The pairing flow; awaitable by tests.
    QCoro::Task<void> pair(RemoteConnectionInfo info);
    QCoro::Task<void> runTest();
    QCoro::Task<void> runStartScan();
    QCoro::Task<void> runRefresh();
    // Stores the switch; switched on, one sync pass and its outcome as a toast.
    QCoro::Task<void> switchHomeSync(bool value);
    QCoro::Task<void> switchHomeSyncPersonas(bool value);

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void message(const QString &text);
    // The update dialog: the second button (when given) continues.
    void upgradeOffered(const QString &title, const QString &text, const QString &primaryLabel,
                        const QString &secondaryLabel);
    void upgradeAnswered(bool proceed);
    void pairingFinished(bool ok);
    // The outcome of a sync pass: the text and "sync" or "error".
    void toast(const QString &text, const QString &icon);
    // The screen shows the persona picker over itself.
    void personaPickerRequested();
    // Paired with a host that shares its own runtime: home sync is offered
    // (the question itself decides whether this device is to be asked).
    void homeSyncOfferDue();

private:
    HomeSyncService &syncService() const;
    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QMetaObject::Connection m_syncConnection;
    QPointer<HomeSyncService> m_sync;
    bool m_syncing = false;
    bool m_busy = false;
    bool m_refreshing = false;
    bool m_scanInHand = false;
    bool m_scanning = false;
    QString m_scannerError;
    std::unique_ptr<QrCodeScanner> m_scanner;
    // The camera's detections while scanning.
    void _onCodeDetected(const QString &text);
    void _showScannerError(const QString &code);
    std::optional<qint64> m_latencyMs;
    std::optional<QString> m_errorText;
};
