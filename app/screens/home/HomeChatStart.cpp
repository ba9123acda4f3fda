/*
 * Runs the steps between asking for a new chat and seeing it open, as coroutines that stop at the
 * first step that says no. Plain and persona starts share the path loadSettings,
 * ensureProviderReady, ensureModelSelected, then the opening call on the screen; a group start
 * skips the model step. Waiting is done through two small signal objects, one for a model-list
 * load and one for the model sheet's answer. The object can be destroyed during a wait, so the
 * code tests a QPointer to itself after each co_await before it touches members again.
 */
#include "screens/home/HomeChatStart.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeOnDeviceDownload.h"
#include "screens/welcome/SetupHelp.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/NextSignal.h"

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <exception>
#include <tuple>

namespace
{

// Carries the end of a model-list load to whoever waits for it, or to nobody
// once the wait has timed out.
class HomeLoadSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Fires after a failed load as well as a good one, so it says only that the load is over.
    void finished();
};

// Both pointers are taken by value so that they live in the coroutine's own frame: the caller may
// time out and return while the load is still running. No exception leaves the task, since nobody
// awaits it.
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

// The flag must be set before the sheet is answered. The answer can resume a waiting start while
// this body still runs, and a QPointer to this object turns null only later, in QObject's
// destructor, so the null test alone would let that start go on.
HomeChatStart::~HomeChatStart()
{
    m_goingAway = true;
    modelSheetClosed(false);
}

void HomeChatStart::setCreating(bool creating)
{
    m_creatingChat = creating;
    m_screen.creatingChanged();
}

// False without settings or with another kind of back-end, whatever models are stored.
bool HomeChatStart::onDeviceNeedsModel() const
{
    return m_settings &&
           ProviderKinds::isOnDevice(ProviderKinds::fromName(m_settings->settings().activeProviderKind)) &&
           !HomeOnDeviceDownload::hasReadyModel(m_services ? m_services->localModels : nullptr);
}

QCoro::Task<> HomeChatStart::newChat()
{
    // One start at a time: a double tap, the shortcut or a link during a start is ignored.
    if (m_creatingChat || !m_settings || !m_chat) co_return;
    QPointer<HomeChatStart> self(this);
    setCreating(true);
    // Each way out after the flag is set goes through here, otherwise creatingChat would stay true
    // and block later starts. When the object is gone or going, nothing is touched.
    auto finish = [&] {
        if (!self || m_goingAway) return;
        setCreating(false);
    };
    try {
        co_await m_settings->loadSettings();
        // The settings pointer is tested again because the provider may have been destroyed during
        // the load.
        if (!self || !m_settings) co_return finish();
        const bool ready = co_await ensureProviderReady();
        if (!self || !ready) co_return finish();
        const bool modelSelected = co_await ensureModelSelected();
        if (!self || m_goingAway || !modelSelected) co_return finish();
        if (m_screen.isTwoColumn())
            co_await m_screen.openNewChatBeside();
        else
            m_screen.newChatPage(m_screen.openFolderId.value_or(QString()));
    } catch (const std::exception &error) {
        if (self)
            m_screen.showMessage(QStringLiteral("Could not start a new chat: ") + QString::fromUtf8(error.what()));
    }
    finish();
}

// Leaves the creatingChat flag alone and asks for no model; only the provider check can stop it
// once the settings are loaded.
QCoro::Task<> HomeChatStart::newGroupChat()
{
    if (!m_settings) co_return;
    QPointer<HomeChatStart> self(this);
    co_await m_settings->loadSettings();
    if (!self) co_return;
    const bool ready = co_await ensureProviderReady();
    if (!self || !ready) co_return;
    if (m_screen.isTwoColumn())
        m_screen.showGroupSetupBeside();
    else
        m_screen.screen(AppScreen::GroupChatSetup, QString());
}

