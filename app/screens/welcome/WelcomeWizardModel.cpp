/*
 * Drives the first-run wizard: it gathers what the device and the local network offer, exposes it
 * to QML as texts and cards, and saves the user's choices through the settings provider. Settings
 * and services are to be set before open(), which starts the device probe and the scan side by
 * side. Results land in members, and the single changed signal makes QML read the properties
 * again, so code that alters such a member must emit it. Finishing runs as a chain of coroutines
 * that ends with closed(true). Since the wizard can be destroyed during a co_await, the coroutines
 * check a QPointer to it before touching members again.
 */
#include "screens/welcome/WelcomeWizardModel.h"

#include "l10n/AppLocalizations.h"
#include "models/ProviderKind.h"
#include "models/ThemeModeName.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/welcome/ProviderConnectModel.h"
#include "screens/welcome/WelcomeText.h"
#include "services/deeplink/DeepLinkService.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/discovery/LmStudioDiscoveryService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{

// The green of "ready" and "connected" throughout the wizard.
const QString kWizardGreen = QStringLiteral("#00B894");

} // namespace

// The codes are bare lower-case language codes, because effectiveLanguageCode compares them with
// the lower-cased language part of a locale name.
const QList<WelcomeWizardModel::Language> &WelcomeWizardModel::wizardLanguages()
{
    static const QList<Language> languages = {
        {QStringLiteral("en"), QStringLiteral("English")}, {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")}, {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("ru"), QStringLiteral("Русский")}, {QStringLiteral("zh"), QStringLiteral("中文")},
    };
    return languages;
}

// The sheet is a child object, so it is deleted with the wizard. Language changes are passed on as
// changed, since titles, cards and status texts are built on reading and would otherwise stay in
// the former language.
WelcomeWizardModel::WelcomeWizardModel(QObject *parent)
    : QObject(parent), m_sheet(new ProviderConnectModel(this)), m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(m_sheet, &ProviderConnectModel::finished, this, &WelcomeWizardModel::onSheetFinished);
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, &WelcomeWizardModel::changed);
}

// Defined here and not in the header because turning a QPointer into a raw pointer needs the
// complete type, which the header only forward-declares.
SettingsProvider *WelcomeWizardModel::settingsProvider() const
{
    return m_settings;
}

WelcomeWizardModel::~WelcomeWizardModel() = default;

void WelcomeWizardModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // Drops the link to the former store before another is made; with no link yet, this does
    // nothing. Only this one connection is kept by handle, so other connections stay in place.
    disconnect(m_storeConnection);
    m_services = services;
    if (LocalModelDownloadService *models = store())
        m_storeConnection = connect(models, &LocalModelDownloadService::changed, this, &WelcomeWizardModel::changed);
    Q_EMIT changed();
}

// Null without services or without a store in them, so callers must check the result.
LocalModelDownloadService *WelcomeWizardModel::store() const
{
    return m_services ? m_services->localModels : nullptr;
}

QList<LocalModelEntry> WelcomeWizardModel::storedEntries() const
{
    const LocalModelDownloadService *models = store();
    return models ? models->entries() : QList<LocalModelEntry>();
}

std::optional<LocalModelEntry> WelcomeWizardModel::storedEntry(const QString &id) const
{
    const LocalModelDownloadService *models = store();
    return models ? models->entryById(id) : std::nullopt;
}

void WelcomeWizardModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    // Removes all connections from the old provider to this object, so its later changes no longer
    // refresh the wizard.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    // The sheet must work on the same provider as the wizard, as the model count is read from the
    // wizard's provider after the sheet has connected.
    m_sheet->setSettingsProvider(settings);
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &WelcomeWizardModel::changed);
    Q_EMIT changed();
}

// ---- Opening ----

void WelcomeWizardModel::open()
{
    // Replaces a saved theme choice each time the wizard opens.
    if (m_settings) m_settings->updateThemeMode(ThemeMode::system);
    // The lambda captures nothing on purpose: a parameter is copied into the coroutine's frame,
    // while a capture would vanish with the temporary lambda at the first suspension. The returned
    // task is dropped, and the work carries on without it.
    [](QPointer<WelcomeWizardModel> self) -> QCoro::Task<void> { co_await self->bootstrapDevice(); }(this);
    // The desktop asks no local-network permission, so the scan starts at once.
    [](QPointer<WelcomeWizardModel> self) -> QCoro::Task<void> { co_await self->startNetworkScan(); }(this);
}

