// Starting a chat from the home screen: the settings are reloaded, the active
// back-end is checked (with a short connection check for a server that has no
// model list yet), a model must be chosen for network back-ends, and only then
// the chat opens beside the list or as a page of its own.
#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeOnDeviceDownload.h"
#include "screens/home/HomeScreenModel.h"
#include "screens/welcome/SetupHelp.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/NextSignal.h"

#include <QColor>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <tuple>
#include <utility>

namespace
{

// Carries the end of a model-list load to whoever waits for it, or to nobody
// once the wait has timed out.
class HomeLoadSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

QCoro::Task<> homeLoadModels(QPointer<SettingsProvider> settings, QPointer<HomeLoadSignal> done)
{
    try {
        if (settings) co_await settings->loadAvailableModels(false);
    } catch (...) {
        // The failure shows as the provider's connection error.
    }
    if (done) Q_EMIT done->finished();
}

// The model sheet's answer, to the start waiting for it.
class HomeModelSheetAnswer : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void answered(bool picked);
};

} // namespace

bool HomeScreenModel::onDeviceNeedsModel() const
{
    return m_settings &&
           ProviderKinds::isOnDevice(ProviderKinds::fromName(m_settings->settings().activeProviderKind)) &&
           !HomeOnDeviceDownload::hasReadyModel(m_services ? m_services->localModels : nullptr);
}

void HomeScreenModel::newChat()
{
    newChatAsync();
}

QCoro::Task<> HomeScreenModel::newChatAsync()
{
    // One start at a time: a double tap, the shortcut or a link during a start is ignored.
    if (m_creatingChat || !m_settings || !m_chat) co_return;
    QPointer<HomeScreenModel> self(this);
    m_creatingChat = true;
    Q_EMIT stateChanged();
    auto finish = [&] {
        if (!self || m_goingAway) return;
        m_creatingChat = false;
        Q_EMIT stateChanged();
    };
    try {
        co_await m_settings->loadSettings();
        if (!self || !m_settings) co_return finish();
        const bool ready = co_await ensureProviderReady();
        if (!self || !ready) co_return finish();
        const bool modelSelected = co_await ensureModelSelected();
        if (!self || m_goingAway || !modelSelected) co_return finish();
        if (isTwoColumn())
            co_await openNewChatInSplitView(false);
        else
            Q_EMIT newChatPageRequested(m_openFolderId.value_or(QString()));
    } catch (const std::exception &error) {
        if (self) showMessage(QStringLiteral("Could not start a new chat: ") + QString::fromUtf8(error.what()));
    }
    finish();
}

void HomeScreenModel::newGroupChat()
{
    newGroupChatAsync();
}

QCoro::Task<> HomeScreenModel::newGroupChatAsync()
{
    if (!m_settings) co_return;
    QPointer<HomeScreenModel> self(this);
    co_await m_settings->loadSettings();
    if (!self) co_return;
    const bool ready = co_await ensureProviderReady();
    if (!self || !ready) co_return;
    if (isTwoColumn()) {
        setState([&] {
            m_groupSetupInDetail = true;
            m_tab = Groups;
            m_showFoldersView = false;
            m_detailExpanded = false;
            clearSelection();
        });
    } else {
        Q_EMIT screenRequested(AppScreen::GroupChatSetup, QString());
    }
}

void HomeScreenModel::closeGroupSetup()
{
    setState([&] { m_groupSetupInDetail = false; });
    ensureDetailPaneFilled();
}

QCoro::Task<bool> HomeScreenModel::ensureProviderReady()
{
    if (!m_settings) co_return false;
    const QString kind = m_settings->settings().activeProviderKind;
    if (ProviderKinds::fromName(kind) == ProviderKind::appleIntelligence) co_return true;
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
        QPointer<HomeScreenModel> self(this);
        QPointer<LocalModelDownloadService> store = m_services ? m_services->localModels : nullptr;
        if (store) co_await store->init();
        if (!self) co_return false;
        if (HomeOnDeviceDownload::hasReadyModel(store)) co_return true;
        // While a first download runs or has failed, the empty home shows it instead.
        if (!HomeOnDeviceDownload::downloadInFlight(store))
            Q_EMIT readinessDialogRequested(QStringLiteral("onDeviceDownload"), QString());
        co_return false;
    }
    if (ProviderKinds::isCloudProviderKindName(kind)) {
        if (m_settings->isCloudProviderReady()) co_return true;
        showProviderNotReadyDialog();
        co_return false;
    }
    if (m_settings->isProviderConfigured()) {
        if (!m_settings->chatAvailableModels().isEmpty()) co_return true;
        QPointer<HomeScreenModel> self(this);
        const bool reachable = co_await quickCheckConnection();
        if (!self) co_return false;
        if (reachable) co_return true;
    }
    showProviderNotReadyDialog();
    co_return false;
}