// The kinds are tried in order and the first match decides. Apple Intelligence passes at once,
// on-device needs a ready model, cloud needs its provider ready, and what is left is treated as a
// server.
QCoro::Task<bool> HomeChatStart::ensureProviderReady()
{
    if (!m_settings) co_return false;
    const QString kind = m_settings->settings().activeProviderKind;
    if (ProviderKinds::fromName(kind) == ProviderKind::appleIntelligence) co_return true;
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
        QPointer<HomeChatStart> self(this);
        QPointer<LocalModelDownloadService> store = m_services ? m_services->localModels : nullptr;
        // The store is initialised before it is asked for a ready model, so the answer does not
        // come from a store that has not been set up yet.
        if (store) co_await store->init();
        if (!self) co_return false;
        if (HomeOnDeviceDownload::hasReadyModel(store)) co_return true;
        // While a first download runs or has failed, the empty home shows it instead.
        if (!HomeOnDeviceDownload::downloadInFlight(store))
            m_screen.readinessDialog(QStringLiteral("onDeviceDownload"), QString());
        co_return false;
    }
    if (ProviderKinds::isCloudProviderKindName(kind)) {
        if (m_settings->isCloudProviderReady()) co_return true;
        showProviderNotReadyDialog();
        co_return false;
    }
    if (m_settings->isProviderConfigured()) {
        // A model list already held counts as proof and costs no wait. A configured server with an
        // empty list goes through the connection check, which takes up to 6000 ms by default.
        if (!m_settings->chatAvailableModels().isEmpty()) co_return true;
        QPointer<HomeChatStart> self(this);
        const bool reachable = co_await quickCheckConnection();
        if (!self) co_return false;
        if (reachable) co_return true;
    }
    showProviderNotReadyDialog();
    co_return false;
}

// Starts a model-list load without awaiting it, then waits for its signal or the time-out,
// whichever comes first. The connecting flag is up for the length of that wait.
QCoro::Task<bool> HomeChatStart::quickCheckConnection()
{
    QPointer<HomeChatStart> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    m_connecting = true;
    m_screen.connectingChanged();
    // The load is not cancelled on time-out; it may still finish later.
    auto *done = new HomeLoadSignal;
    QPointer<HomeLoadSignal> guard(done);
    homeLoadModels(settings, guard);
    bool finished = guard.isNull();
    if (!finished) {
        const auto result =
            co_await qCoro(done, &HomeLoadSignal::finished, std::chrono::milliseconds(m_connectionCheckTimeoutMs));
        // The result is empty on a time-out and holds a value when the signal came in time.
        finished = result.has_value();
    }
    // Freed before the test of self, so the helper goes away even if this object died during the
    // wait. A load that ends later finds its pointer null and emits nothing.
    if (guard) guard->deleteLater();
    if (!self) co_return false;
    // The connecting dialog follows this flag and closes itself; nothing else is closed.
    m_connecting = false;
    m_screen.connectingChanged();
    // An ended load is not enough, because a failed one ends with the same signal. There must also
    // be models in the list and no connection error.
    co_return finished &&settings && !settings->chatAvailableModels().isEmpty() &&
        !settings->connectionError().has_value();
}

// Asks for exactly one dialog, the first that fits, so the order matters: missing setup comes
// before connection trouble. With USB mode on, "waitingForMac" is shown whether or not the
// provider is configured, unless the get-started guidance comes first.
void HomeChatStart::showProviderNotReadyDialog()
{
    if (!m_settings) return;
    const AppSettings &s = m_settings->settings();
    if (m_settings->needsGetStartedGuidance()) {
        m_screen.readinessDialog(QStringLiteral("getStarted"), QString());
        return;
    }
    if (!m_settings->isProviderConfigured()) {
        m_screen.readinessDialog(s.usbModeEnabled ? QStringLiteral("waitingForMac") : QStringLiteral("chooseProvider"),
                                 QString());
        return;
    }
    if (s.usbModeEnabled) {
        m_screen.readinessDialog(QStringLiteral("waitingForMac"), QString());
        return;
    }
    // Reached only for a configured provider with USB mode off. Without a recorded error the
    // localized general text stands in.
    const QString error = m_settings->connectionError().value_or(l10nText("connectionFailedMessage"));
    // A desktop host or LM Studio on the LAN that cannot be reached gets its own help.
    if (const std::optional<SetupHelpContent> help = SetupHelp::connectionErrorHelpFor(
            error, s.isRemoteActive, s.activeProviderKind, s.serverUrl, s.usbModeEnabled)) {
        m_screen.setupHelp(help->toVariantMap());
        return;
    }
    m_screen.readinessDialog(QStringLiteral("connectionFailed"),
                             SetupHelp::connectionFailedMessage(error, s.serverUrl));
}