QCoro::Task<void> WelcomeWizardModel::bootstrapDevice()
{
    QPointer<WelcomeWizardModel> self(this);
    QPointer<LocalModelDownloadService> models = store();
    DeviceCapabilityService *capabilities = m_services ? m_services->deviceCapability : nullptr;
    if (!models || !capabilities) co_return;
    // The store is initialised before the picks are published, because onDeviceStatus looks the
    // picks up among the store's entries.
    co_await models->init();
    if (!self) co_return;
    const DeviceCapability capability = co_await capabilities->get();
    if (!self) co_return;
    m_picks = LocalModelCatalog::onboardingPicks(capability);
    m_deviceProbed = true;
    // No system model on this platform: Apple Intelligence stays unavailable.
    m_appleIntelligenceAvailable = false;
    Q_EMIT changed();
}

QCoro::Task<void> WelcomeWizardModel::startNetworkScan()
{
    LmStudioDiscoveryService *discovery = m_services ? m_services->lmStudioDiscovery : nullptr;
    // Only one scan runs at a time; a second call returns without waiting for the first.
    if (m_scanning || !discovery) co_return;
    QPointer<WelcomeWizardModel> self(this);
    m_scanning = true;
    Q_EMIT changed();
    try {
        // The result goes into a local first, so that m_discovered is written only after the check
        // that the wizard still exists. If the scan throws, the servers of an earlier scan stay
        // listed.
        QList<DiscoveredLmStudioServer> found = co_await discovery->scanLocalNetwork();
        if (!self) co_return;
        m_discovered = std::move(found);
    } catch (...) {
        // A failed scan finds nothing; the user can still type an address.
    }
    if (!self) co_return;
    m_scanning = false;
    Q_EMIT changed();
}

// ---- Navigation ----

QString WelcomeWizardModel::pageTitle() const
{
    if (m_page == 0) return WelcomeText::text(QStringLiteral("welcomeWizardTitleYourSetup"));
    if (m_page == 1) return WelcomeText::text(QStringLiteral("welcomeWizardTitleLookAndFeel"));
    return WelcomeText::text(QStringLiteral("welcomeWizardTitleSetup"));
}

void WelcomeWizardModel::next()
{
    // The first page only moves on; from the second page the same call starts finishing. The page
    // therefore stays at 0 or 1.
    if (m_page == 0) {
        m_page = 1;
        Q_EMIT changed();
        return;
    }
    [](QPointer<WelcomeWizardModel> self) -> QCoro::Task<void> { co_await self->finish(); }(this);
}

bool WelcomeWizardModel::back()
{
    // Leaving is blocked while finishing runs and after it, so closed(false) cannot follow a
    // completed wizard. The false result tells the caller that this call did not close it.
    if (m_finishing || m_finished) return false;
    if (m_page > 0) {
        --m_page;
        Q_EMIT changed();
        return false;
    }
    Q_EMIT closed(false);
    return true;
}

// Skipping equals going on: on the second page it finishes the wizard and marks onboarding as
// complete, it does not abandon it.
void WelcomeWizardModel::skip()
{
    next();
}

QCoro::Task<void> WelcomeWizardModel::finish()
{
    // A double click on "Finish" runs the finishing steps once.
    if (m_finishing || m_finished || !m_settings) co_return;
    QPointer<WelcomeWizardModel> self(this);
    // Set before the first co_await, so a second call that arrives while this one is suspended is
    // turned away above.
    m_finishing = true;
    Q_EMIT changed();
    // Fills in a level only when none is saved; an existing choice is kept.
    if (!m_settings->settings().aiExperienceLevel) m_settings->updateAiExperienceLevel(QStringLiteral("beginner"));
    co_await completeWizard();
    if (!self) co_return;
    m_finishing = false;
    Q_EMIT changed();
}

