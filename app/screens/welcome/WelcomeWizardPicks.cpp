// The on-device model picks of the wizard's set-up page: which are shown, what
// each card says, choosing one and stopping its download.
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/OnDeviceActivation.h"
#include "screens/welcome/WelcomeText.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace
{

// Any label other than the two tested, the empty one included, gets the balanced text, so a card
// without a label must skip this call.
QString pickBlurbKey(const QString &label)
{
    if (label == QLatin1String("Faster")) return QStringLiteral("welcomeWizardModelFasterBlurb");
    if (label == QLatin1String("Best")) return QStringLiteral("welcomeWizardModelBestBlurb");
    return QStringLiteral("welcomeWizardModelBalancedBlurb");
}

} // namespace

// Thresholds are binary and anything below 1 byte gives no text: 1000 becomes "1000 B/s", 1536
// becomes "2 KB/s" (1.5 rounded up) and 2621440 becomes "2.5 MB/s".
std::optional<QString> WelcomeWizardModel::compactSpeed(qint64 bytesPerSecond)
{
    if (bytesPerSecond < 1) return std::nullopt;
    if (bytesPerSecond < 1024) return QString::number(bytesPerSecond) + QStringLiteral(" B/s");
    if (bytesPerSecond < 1048576) return QString::number(qRound(bytesPerSecond / 1024.0)) + QStringLiteral(" KB/s");
    // Rounds to tenths before formatting, with halves going up: 1310720 is 1.25, times 10 is 12.5,
    // rounded 13, shown as "1.3 MB/s".
    const double mib = std::round(bytesPerSecond / 1048576.0 * 10) / 10;
    return QString::number(mib, 'f', 1) + QStringLiteral(" MB/s");
}

// Works on its own copy of the name, so the caller's string stays whole. "Foo 4B Instruct (MLX)"
// becomes "Foo 4B"; matching is case-sensitive and includes the leading space, so no gap is left
// behind.
QString WelcomeWizardModel::shortModelName(QString displayName)
{
    return displayName.remove(QStringLiteral(" (MLX)")).remove(QStringLiteral(" Instruct"));
}

QString WelcomeWizardModel::sizeLabel(qint64 sizeMb)
{
    if (sizeMb < 1000) return QStringLiteral("~%1 MB").arg(sizeMb);
    return QStringLiteral("~") + QString::number(sizeMb / 1000.0, 'f', 1) + QStringLiteral(" GB");
}

// Bridges short gaps in the measured speed so the text does not flicker. A positive speed is
// remembered with its time and shown; without one the remembered speed is shown until kSpeedHoldMs
// have passed, then forgotten. The method is const yet updates m_lastSpeed, so building a card has
// this side effect.
std::optional<QString> WelcomeWizardModel::stableSpeed(const QString &modelId, qint64 speed) const
{
    const QDateTime now = m_clock();
    if (speed > 0) {
        m_lastSpeed.insert(modelId, {speed, now});
        return compactSpeed(speed);
    }
    const auto it = m_lastSpeed.constFind(modelId);
    // Showing a held speed does not renew its time, so a stalled download loses its speed text
    // once the hold is over.
    if (it != m_lastSpeed.constEnd() && it->second.msecsTo(now) < kSpeedHoldMs) return compactSpeed(it->first);
    m_lastSpeed.remove(modelId);
    return std::nullopt;
}

// Narrows the picks by the first rule that matches: the user's choice, then models that are ready,
// then those downloading or failed, else all of them. With nothing chosen, one pick ready and
// another downloading, only the ready one is shown.
QList<OnboardingModelPicks::Labeled> WelcomeWizardModel::visiblePicks() const
{
    if (!m_picks) return {};
    const QList<OnboardingModelPicks::Labeled> all = m_picks->labeled();
    auto having = [&](auto keep) {
        QList<OnboardingModelPicks::Labeled> kept;
        for (const OnboardingModelPicks::Labeled &pick : all)
            if (keep(pick)) kept.append(pick);
        return kept;
    };
    // A pick without a stored entry counts as not downloaded, so it matches neither of the status
    // filters below.
    auto statusOf = [&](const OnboardingModelPicks::Labeled &pick) {
        const std::optional<LocalModelEntry> entry = storedEntry(pick.info.id);
        return entry ? entry->status : LocalModelStatus::notDownloaded;
    };
    if (m_pickedModelId) {
        const auto chosen = having([&](const auto &pick) { return pick.info.id == *m_pickedModelId; });
        // A chosen id that is no longer among the picks matches nothing and falls through to the
        // status rules, so the page does not end up empty because of it.
        if (!chosen.isEmpty()) return chosen;
    }
    const auto ready = having([&](const auto &pick) { return statusOf(pick) == LocalModelStatus::ready; });
    if (!ready.isEmpty()) return ready;
    const auto running = having([&](const auto &pick) {
        const LocalModelStatus status = statusOf(pick);
        return status == LocalModelStatus::downloading || status == LocalModelStatus::failed;
    });
    if (!running.isEmpty()) return running;
    return all;
}

