/*
 * Carries out shortcut links for the home screen. run() points one process-wide host at the
 * calling model and passes the link to the shared handler, which works through that host: it reads
 * settings, speaks, sends a search chat or opens voice chat and transcription. What the user
 * should see goes back as signals of the model. The host holds the model weakly, and its
 * coroutines check their pointers again after a wait, because a screen or provider can be
 * destroyed while they are suspended.
 */
#include "screens/integrations/ShortcutsRunnerModel.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "providers/transcription/TranscriptionLauncher.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeOnDeviceDownload.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/integrations/ShortcutsHandler.h"
#include "services/lmstudio/ToolSupportResolver.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/speech/TtsService.h"
#include "utils/ResponseParser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// What the handler needs of the app, through the runner of the home screen
// that handed the link over; once that screen is gone, nothing more is shown.
class RunnerShortcutsHost : public ShortcutsHost
{
public:
    // Set by run() for each link and null once that model is destroyed. It can also change to
    // another model while a coroutine is suspended.
    QPointer<ShortcutsRunnerModel> runner;

    // A living screen without a settings provider counts as not mounted. The chat provider is not
    // asked for here; the methods that need it test for it themselves.
    bool isMounted() const override { return runner && runner->settings(); }
    AppSettings settings() const override
    {
        // Default settings stand in when the screen or its provider is gone, so callers get a
        // usable value.
        return runner && runner->settings() ? runner->settings()->settings() : AppSettings{};
    }
    std::optional<CloudApiProvider> resolveCloudProvider() const override
    {
        return runner && runner->settings() ? runner->settings()->resolveCloudProvider() : std::nullopt;
    }
    bool isCloudProviderReady() const override
    {
        return runner && runner->settings() && runner->settings()->isCloudProviderReady();
    }
    void showProgress(const QString &label) override
    {
        if (runner) Q_EMIT runner->progressShown(label);
    }
    void closeProgress() override
    {
        if (runner) Q_EMIT runner->progressClosed();
    }
    void showMessage(const QString &text) override
    {
        if (runner) Q_EMIT runner->messageShown(text);
    }
    void presentResult(const QString &title, const QString &text) override
    {
        // Copied before the runner check, so the result reaches the clipboard even when no screen
        // is left to show it.
        setClipboard(text);
        if (runner) Q_EMIT runner->resultShown(title, text);
    }
    void setClipboard(const QString &text) override
    {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }

    // Finishes only when the utterance has ended, so a caller that awaits it can act after the
    // speech. The text is taken by value because the coroutine outlives the call.
    QCoro::Task<void> speak(QString text) override
    {
        // Only the answer part of the parsed reply is read out. If nothing is left after cleaning,
        // the speech engine is not even initialized.
        const QString spoken = ResponseParser::cleanForTts(ResponseParser::parse(text).answer).trimmed();
        if (spoken.isEmpty()) co_return;
        // A copy taken before the first wait, so the voice values stay the same if the screen
        // closes while the engine starts.
        const AppSettings s = settings();
        TtsService &voice = TtsService::instance();
        if (!co_await voice.initialize()) co_return;
        voice.setSpeechRate(s.voiceSpeechRate);
        voice.setPitch(s.voicePitch);
        voice.setLanguage(s.voiceLanguage);
        if (s.voiceName) voice.setVoice(s.voiceName);
        // The guard ends the wait however the utterance ends.
        auto *done = new QObject;
        QPointer<QObject> guard(done);
        const UtteranceToken token = voice.speak(spoken);
        // The engine is shared, so end signals of other utterances arrive here too; only the token
        // of this one ends the wait. The weak guard makes a second matching signal harmless after
        // the deletion.
        const auto finish = [guard, token](UtteranceToken ended) {
            if (guard && ended == token) guard->deleteLater();
        };
        QObject::connect(&voice, &SpeechEngine::completed, done, finish);
        QObject::connect(&voice, &SpeechEngine::stopped, done, finish);
        QObject::connect(&voice, &SpeechEngine::failed, done,
                         [finish](UtteranceToken ended, const QString &) { finish(ended); });
        // deleteLater() leaves the deletion to the event loop, and destroyed() then resumes the
        // coroutine. The connections above go away with the object, as it is their context.
        if (guard) co_await qCoro(done, &QObject::destroyed);
    }