QCoro::Task<void> WelcomeWizardModel::completeWizard()
{
    QPointer<WelcomeWizardModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    const bool settled = co_await settleOnAppleIntelligence();
    // Both objects are checked because either may go during the wait. If the settings are gone,
    // m_finished stays false and no closed signal is sent.
    if (!self || !settings) co_return;
    if (!settled) {
        // Runs only when Apple Intelligence was not settled on, as it could otherwise change the
        // provider just chosen.
        co_await settings->cloudProfiles().preferReadyDesktopServer();
        if (!self || !settings) co_return;
    }
    settings->completeOnboarding();
    // The flag reaches the disk before the wizard goes, so it never shows twice.
    co_await settings->flushPendingSave();
    if (!self) co_return;
    m_finished = true;
    Q_EMIT closed(true);
    // Links are dispatched here only when the wizard settled on Apple Intelligence, and after
    // closed(true) has been emitted.
    if (settled && m_services && m_services->deepLinks) m_services->deepLinks->dispatch();
}

// Needs m_settings to be set, which finish() checks before it gets here. The result is true when
// Apple Intelligence is the active provider, whether it was so already or is activated here.
QCoro::Task<bool> WelcomeWizardModel::settleOnAppleIntelligence()
{
    const AppSettings &s = m_settings->settings();
    if (ProviderKinds::fromName(s.activeProviderKind) == ProviderKind::appleIntelligence) co_return true;
    if (!m_appleIntelligenceAvailable) co_return false;
    const LocalModelDownloadService *downloads = store();
    const bool onDeviceBusy = downloads && (!downloads->readyEntries().isEmpty() || downloads->anyDownloading());
    // An active on-device provider does not count as configured by itself; what matters for it is
    // whether a model is ready or downloading, which onDeviceBusy covers.
    const bool configured = ProviderKinds::isOnDevice(ProviderKinds::fromName(s.activeProviderKind))
                                ? false
                                : m_settings->isProviderConfigured();
    // Any sign of the user's own choice wins: a picked model, a ready or running download, a
    // connected server or a configured provider.
    if (m_pickedModelId || onDeviceBusy || !m_connected.isEmpty() || configured) co_return false;
    co_await m_settings->cloudProfiles().activateAppleIntelligence();
    co_return true;
}

// ---- Language ----

QString WelcomeWizardModel::effectiveLanguageCode() const
{
    // A saved locale is returned as it stands, even if the wizard does not list it. languageName
    // then shows "English" and no row is marked as current.
    if (m_settings && !m_settings->settings().locale.value_or(QString()).isEmpty())
        return *m_settings->settings().locale;
    // Keeps the part before the underscore: "de_AT" gives "de", which is listed, while "pt_BR"
    // gives "pt", which is not and ends as "en".
    const QString code = QLocale(AppLocalizations::instance().localeName()).name().section(QLatin1Char('_'), 0, 0);
    const QString lower = code.toLower();
    for (const Language &language : wizardLanguages())
        if (language.code == lower) return lower;
    return QStringLiteral("en");
}

QString WelcomeWizardModel::wizardLanguageName(const QString &code)
{
    for (const Language &language : wizardLanguages())
        if (language.code == code) return language.name;
    return QStringLiteral("English");
}

QString WelcomeWizardModel::languageName() const
{
    return wizardLanguageName(effectiveLanguageCode());
}

QVariantList WelcomeWizardModel::languageRows() const
{
    const QString current = effectiveLanguageCode();
    QVariantList rows;
    for (const Language &language : wizardLanguages())
        rows.append(QVariantMap{{QStringLiteral("code"), language.code},
                                {QStringLiteral("name"), language.name},
                                {QStringLiteral("current"), language.code == current}});
    return rows;
}

void WelcomeWizardModel::chooseLanguage(const QString &code)
{
    // Compares with the effective language, not the saved one: choosing "en" while English is
    // merely the fallback saves nothing.
    if (!m_settings || code.isEmpty() || code == effectiveLanguageCode()) return;
    QPointer<SettingsProvider> settings = m_settings;
    // The coroutine holds the settings provider and not the wizard, so the save can go on after
    // the wizard is gone.
    [](QPointer<SettingsProvider> settings, QString code) -> QCoro::Task<void> {
        if (!settings) co_return;
        AppSettings next = settings->settings().copyWith({.locale = code});
        co_await settings->updateSettings(std::move(next));
    }(settings, code);
}

// ---- Set-up page ----

void WelcomeWizardModel::toggleOnDevice()
{
    m_onDeviceExpanded = !m_onDeviceExpanded;
    Q_EMIT changed();
}