// True when one card stands for the whole section: a single pick is shown and it was either chosen
// or has a stored status beyond not downloaded. A lone pick nobody has touched stays an ordinary
// offer.
bool WelcomeWizardModel::collapseOnDevice(const QList<OnboardingModelPicks::Labeled> &shown) const
{
    if (shown.size() != 1) return false;
    if (m_pickedModelId) return true;
    const std::optional<LocalModelEntry> entry = storedEntry(shown.first().info.id);
    return entry && entry->status != LocalModelStatus::notDownloaded;
}

// Builds the map for one card from the model's spec and its stored entry. `follow` is set for the
// card of followCard and changes only the note: it uses another downloading text and leaves out
// the stored error message.
QVariantMap WelcomeWizardModel::pickCard(const QString &label, const LocalModelSpec &info, bool highlighted,
                                         bool follow) const
{
    const std::optional<LocalModelEntry> entry = storedEntry(info.id);
    const LocalModelStatus status = entry ? entry->status : LocalModelStatus::notDownloaded;
    QVariantMap card{{QStringLiteral("id"), info.id},
                     {QStringLiteral("label"), label},
                     {QStringLiteral("blurb"), label.isEmpty() ? QString() : WelcomeText::text(pickBlurbKey(label))},
                     {QStringLiteral("name"), shortModelName(info.displayName)},
                     {QStringLiteral("highlighted"), highlighted},
                     {QStringLiteral("downloading"), status == LocalModelStatus::downloading},
                     {QStringLiteral("failed"), status == LocalModelStatus::failed},
                     {QStringLiteral("ready"), status == LocalModelStatus::ready}};
    // Clamped because the percentage is made from it: 0.456 shows as 46%, and a stored 1.02 shows
    // as 100%.
    const double progress = entry ? std::clamp(entry->progress, 0.0, 1.0) : 0.0;
    card.insert(QStringLiteral("progress"), progress);
    QString statusText;
    QString note;
    switch (status) {
    case LocalModelStatus::ready:
        statusText = WelcomeText::text(QStringLiteral("audioSetupStatusReady"));
        break;
    case LocalModelStatus::failed:
        statusText = WelcomeText::text(QStringLiteral("retry"));
        // Reading `entry` unchecked here and in the downloading case relies on the status above:
        // without an entry it is notDownloaded, so these cases are not reached. A blank or missing
        // message falls back to the general failure text.
        note = follow ? QString() : entry->errorMessage.value_or(QString()).trimmed();
        if (note.isEmpty()) note = WelcomeText::text(QStringLiteral("welcomeWizardDownloadFailed"));
        break;
    case LocalModelStatus::downloading: {
        statusText = QString::number(qRound(progress * 100)) + QLatin1Char('%');
        if (const std::optional<QString> speed = stableSpeed(info.id, entry->bytesPerSecond))
            statusText += QStringLiteral(" · ") + *speed;
        note = WelcomeText::text(follow ? QStringLiteral("welcomeWizardAiDownloadingBody")
                                        : QStringLiteral("welcomeWizardDownloadKeepsGoing"));
        break;
    }
    case LocalModelStatus::notDownloaded:
        statusText = sizeLabel(info.sizeMb);
        break;
    }
    card.insert(QStringLiteral("status"), statusText);
    card.insert(QStringLiteral("note"), note);
    return card;
}

// The highlight is decided once for the list; as collapseOnDevice demands exactly one pick, a
// highlighted card stands alone.
QVariantList WelcomeWizardModel::pickCards() const
{
    const QList<OnboardingModelPicks::Labeled> shown = visiblePicks();
    const bool highlighted = collapseOnDevice(shown);
    QVariantList cards;
    for (const OnboardingModelPicks::Labeled &pick : shown)
        cards.append(pickCard(pick.label, pick.info, highlighted, false));
    return cards;
}

