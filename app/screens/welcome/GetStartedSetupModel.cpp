/*
 * One on-device model is recommended for this machine, and its card is kept in step with the
 * download store. begin() starts bootstrap(), which finds the memory size and the pick; card()
 * then combines that pick with the store's entry each time it is read. Pressing the card activates
 * a ready model or starts a download that no longer depends on this object. The connect sheet and
 * the settings are the other ways out, and they reach the owner as closeRequested and
 * settingsRequested.
 */
#include "screens/welcome/GetStartedSetupModel.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/OnDeviceActivation.h"
#include "screens/welcome/ProviderConnectModel.h"
#include "screens/welcome/WelcomeText.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <algorithm>
#include <cmath>

GetStartedSetupModel::GetStartedSetupModel(QObject *parent) : QObject(parent), m_sheet(new ProviderConnectModel(this))
{
    // The store's signal is passed on as this object's own, which makes QML read card() again as a
    // download advances.
    connect(&LocalModelDownloadService::instance(), &LocalModelDownloadService::changed, this,
            &GetStartedSetupModel::changed);
    connect(m_sheet, &ProviderConnectModel::finished, this, &GetStartedSetupModel::onSheetFinished);
}

SettingsProvider *GetStartedSetupModel::settingsProvider() const
{
    return m_settings;
}

GetStartedSetupModel::~GetStartedSetupModel() = default;

void GetStartedSetupModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    m_sheet->setSettingsProvider(settings);
    Q_EMIT changed();
}

QString GetStartedSetupModel::sizeLabel(qint64 sizeMb)
{
    return WelcomeWizardModel::sizeLabel(sizeMb);
}

QString GetStartedSetupModel::detailsLine(const LocalModelSpec &modelInfo)
{
    // One decimal below 10 and none from there on: 0.6 gives "0.6B", 7 gives "7.0B" and 14 gives
    // "14B".
    const QString params =
        QString::number(modelInfo.paramsB, 'f', modelInfo.paramsB < 10 ? 1 : 0) + QStringLiteral("B");
    const QString engine = modelInfo.engine == LocalEngine::mlx ? QStringLiteral("MLX") : modelInfo.quantization;
    return params + QStringLiteral(" · ") + engine + QStringLiteral(" · ") + sizeLabel(modelInfo.sizeMb);
}

QString GetStartedSetupModel::ramLabel(qint64 bytes)
{
    // Divides by 1024 three times, so 17179869184 bytes give exactly 16. Rounding lets a machine
    // that reports 15.6 show "16 GB RAM".
    const double gb = double(bytes) / (1024.0 * 1024.0 * 1024.0);
    return QString::number(qint64(std::llround(gb))) + QStringLiteral(" GB RAM");
}

QString GetStartedSetupModel::devicePill() const
{
    if (!m_ramBytes) return {};
    return WelcomeText::format(QStringLiteral("getStartedDevicePill"),
                               {{QStringLiteral("ram"), ramLabel(*m_ramBytes)}});
}

QVariantMap GetStartedSetupModel::card() const
{
    if (!m_recommendation) return {};
    const LocalModelSpec &modelInfo = *m_recommendation;
    const std::optional<LocalModelEntry> entry = LocalModelDownloadService::instance().entryById(modelInfo.id);
    const bool downloading = entry && entry->status == LocalModelStatus::downloading;
    const bool ready = entry && entry->status == LocalModelStatus::ready;
    // Clamped so that the bar and the percentage stay within 0 and 100; without an entry it is 0.
    const double progress = entry ? std::clamp(entry->progress, 0.0, 1.0) : 0.0;
    // A failed download offers its button again; the store's reason is said
    // beside it, so a press that ends at once does not look like nothing.
    QString failure;
    // A new press hides the old failure at once, before the store's entry has left the failed
    // state.
    if (entry && entry->status == LocalModelStatus::failed && !m_starting) {
        failure = WelcomeText::text(QStringLiteral("modelRowDownloadFailed"));
        const QString reason = entry->errorMessage.value_or(QString()).trimmed();
        if (!reason.isEmpty()) failure += QStringLiteral(": ") + reason;
    }
    QString button;
    // Ready comes first. While m_starting is set but the store does not report a download yet, the
    // button already shows the downloading text with the entry's last progress, or 0 without an
    // entry.
    if (ready)
        button = WelcomeText::text(QStringLiteral("getStartedReady"));
    else if (downloading || m_starting)
        button = WelcomeText::format(QStringLiteral("getStartedDownloading"),
                                     {{QStringLiteral("percent"), qint64(std::lround(progress * 100))}});
    else
        button = WelcomeText::format(QStringLiteral("getStartedDownload"),
                                     {{QStringLiteral("name"), modelInfo.displayName}});
    return {{QStringLiteral("name"), modelInfo.displayName},
            {QStringLiteral("details"), detailsLine(modelInfo)},
            {QStringLiteral("description"), modelInfo.description.value_or(QString())},
            {QStringLiteral("downloading"), downloading},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("buttonText"), button},
            {QStringLiteral("buttonEnabled"), ready || !(downloading || m_starting)},
            {QStringLiteral("failure"), failure}};
}