void WelcomeWizardModel::toggleConnect()
{
    m_connectExpanded = !m_connectExpanded;
    Q_EMIT changed();
}

QString WelcomeWizardModel::connectStatus() const
{
    // A connected server outranks discovered ones; the empty string means there is nothing to
    // report.
    if (!m_connected.isEmpty()) return WelcomeText::text(QStringLiteral("welcomeWizardConnected"));
    if (!m_discovered.isEmpty())
        return WelcomeText::plural(QStringLiteral("onboardingServersFound"), m_discovered.size());
    return QString();
}

QVariantMap WelcomeWizardModel::onDeviceStatus() const
{
    if (!m_picks) return {};
    QVariantMap status;
    for (const OnboardingModelPicks::Labeled &pick : m_picks->labeled()) {
        const std::optional<LocalModelEntry> entry = storedEntry(pick.info.id);
        if (!entry) continue;
        // A ready model ends the search at once, even if an earlier pick is downloading. Among
        // several downloads the last one in the list is shown.
        if (entry->status == LocalModelStatus::ready)
            return {
                {QStringLiteral("text"), WelcomeText::format(QStringLiteral("onboardingModelReady"),
                                                             {{QStringLiteral("modelName"), pick.info.displayName}})},
                {QStringLiteral("color"), kWizardGreen}};
        // Progress is a fraction, so 0.426 becomes 43 percent. The empty colour marks a state that
        // is not the green of "ready".
        if (entry->status == LocalModelStatus::downloading)
            status = {{QStringLiteral("text"),
                       WelcomeText::format(QStringLiteral("onboardingModelDownloading"),
                                           {{QStringLiteral("modelName"), pick.info.displayName},
                                            {QStringLiteral("percent"), qRound(entry->progress * 100)}})},
                      {QStringLiteral("color"), QString()}};
    }
    return status;
}

// No value means the models were not counted yet, which differs from a count of 0.
std::optional<int> WelcomeWizardModel::modelCount(OnboardingProviderKind kind) const
{
    const auto it = m_modelCounts.constFind(kind);
    if (it == m_modelCounts.constEnd()) return std::nullopt;
    return *it;
}

QVariantList WelcomeWizardModel::providerCards() const
{
    QVariantList cards;
    for (OnboardingProviderKind kind : OnboardingProviderKinds::all()) {
        const OnboardingProviderInfo &info = OnboardingProviderKinds::info(kind);
        const bool connected = m_connected.contains(kind);
        bool hits = false;
        bool needsKey = false;
        // A kind without a scanKind cannot be found by the scan, so its card shows neither "found"
        // nor "scanning". One matching server that needs a key is enough to set needsKey.
        if (info.scanKind)
            for (const DiscoveredLmStudioServer &server : m_discovered)
                if (server.kind == *info.scanKind) {
                    hits = true;
                    needsKey = needsKey || server.needsKey;
                }
        QVariantMap card{{QStringLiteral("kind"), OnboardingProviderKinds::name(kind)},
                         {QStringLiteral("title"), info.name},
                         {QStringLiteral("icon"), info.icon},
                         {QStringLiteral("connected"), connected},
                         {QStringLiteral("scanning"), m_scanning && info.scanKind.has_value()}};
        if (connected)
            card.insert(QStringLiteral("subtitle"), WelcomeText::text(QStringLiteral("welcomeWizardConnected")));
        else if (hits)
            card.insert(QStringLiteral("subtitle"), WelcomeText::text(QStringLiteral("welcomeWizardServerFound")));
        else
            card.insert(QStringLiteral("subtitle"), WelcomeText::text(info.cardSubtitleKey));
        // The key badge is dropped once connected, even though the discovered server still reports
        // that it needs a key.
        card.insert(QStringLiteral("badge"), !connected && hits && needsKey
                                                 ? WelcomeText::text(QStringLiteral("welcomeWizardRequiresApiKey"))
                                                 : QString());
        // Connected cards have no count until refreshModelCount has stored one, so the text stays
        // empty until then.
        const std::optional<int> count = connected ? modelCount(kind) : std::nullopt;
        card.insert(QStringLiteral("modelsFound"),
                    count ? WelcomeText::plural(QStringLiteral("welcomeWizardModelsFound"), *count) : QString());
        cards.append(card);
    }
    return cards;
}