QCoro::Task<bool> HomeScreenModel::quickCheckConnection()
{
    QPointer<HomeScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    m_connecting = true;
    Q_EMIT connectingChanged();
    // The load is not cancelled on time-out; it may still finish later.
    auto *done = new HomeLoadSignal;
    QPointer<HomeLoadSignal> guard(done);
    homeLoadModels(settings, guard);
    bool finished = guard.isNull();
    if (!finished) {
        const auto result =
            co_await qCoro(done, &HomeLoadSignal::finished, std::chrono::milliseconds(m_connectionCheckTimeoutMs));
        finished = result.has_value();
    }
    if (guard) guard->deleteLater();
    if (!self) co_return false;
    // The connecting dialog follows this flag and closes itself; nothing else is closed.
    m_connecting = false;
    Q_EMIT connectingChanged();
    co_return finished &&settings && !settings->chatAvailableModels().isEmpty() &&
        !settings->connectionError().has_value();
}

void HomeScreenModel::showProviderNotReadyDialog()
{
    if (!m_settings) return;
    const AppSettings &s = m_settings->settings();
    if (m_settings->needsGetStartedGuidance()) {
        Q_EMIT readinessDialogRequested(QStringLiteral("getStarted"), QString());
        return;
    }
    if (!m_settings->isProviderConfigured()) {
        Q_EMIT readinessDialogRequested(
            s.usbModeEnabled ? QStringLiteral("waitingForMac") : QStringLiteral("chooseProvider"), QString());
        return;
    }
    if (s.usbModeEnabled) {
        Q_EMIT readinessDialogRequested(QStringLiteral("waitingForMac"), QString());
        return;
    }
    const AppLocalizations &l10n = AppLocalizations::instance();
    const QString error = m_settings->connectionError().value_or(l10n.text(QStringLiteral("connectionFailedMessage")));
    // A desktop host or LM Studio on the LAN that cannot be reached gets its own help.
    if (const std::optional<SetupHelpContent> help = SetupHelp::connectionErrorHelpFor(
            error, s.isRemoteActive, s.activeProviderKind, s.serverUrl, s.usbModeEnabled)) {
        Q_EMIT setupHelpRequested(help->toVariantMap());
        return;
    }
    Q_EMIT readinessDialogRequested(QStringLiteral("connectionFailed"),
                                    SetupHelp::connectionFailedMessage(error, s.serverUrl));
}

QCoro::Task<bool> HomeScreenModel::ensureModelSelected()
{
    if (!m_settings) co_return false;
    const auto modelSelected = [this] {
        const AppSettings &s = m_settings->settings();
        const std::optional<ProviderKind> kind = ProviderKinds::fromName(s.activeProviderKind);
        return ProviderKinds::isOnDevice(kind) || kind == ProviderKind::appleIntelligence ||
               (s.selectedModel && !s.selectedModel->isEmpty());
    };
    if (modelSelected()) co_return true;
    // Asked on every start while no model is chosen; only a pick goes on.
    modelSheetClosed(false);
    auto *answer = new HomeModelSheetAnswer;
    m_modelSheetAnswer = answer;
    QPointer<HomeScreenModel> self(this);
    Q_EMIT selectModelSheetRequested();
    const std::tuple<bool> picked = co_await NextSignal(answer, &HomeModelSheetAnswer::answered);
    answer->deleteLater();
    if (!self || m_goingAway || !m_settings) co_return false;
    co_return std::get<0>(picked) && modelSelected();
}

void HomeScreenModel::modelSheetClosed(bool picked)
{
    const QPointer<QObject> answer = std::exchange(m_modelSheetAnswer, nullptr);
    if (auto *waiting = qobject_cast<HomeModelSheetAnswer *>(answer.data())) Q_EMIT waiting->answered(picked);
}

QVariantList HomeScreenModel::personas() const
{
    QVariantList out;
    if (!m_settings) return out;
    for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{})) {
        if (!p.isPersona()) continue;
        QVariantMap entry{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}};
        if (p.color) entry.insert(QStringLiteral("color"), QColor::fromRgba(QRgb(*p.color)).name(QColor::HexArgb));
        if (p.avatarPath) {
            if (const std::optional<QString> resolved = ImagePickerHelper::resolveImagePathSync(*p.avatarPath))
                entry.insert(QStringLiteral("avatarUrl"), QUrl::fromLocalFile(*resolved).toString());
        }
        out.append(entry);
    }
    return out;
}

void HomeScreenModel::openPersona(const QString &id)
{
    Q_EMIT screenRequested(AppScreen::PersonaProfile, id);
}

#include "HomeScreenNewChat.moc"