void GetStartedSetupModel::begin()
{
    if (m_began) return;
    // Set before bootstrap() first suspends, so a repeated call does not start a second one.
    m_began = true;
    bootstrap();
}

QCoro::Task<void> GetStartedSetupModel::bootstrap()
{
    QPointer<GetStartedSetupModel> self(this);
    co_await LocalModelDownloadService::instance().init();
    if (!self) co_return;
    const DeviceCapability capability = co_await DeviceCapabilityService::instance().get();
    if (!self) co_return;
    // A memory source that is set wins even when it returns none, which leaves the pill empty. It
    // affects the pill only: the picks below still come from the capability.
    m_ramBytes = m_memory ? m_memory() : std::optional<qint64>(qint64(capability.ramGb * 1024.0 * 1024.0 * 1024.0));
    // The best-fitting pick, else the balanced one, else the faster one.
    if (const std::optional<OnboardingModelPicks> picks = LocalModelCatalog::onboardingPicks(capability)) {
        for (const LocalModelSpec *modelInfo : {&picks->best, &picks->balanced, &picks->faster}) {
            // An empty id marks a pick that was not filled, so the next one is tried. If none is
            // filled, loading still ends, without a recommendation.
            if (modelInfo->id.isEmpty()) continue;
            m_recommendation = *modelInfo;
            break;
        }
    }
    m_loading = false;
    Q_EMIT changed();
}

void GetStartedSetupModel::pressCard()
{
    // A ready model is made active and the dialog closes; otherwise its download starts.
    downloadRecommended();
}

// m_starting is set before anything can suspend, so a second press returns early. The model is
// copied, which keeps this run on one model even if m_recommendation changes.
QCoro::Task<void> GetStartedSetupModel::downloadRecommended()
{
    if (!m_recommendation || m_starting) co_return;
    QPointer<GetStartedSetupModel> self(this);
    const LocalModelSpec modelInfo = *m_recommendation;
    m_starting = true;
    Q_EMIT changed();
    const std::optional<LocalModelEntry> entry = LocalModelDownloadService::instance().entryById(modelInfo.id);
    const bool alreadyReady = entry && entry->status == LocalModelStatus::ready;
    if (alreadyReady) {
        co_await OnDeviceActivation::activate(m_settings, modelInfo);
    } else {
        // Runs on after the dialog closes: the switch to the model waits for the
        // download's success, and a failed download leaves the back-end as it was.
        OnDeviceActivation::downloadThenActivate(m_settings, modelInfo);
    }
    if (!self) co_return;
    m_starting = false;
    Q_EMIT changed();
    // Tests the state at the time of the press, so a download that finishes later does not close
    // the dialog by itself.
    if (alreadyReady) Q_EMIT closeRequested();
}

void GetStartedSetupModel::connectLmStudio()
{
    // The sheet is prepared before it is reported open, so QML finds LM Studio already chosen.
    m_sheet->begin(OnboardingProviderKind::lmStudio, {});
    m_sheetOpen = true;
    Q_EMIT changed();
}

void GetStartedSetupModel::closeSheet()
{
    if (!m_sheetOpen) return;
    m_sheet->dismiss();
    m_sheetOpen = false;
    Q_EMIT changed();
}

void GetStartedSetupModel::onSheetFinished(bool connected)
{
    m_sheetOpen = false;
    Q_EMIT changed();
    // A sheet that ended without a connection leaves the dialog open for another choice.
    if (!connected) return;
    if (m_settings) m_settings->clearConnectionError();
    Q_EMIT closeRequested();
}

void GetStartedSetupModel::openSettings()
{
    Q_EMIT closeRequested();
    Q_EMIT settingsRequested();
}