QCoro::Task<bool> HomeChatStart::ensureModelSelected()
{
    if (!m_settings) co_return false;
    // Reads the settings anew at each call, as it runs once before the sheet and once after it. It
    // uses m_settings unchecked, so the pointer must be tested first.
    const auto modelSelected = [this] {
        const AppSettings &s = m_settings->settings();
        const std::optional<ProviderKind> kind = ProviderKinds::fromName(s.activeProviderKind);
        return ProviderKinds::isOnDevice(kind) || kind == ProviderKind::appleIntelligence ||
               (s.selectedModel && !s.selectedModel->isEmpty());
    };
    if (modelSelected()) co_return true;
    // Asked on every start while no model is chosen; only a pick goes on.
    modelSheetClosed(false);
    // It has no parent, so the deleteLater after the wait is what frees it; this also holds when
    // the destructor gives the answer.
    auto *answer = new HomeModelSheetAnswer;
    m_modelSheetAnswer = answer;
    QPointer<HomeChatStart> self(this);
    m_screen.modelSheet();
    const std::tuple<bool> picked = co_await NextSignal(answer, &HomeModelSheetAnswer::answered);
    answer->deleteLater();
    if (!self || m_goingAway || !m_settings) co_return false;
    // The sheet's yes is checked against the settings: a pick that left selectedModel empty still
    // gives false.
    co_return std::get<0>(picked) && modelSelected();
}

void HomeChatStart::modelSheetClosed(bool picked)
{
    // The pointer is cleared before the signal goes out, so one wait gets one answer and a second
    // close does nothing. Closing with no start waiting is harmless too.
    const QPointer<QObject> answer = std::exchange(m_modelSheetAnswer, nullptr);
    if (auto *waiting = qobject_cast<HomeModelSheetAnswer *>(answer.data())) Q_EMIT waiting->answered(picked);
}

// The strings are taken by value because the coroutine outlives the call that passed them.
QCoro::Task<> HomeChatStart::startPersonaChat(QString personaId, QString firstMessage)
{
    if (m_creatingChat || !m_settings || !m_chat) co_return;
    // The persona as the user saw it when the link was accepted.
    std::optional<SystemPrompt> persona;
    // Copied out before the first co_await, since loading the settings may replace the list. An
    // unknown id ends the start before creatingChat is raised.
    for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{}))
        if (p.id == personaId) {
            persona = p;
            break;
        }
    if (!persona) co_return;
    QPointer<HomeChatStart> self(this);
    setCreating(true);
    // Inside the desktop shell the chats are a tab of their own: it comes to the front.
    if (m_screen.embedded) m_screen.screen(AppScreen::Chats, QString());
    // A message of blanks only becomes empty and is not kept.
    const QString text = firstMessage.trimmed();
    try {
        co_await m_settings->loadSettings();
        if (self && m_settings) {
            // The persona and its back-end stay selected even when a readiness check stops the start.
            co_await m_settings->applyPersonaPreferredSettings(*persona);
        }
        if (self && m_settings) {
            const bool ready = co_await ensureProviderReady();
            bool modelSelected = false;
            if (self && ready) modelSelected = co_await ensureModelSelected();
            if (self && !m_goingAway && modelSelected) {
                if (m_screen.isTwoColumn()) {
                    co_await m_screen.openNewChatBeside();
                    // The chat beside the list sends it once it shows this conversation.
                    if (self && !text.isEmpty() && m_screen.shownId)
                        m_firstMessage = std::make_pair(*m_screen.shownId, text);
                } else {
                    // Stored before the page opens, so it is there when the page asks; the empty
                    // id stands for a page with no conversation yet. Beside the list the order is
                    // reversed, because shownId names the new chat only after it has opened.
                    if (!text.isEmpty()) m_firstMessage = std::make_pair(QString(), text);
                    m_screen.newChatPage(m_screen.openFolderId.value_or(QString()));
                }
            }
        }
    } catch (const std::exception &error) {
        if (self)
            m_screen.showMessage(QStringLiteral("Could not start a new chat: ") + QString::fromUtf8(error.what()));
    }
    if (!self || m_goingAway) co_return;
    setCreating(false);
}

// With ("", "Hi") stored, asking for "c1" returns an empty string and keeps the message; asking
// for "" returns "Hi" and clears it, so a second call gets nothing.
QString HomeChatStart::takeFirstMessage(const QString &conversationId)
{
    if (!m_firstMessage || m_firstMessage->first != conversationId) return QString();
    return std::exchange(m_firstMessage, std::nullopt)->second;
}

#include "HomeChatStart.moc"