// A running download comes first, whichever stored model it belongs to. A failed one is followed
// only if it is the chosen model, so old failures of other models do not surface.
std::optional<LocalModelEntry> WelcomeWizardModel::followedEntry() const
{
    for (const LocalModelEntry &entry : storedEntries())
        if (entry.status == LocalModelStatus::downloading) return entry;
    if (m_pickedModelId) {
        const std::optional<LocalModelEntry> picked = storedEntry(*m_pickedModelId);
        if (picked && picked->status == LocalModelStatus::failed) return picked;
    }
    return std::nullopt;
}

// The empty label keeps the blurb empty, and an empty map means there is nothing to follow.
QVariantMap WelcomeWizardModel::followCard() const
{
    const std::optional<LocalModelEntry> entry = followedEntry();
    if (!entry) return {};
    return pickCard(QString(), entry->info, true, true);
}

// Ids outside the current picks are ignored. The choice is stored before changed() goes out, so
// listeners that rebuild the cards already see the single chosen pick.
void WelcomeWizardModel::pickOnDevice(const QString &modelId)
{
    if (!m_picks) return;
    for (const OnboardingModelPicks::Labeled &pick : m_picks->labeled()) {
        if (pick.info.id != modelId) continue;
        m_pickedModelId = modelId;
        m_onDeviceExpanded = true;
        Q_EMIT changed();
        // The lambda captures nothing on purpose: the closure dies at the end of this statement,
        // while parameters are copied into the coroutine's frame and last as long as it runs. The
        // task is not awaited, so the caller returns at the first suspension.
        [](QPointer<WelcomeWizardModel> self, LocalModelSpec info) -> QCoro::Task<void> {
            co_await self->downloadPick(info);
        }(this, pick.info);
        return;
    }
}

// Acts only on a failed entry, so a call while some download is running does nothing;
// followedEntry puts the running one first.
void WelcomeWizardModel::retryFollowed()
{
    const std::optional<LocalModelEntry> entry = followedEntry();
    if (!entry || entry->status != LocalModelStatus::failed) return;
    m_pickedModelId = entry->info.id;
    Q_EMIT changed();
    [](QPointer<WelcomeWizardModel> self, LocalModelSpec info) -> QCoro::Task<void> {
        co_await self->downloadPick(info);
    }(this, entry->info);
}

// Decides whether the user's present back-end stays active, then starts the download accordingly.
// After the first suspension it uses only its own locals, so it can finish even if the wizard
// model is gone by then.
QCoro::Task<void> WelcomeWizardModel::downloadPick(LocalModelSpec info)
{
    if (!m_settings) co_return;
    QPointer<SettingsProvider> settings = m_settings;
    const QString kind = settings->settings().activeProviderKind;
    // Stays when something was connected in the wizard, or when the active provider is LM Studio
    // or a cloud one and is configured. A cloud provider that is not configured, with m_connected
    // empty, gives false, and the downloaded model is then activated.
    const bool stays =
        !m_connected.isEmpty() ||
        ((ProviderKinds::fromName(kind) == ProviderKind::lmStudio || ProviderKinds::isCloudProviderKindName(kind)) &&
         settings->isProviderConfigured());
    // Only the model selection is saved here, before the download, and the active provider is left
    // as it is. The settings object may vanish during the save, hence the second check.
    if (stays) {
        AppSettings next = settings->settings().copyWith({.selectedLocalModelId = info.id});
        co_await settings->updateSettings(std::move(next));
        if (!settings) co_return;
    }
    // The back-end moves to the model only once it is on the disk: a failed or
    // stopped download leaves the server that was active.
    if (stays)
        co_await OnDeviceActivation::ensureDownloaded(info);
    else
        co_await OnDeviceActivation::downloadThenActivate(settings, info);
}

// The choice is dropped after the cancel has ended, so the page keeps showing the chosen card
// meanwhile. Both objects are held by QPointer: without the service only the choice is cleared,
// and without the model nothing is left to update.
void WelcomeWizardModel::stopDownload(const QString &modelId)
{
    [](QPointer<WelcomeWizardModel> self, QPointer<LocalModelDownloadService> models, QString id) -> QCoro::Task<void> {
        if (models) co_await models->cancel(id);
        if (!self) co_return;
        self->m_pickedModelId.reset();
        Q_EMIT self->changed();
    }(this, store(), modelId);
}
