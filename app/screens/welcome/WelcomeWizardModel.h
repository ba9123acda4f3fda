#pragma once

#include "screens/ScreenServices.h"
#include "screens/welcome/OnboardingProviderKind.h"
#include "services/discovery/DiscoveredLmStudioServer.h"
#include "services/ondevice/models/LocalModelEntry.h"
#include "services/ondevice/models/OnboardingModelPicks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class ProviderConnectModel;
class LocalModelDownloadService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("screens/welcome/ProviderConnectModel.h")

// The first-run wizard: the set-up page (download an on-device model or connect
// a model server), the look-and-feel page, the language switch, the network scan
// when it opens and what it settles on when it finishes. Every choice is saved
// through the settings owner at once.
class WelcomeWizardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The app root's services (the on-device model store, the machine's capability, the
    // server scan, the links).
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY changed)
    Q_PROPERTY(ProviderConnectModel *connectSheet READ connectSheet CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString languageCode READ effectiveLanguageCode NOTIFY changed)
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languageRows NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool onDeviceExpanded READ onDeviceExpanded NOTIFY changed)
    Q_PROPERTY(bool connectExpanded READ connectExpanded NOTIFY changed)
    Q_PROPERTY(QString connectStatus READ connectStatus NOTIFY changed)
    Q_PROPERTY(QVariantMap onDeviceStatus READ onDeviceStatus NOTIFY changed)
    Q_PROPERTY(bool picksKnown READ picksKnown NOTIFY changed)
    Q_PROPERTY(bool deviceProbed READ deviceProbed NOTIFY changed)
    Q_PROPERTY(QVariantList pickCards READ pickCards NOTIFY changed)
    Q_PROPERTY(QVariantMap followCard READ followCard NOTIFY changed)
    Q_PROPERTY(QVariantList providerCards READ providerCards NOTIFY changed)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(double chatFontSize READ chatFontSize NOTIFY changed)
    Q_PROPERTY(double chatIconSize READ chatIconSize NOTIFY changed)
    Q_PROPERTY(bool fullWidth READ fullWidth NOTIFY changed)
    Q_PROPERTY(bool finishing READ finishing NOTIFY changed)