    // Switches to the local model if one is ready, and returns true only if the resulting settings
    // also yield a model spec.
    QCoro::Task<bool> activateOnDeviceProvider() override
    {
        if (!runner || !runner->settings()) co_return false;
        // Weak pointers of its own, so the rest of the method keeps to the providers it began with
        // even if the host is pointed at another screen.
        QPointer<SettingsProvider> owner = runner->settings();
        QPointer<LocalModelDownloadService> store = runner->localModels();
        if (store) co_await store->init();
        if (!owner || !HomeOnDeviceDownload::hasReadyModel(store)) co_return false;
        if (!ProviderKinds::isOnDevice(owner->settings().providerKind())) {
            // Changes one field of a full copy, so the other settings are written back as they
            // were. A provider that is already on-device skips this block and nothing is saved.
            AppSettings next = owner->settings();
            next.activeProviderKind = QStringLiteral("onDeviceGguf");
            co_await owner->updateSettings(next);
            co_await CloudApiService::instance().setActiveProvider(std::nullopt);
        }
        co_return owner &&OnDeviceLLMService::specForSettings(owner->settings()).has_value();
    }

    bool currentModelSupportsTools(const AppSettings &s) const override
    {
        return ToolSupportResolver::instance().currentModelSupportsTools(ToolSupportSettings::from(s));
    }

    // Sends the message in a new conversation with web search on and returns the error and the
    // reply. When a provider is missing or disappears on the way, the turn comes back as far as it
    // was filled.
    QCoro::Task<SearchTurn> runSearchTurn(QString title, QString message) override
    {
        SearchTurn turn;
        if (!runner || !runner->chat() || !runner->settings()) co_return turn;
        QPointer<ChatProvider> chat = runner->chat();
        QPointer<SettingsProvider> owner = runner->settings();
        const ChatNewConversationArgs options{.title = title};
        co_await chat->createNewConversation(options);
        if (!chat || !owner) co_return turn;
        // Starts from the new conversation's own settings, so the keys not set below survive the
        // update; without a current conversation it starts from an empty object.
        nlohmann::ordered_json perChat = chat->currentConversation() ? chat->currentConversation()->settings.json()
                                                                     : nlohmann::ordered_json::object();
        perChat["enableWebSearch"] = true;
        perChat["enableToolUse"] = true;
        co_await chat->updateChatSettings(perChat);
        if (!chat || !owner) co_return turn;
        // The same two switches for this one send, set on a local copy so that the user's general
        // settings stay unchanged.
        AppSettings sendSettings = owner->settings();
        sendSettings.enableWebSearch = true;
        sendSettings.enableToolUse = true;
        co_await chat->sendMessage(message, sendSettings, owner, nullptr);
        if (!chat) co_return turn;
        turn.error = chat->error();
        const QList<ChatMessage> &messages = chat->currentMessages();
        // Searches from the newest message back for the last real answer. With "Tool call: x",
        // "Paris" and an empty text from the assistant, in that order, the reply is "Paris". If
        // none fits, reply keeps its initial value.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            const QString text = it->content.trimmed();
            if (it->role == u"assistant" && !text.isEmpty() && !text.startsWith(u"Tool call:")) {
                turn.reply = text;
                break;
            }
        }
        co_return turn;
    }

    // A returned string is an error text; nullopt means there is nothing to report, which covers
    // success and a screen that closed meanwhile. A conversation id takes precedence: the persona
    // is looked at only when the id is empty.
    QCoro::Task<std::optional<QString>> openVoiceChat(QString conversationId, QString persona, QString prompt) override
    {
        if (!runner || !runner->chat() || !runner->settings()) co_return std::nullopt;
        QPointer<ChatProvider> chat = runner->chat();
        QPointer<SettingsProvider> owner = runner->settings();
        QString opened;
        if (!conversationId.isEmpty()) {
            co_await chat->loadConversations(true);
            if (!chat) co_return std::nullopt;
            bool found = false;
            // Checked against the loaded list first, so an unknown id gives an error text and no
            // voice chat is requested.
            for (const ChatConversation &c : chat->conversations())
                found = found || c.id == conversationId;
            if (!found) co_return QStringLiteral("Conversation not found.");
            opened = conversationId;
        } else {
            if (!persona.isEmpty()) {
                std::optional<SystemPrompt> chosen;
                // The first prompt with the id wins if there are duplicates.
                for (const SystemPrompt &p : owner->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{}))
                    if (!chosen && p.id == persona) chosen = p;
                if (!chosen) co_return QStringLiteral("Persona not found: ") + persona;
                // Awaited before the conversation is created, so the persona's preferred settings
                // are applied by then.
                co_await owner->applyPersonaPreferredSettings(*chosen);
                if (!chat) co_return std::nullopt;
            }
            co_await chat->createNewConversation();
            if (!chat) co_return std::nullopt;
            opened = chat->currentConversationId();
        }
        if (runner) Q_EMIT runner->voiceChatRequested(opened, prompt);
        co_return std::nullopt;
    }

    QCoro::Task<void> openTranscription(QString path) override
    {
        if (!runner) co_return;
        if (path.isEmpty() || !runner->chat()) {
            Q_EMIT runner->screenRequested(AppScreen::Transcription);
            co_return;
        }
        // Remembers the screen that asked. The host may be given another runner during the wait,
        // and the page must not open there.
        QPointer<ShortcutsRunnerModel> self = runner;
        const TranscriptionLauncher::StartOutcome outcome = co_await TranscriptionLauncher::startTranscriptionFromFile(
            runner->chat(), path, std::nullopt, settings().voiceSttLanguage);
        // Without a Whisper model the transcription page says what to download.
        if (self && outcome != TranscriptionLauncher::StartOutcome::started)
            Q_EMIT self->screenRequested(AppScreen::Transcription);
    }
};