void WelcomeWizardModel::openProvider(const QString &kindName)
{
    const std::optional<OnboardingProviderKind> kind = OnboardingProviderKinds::fromName(kindName);
    if (!kind) return;
    // Remembered because the sheet's finished signal carries only a bool; onSheetFinished reads
    // the kind from here. An unknown name has already returned above and leaves the state alone.
    m_sheetKind = kind;
    // The sheet is filled before m_sheetOpen is set, so QML does not show it with the previous
    // kind's data.
    m_sheet->begin(*kind, m_discovered);
    m_sheetOpen = true;
    Q_EMIT changed();
}

void WelcomeWizardModel::closeSheet()
{
    if (!m_sheetOpen) return;
    m_sheet->dismiss();
    m_sheetOpen = false;
    Q_EMIT changed();
}

void WelcomeWizardModel::onSheetFinished(bool connected)
{
    m_sheetOpen = false;
    if (connected && m_sheetKind) {
        const OnboardingProviderKind kind = *m_sheetKind;
        // A set, so connecting the same kind again adds no duplicate. The card shows "connected"
        // straight away, and the count follows when the coroutine is done.
        m_connected.insert(kind);
        [](QPointer<WelcomeWizardModel> self, OnboardingProviderKind kind) -> QCoro::Task<void> {
            co_await self->refreshModelCount(kind);
        }(this, kind);
    }
    Q_EMIT changed();
}

QCoro::Task<void> WelcomeWizardModel::refreshModelCount(OnboardingProviderKind kind)
{
    if (!m_settings) co_return;
    QPointer<WelcomeWizardModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    try {
        co_await settings->loadAvailableModels(true);
    } catch (...) {
        // A failed load keeps the earlier count, if there is one; the kind stays connected.
        co_return;
    }
    if (!self || !settings) co_return;
    m_modelCounts.insert(kind, int(settings->availableModels().size()));
    Q_EMIT changed();
}

// ---- Look and feel ----

QString WelcomeWizardModel::themeMode() const
{
    return m_settings ? themeModeName(m_settings->settings().themeMode) : QStringLiteral("system");
}

double WelcomeWizardModel::chatFontSize() const
{
    return m_settings ? m_settings->settings().chatFontSize : kDefaultLookSize;
}

double WelcomeWizardModel::chatIconSize() const
{
    return m_settings ? m_settings->settings().chatIconSize : kDefaultLookSize;
}

bool WelcomeWizardModel::fullWidth() const
{
    // The choice made in this wizard outranks the saved setting, so the selection shows even
    // without a settings provider.
    if (m_fullWidthChoice) return *m_fullWidthChoice;
    return m_settings && m_settings->settings().fullWidthAssistant;
}

void WelcomeWizardModel::setThemeMode(const QString &mode)
{
    if (!m_settings) return;
    // Any name other than "light" or "dark" selects the system theme.
    if (mode == QLatin1String("light"))
        m_settings->updateThemeMode(ThemeMode::light);
    else if (mode == QLatin1String("dark"))
        m_settings->updateThemeMode(ThemeMode::dark);
    else
        m_settings->updateThemeMode(ThemeMode::system);
}

void WelcomeWizardModel::setChatFontSize(double value)
{
    // Sizes are stored as whole numbers: 14.4 becomes 14, and 14.5 becomes 15 because halves round
    // away from zero.
    if (m_settings) m_settings->updateChatFontSize(std::round(value));
}

void WelcomeWizardModel::setChatIconSize(double value)
{
    if (m_settings) m_settings->updateChatIconSize(std::round(value));
}

void WelcomeWizardModel::pickChatStyle(bool full)
{
    // Stored and announced before the settings check, so the page reacts at once. Marking the
    // nudge as shown records that the user has already dealt with this option.
    m_fullWidthChoice = full;
    Q_EMIT changed();
    if (!m_settings) return;
    m_settings->updateFullWidthAssistant(full);
    m_settings->markFullWidthAssistantNudgeShown();
}

// Resets the two sizes only; theme and chat width keep their values.
void WelcomeWizardModel::resetLookAndFeel()
{
    if (!m_settings) return;
    m_settings->updateChatFontSize(kDefaultLookSize);
    m_settings->updateChatIconSize(kDefaultLookSize);
}
