/*
 * Combines one answer about the system model's status with the active provider setting to decide
 * whether the card shows, what it says and whether it can be used. start() runs fetchStatus(),
 * which stores the answer in m_status, and the getters derive everything else from that and
 * m_settings on each read. use() runs _use(), which switches the provider and holds m_busy
 * meanwhile. State changes are announced through the single changed signal, so bindings reread
 * together.
 */
#include "screens/models/AppleIntelligenceCardModel.h"

#include "l10n/AppLocalizations.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"

#include <exception>

using namespace Qt::StringLiterals;

AppleIntelligenceCardModel::AppleIntelligenceCardModel(QObject *parent) : QObject(parent) {}

AppleIntelligenceCardModel::~AppleIntelligenceCardModel() = default;

void AppleIntelligenceCardModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this, a replaced provider that still lives would go on triggering changed here.
    if (m_settingsConnection) disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection =
            connect(provider, &SettingsProvider::changed, this, &AppleIntelligenceCardModel::changed);
    Q_EMIT changed();
}

SettingsProvider *AppleIntelligenceCardModel::settingsProvider() const
{
    return m_settings;
}

QCoro::Task<AppleIntelligenceStatus> AppleIntelligenceCardModel::status()
{
    const AppleIntelligenceStatus answer = co_await AppleIntelligenceEndpoint::status();
    co_return answer;
}

void AppleIntelligenceCardModel::start()
{
    if (m_started) return;
    // Set before the answer arrives, so a second start() during the wait does not ask again.
    m_started = true;
    fetchStatus();
}

QCoro::Task<void> AppleIntelligenceCardModel::fetchStatus()
{
    QPointer<AppleIntelligenceCardModel> self(this);
    const AppleIntelligenceStatus answer = co_await status();
    // The card can be destroyed during the wait; the members may be touched only after this check.
    if (!self) co_return;
    m_status = int(answer);
    Q_EMIT changed();
}

std::optional<AppleIntelligenceStatus> AppleIntelligenceCardModel::knownStatus() const
{
    if (m_status < 0) return std::nullopt;
    return AppleIntelligenceStatus(m_status);
}

bool AppleIntelligenceCardModel::isShown() const
{
    // An empty optional equals no enumerator, so the card stays hidden until the status is known.
    const std::optional<AppleIntelligenceStatus> s = knownStatus();
    return s == AppleIntelligenceStatus::available || s == AppleIntelligenceStatus::appleIntelligenceNotEnabled ||
           s == AppleIntelligenceStatus::modelNotReady;
}

QString AppleIntelligenceCardModel::subtitle() const
{
    AppLocalizations &l10n = AppLocalizations::instance();
    switch (knownStatus().value_or(AppleIntelligenceStatus::unavailable)) {
    case AppleIntelligenceStatus::available:
        return l10n.text(u"appleIntelligenceSubtitle"_s);
    case AppleIntelligenceStatus::appleIntelligenceNotEnabled:
        return l10n.text(u"appleIntelligenceTurnOn"_s);
    case AppleIntelligenceStatus::modelNotReady:
        return l10n.text(u"appleIntelligenceGettingReady"_s);
    default:
        return {};
    }
}

bool AppleIntelligenceCardModel::isInUse() const
{
    return m_settings &&
           ProviderKinds::fromName(m_settings->settings().activeProviderKind) == ProviderKind::appleIntelligence;
}

bool AppleIntelligenceCardModel::showUseButton() const
{
    return !isInUse() && knownStatus() == AppleIntelligenceStatus::available;
}

void AppleIntelligenceCardModel::use()
{
    if (!isTappable()) return;
    // The card is passed as a parameter because parameters are copied into the coroutine frame,
    // while captures would die with this temporary lambda at the first suspension.
    [](QPointer<AppleIntelligenceCardModel> self) -> QCoro::Task<void> {
        try {
            co_await self->_use();
        } catch (const std::exception &) {
            // Already reported by the busy state's end; nothing claims success.
        }
    }(this);
}

QCoro::Task<void> AppleIntelligenceCardModel::_use()
{
    QPointer<AppleIntelligenceCardModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings) co_return;
    m_busy = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await settings->cloudProfiles().activateAppleIntelligence();
    } catch (...) {
        // Kept rather than thrown on, so that busy is cleared first; the rethrow below then also
        // skips the success notice.
        failure = std::current_exception();
    }
    if (self) {
        m_busy = false;
        Q_EMIT changed();
    }
    if (failure) std::rethrow_exception(failure);
    if (self) Q_EMIT notice(AppLocalizations::instance().text(u"appleIntelligenceNowUsing"_s), true);
}