// The one handler of the process, as the links reach it one after another.
struct ShortcutsRunner {
    // Must stay declared before handler: members are initialized in this order, and handler is
    // built from host.
    std::shared_ptr<RunnerShortcutsHost> host = std::make_shared<RunnerShortcutsHost>();
    ShortcutsHandler handler{host};
};

ShortcutsRunner &shortcutsRunner()
{
    // Created at the first link and never deleted, so handler and host stay valid until the
    // process ends, whatever screens come and go.
    static ShortcutsRunner *runner = new ShortcutsRunner;
    return *runner;
}

} // namespace

ShortcutsRunnerModel::ShortcutsRunnerModel(QObject *parent) : QObject(parent) {}

ShortcutsRunnerModel::~ShortcutsRunnerModel() = default;

QObject *ShortcutsRunnerModel::chatProviderObject() const
{
    return m_chat;
}

ScreenServices *ShortcutsRunnerModel::services() const
{
    return m_services;
}

ChatProvider *ShortcutsRunnerModel::chat() const
{
    return m_chat;
}

SettingsProvider *ShortcutsRunnerModel::settings() const
{
    return m_settings;
}

void ShortcutsRunnerModel::setChatProvider(QObject *provider)
{
    // The cast gives null for an object of another type, and the model then behaves as if no
    // provider were set.
    m_chat = qobject_cast<ChatProvider *>(provider);
    Q_EMIT providersChanged();
}

QObject *ShortcutsRunnerModel::settingsProviderObject() const
{
    return m_settings;
}

void ShortcutsRunnerModel::setSettingsProvider(QObject *provider)
{
    m_settings = qobject_cast<SettingsProvider *>(provider);
    Q_EMIT providersChanged();
}

void ShortcutsRunnerModel::setServices(ScreenServices *services)
{
    m_services = services;
    Q_EMIT providersChanged();
}

LocalModelDownloadService *ShortcutsRunnerModel::localModels() const
{
    // Null until the services are set and again once they are destroyed, so callers have to test
    // it.
    return m_services ? m_services->localModels : nullptr;
}

void ShortcutsRunnerModel::run(const QString &url)
{
    ShortcutsRunner &runner = shortcutsRunner();
    // Set before handle(), since the handler reaches the app only through the host. The latest
    // caller wins: output of a link still in progress also goes to this model from now on.
    runner.host->runner = this;
    runner.handler.handle(url);
}

void ShortcutsRunnerModel::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}