public:
    struct Language {
        QString code;
        QString name;
    };
    static const QList<Language> &wizardLanguages();
    static constexpr double kDefaultLookSize = 14;
    static constexpr int kSpeedHoldMs = 2000;

    explicit WelcomeWizardModel(QObject *parent = nullptr);
    ~WelcomeWizardModel() override;

    SettingsProvider *settingsProvider() const;
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);
    void setSettingsProvider(SettingsProvider *settings);
    ProviderConnectModel *connectSheet() const { return m_sheet; }

    // The opening steps: the theme follows the system, the device probe, the scan.
    Q_INVOKABLE void open();
    QCoro::Task<void> startNetworkScan();

    // ---- Navigation ----
    int page() const { return m_page; }
    QString pageTitle() const;
    Q_INVOKABLE void next();
    // True: the wizard closes without completing (back on the first page).
    Q_INVOKABLE bool back();
    Q_INVOKABLE void skip();
    // Finishes once: a second call while the first runs, or after it, does nothing.
    QCoro::Task<void> finish();
    bool finishing() const { return m_finishing; }
    bool finished() const { return m_finished; }

    // ---- Language ----
    QString effectiveLanguageCode() const;
    QString languageName() const;
    static QString wizardLanguageName(const QString &code);
    QVariantList languageRows() const;
    Q_INVOKABLE void chooseLanguage(const QString &code);

    // ---- Set-up page ----
    bool scanning() const { return m_scanning; }
    QList<DiscoveredLmStudioServer> discovered() const { return m_discovered; }
    bool onDeviceExpanded() const { return m_onDeviceExpanded; }
    bool connectExpanded() const { return m_connectExpanded; }
    Q_INVOKABLE void toggleOnDevice();
    Q_INVOKABLE void toggleConnect();
    QString connectStatus() const;
    QVariantMap onDeviceStatus() const;
    QVariantList providerCards() const;
    QSet<OnboardingProviderKind> connectedKinds() const { return m_connected; }
    std::optional<int> modelCount(OnboardingProviderKind kind) const;
    // Opens the connect sheet for a server kind (its name: "lmStudio", ...).
    Q_INVOKABLE void openProvider(const QString &kindName);
    Q_INVOKABLE void closeSheet();
    bool sheetOpen() const { return m_sheetOpen; }

    // ---- On-device picks ----
    bool picksKnown() const { return m_picks.has_value(); }
    // The device probe has ended (with or without picks).
    bool deviceProbed() const { return m_deviceProbed; }
    QList<OnboardingModelPicks::Labeled> visiblePicks() const;
    QVariantList pickCards() const;
    QVariantMap followCard() const;
    Q_INVOKABLE void pickOnDevice(const QString &modelId);
    Q_INVOKABLE void stopDownload(const QString &modelId);
    Q_INVOKABLE void retryFollowed();
    QCoro::Task<void> downloadPick(LocalModelSpec info);
    std::optional<QString> pickedModelId() const { return m_pickedModelId; }
    static std::optional<QString> compactSpeed(qint64 bytesPerSecond);
    static QString sizeLabel(qint64 sizeMb);
    // A model's display name without " (MLX)" and " Instruct".
    static QString shortModelName(QString displayName);

    // ---- Look and feel ----
    QString themeMode() const;
    double chatFontSize() const;
    double chatIconSize() const;
    bool fullWidth() const;
    Q_INVOKABLE void setThemeMode(const QString &mode);
    Q_INVOKABLE void setChatFontSize(double value);
    Q_INVOKABLE void setChatIconSize(double value);
    Q_INVOKABLE void pickChatStyle(bool fullWidth);
    Q_INVOKABLE void resetLookAndFeel();

    // Tests and the screen set the clock that the speed display holds against.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();
    // The wizard is done: `completed` after finishing, false when it was left.
    void closed(bool completed);

private:
    QCoro::Task<void> bootstrapDevice();
    QCoro::Task<void> completeWizard();
    QCoro::Task<bool> settleOnAppleIntelligence();
    QCoro::Task<void> refreshModelCount(OnboardingProviderKind kind);
    void onSheetFinished(bool connected);
    QVariantMap pickCard(const QString &label, const LocalModelSpec &info, bool highlighted, bool follow) const;
    std::optional<QString> stableSpeed(const QString &modelId, qint64 speed) const;
    bool collapseOnDevice(const QList<OnboardingModelPicks::Labeled> &shown) const;
    std::optional<LocalModelEntry> followedEntry() const;
    LocalModelDownloadService *store() const;
    // The store's entries (none without a store).
    QList<LocalModelEntry> storedEntries() const;
    std::optional<LocalModelEntry> storedEntry(const QString &id) const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_storeConnection;
    ProviderConnectModel *m_sheet = nullptr;
    std::optional<OnboardingProviderKind> m_sheetKind;
    bool m_sheetOpen = false;
    int m_page = 0;
    std::optional<OnboardingModelPicks> m_picks;
    std::optional<QString> m_pickedModelId;
    bool m_scanning = false;
    QList<DiscoveredLmStudioServer> m_discovered;
    QSet<OnboardingProviderKind> m_connected;
    QHash<OnboardingProviderKind, int> m_modelCounts;
    bool m_appleIntelligenceAvailable = false;
    bool m_deviceProbed = false;
    bool m_onDeviceExpanded = false;
    bool m_connectExpanded = false;
    std::optional<bool> m_fullWidthChoice;
    bool m_finishing = false;
    bool m_finished = false;
    std::function<QDateTime()> m_clock;
    // The last non-zero speed of each model and when it was seen.
    mutable QHash<QString, QPair<qint64, QDateTime>> m_lastSpeed;
};
