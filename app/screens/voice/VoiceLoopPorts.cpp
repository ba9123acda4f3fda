/*
 * Connects the voice panel's loop to Qt timers, the speech recognition service and the chat
 * provider through three adapters. The scheduler runs cancellable callbacks and wakes waiting
 * coroutines, and takes each entry out of its table before running it. The recogniser passes calls
 * on to the speech service and relays its signals. The chat adapter sends the text and exposes the
 * message list, in which the panel then looks for the reply.
 */
#include "screens/voice/VoiceLoopPorts.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"

#include <QTimer>

// Waiting coroutines are resumed while the tables still exist; otherwise their frames would never
// finish. Pending timers are children of this object and are deleted with it without firing.
QtVoiceLoopScheduler::~QtVoiceLoopScheduler()
{
    releaseDelays();
}

VoiceLoopScheduler::Id QtVoiceLoopScheduler::after(int ms, std::function<void()> fn)
{
    // Both tables draw ids from the same counter, so a delay and a timer do not share one. The
    // panel uses 0 for no timer, and counting up before use keeps a counter that starts at 0 from
    // handing it out.
    const Id id = ++m_next;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A negative time such as -50 becomes 0. Even then the callback waits for the event loop and
    // does not run inside this call.
    timer->setInterval(qMax(0, ms));
    connect(timer, &QTimer::timeout, this, [this, id, fn = std::move(fn)] {
        // Taken out before fn runs, so a cancel of the same id from inside fn finds nothing. The
        // deletion is deferred because the timer is still emitting its signal.
        if (QTimer *t = m_timers.take(id)) t->deleteLater();
        fn();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void QtVoiceLoopScheduler::cancel(Id id)
{
    // An id that has fired, was cancelled or is unknown yields null, so cancelling it again does
    // nothing.
    if (QTimer *t = m_timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

// Parks a suspended coroutine until the time is up. These ids are not in the timer table, so
// cancel() does not reach them.
void QtVoiceLoopScheduler::addDelay(int ms, std::coroutine_handle<> handle)
{
    const Id id = ++m_next;
    m_delays.insert(id, handle);
    QTimer::singleShot(qMax(0, ms), this, [this, id] {
        const auto it = m_delays.find(id);
        // A missing entry means releaseDelays has already resumed this coroutine, and a handle
        // must not be resumed twice for one suspension.
        if (it == m_delays.end()) return;
        const std::coroutine_handle<> h = it.value();
        // Removed before the resume, because the coroutine may add another delay at once and
        // change the table under the iterator.
        m_delays.erase(it);
        h.resume();
    });
}

void QtVoiceLoopScheduler::releaseDelays()
{
    // Each resumed task sees that its owner is gone and ends.
    while (!m_delays.isEmpty()) {
        // Fetched anew on each pass, since a resumed task can alter the table.
        const auto it = m_delays.begin();
        const std::coroutine_handle<> h = it.value();
        m_delays.erase(it);
        h.resume();
    }
}

// ---------------------------------------------------------------------------

SttVoiceRecognizer::SttVoiceRecognizer(SttService &stt, QObject *parent) : VoiceRecognizer(parent), m_stt(stt)
{
    connect(&m_stt, &SttService::soundLevel, this, &VoiceRecognizer::soundLevel);
    connect(&m_stt, &SttService::status, this, &VoiceRecognizer::status);
    connect(&m_stt, &SttService::error, this, &VoiceRecognizer::error);
}

QCoro::Task<VoiceCapturePermissionResult> SttVoiceRecognizer::microphoneAccess()
{
    return VoiceCapturePermissions::requestForVoiceInput(false);
}

QCoro::Task<bool> SttVoiceRecognizer::systemRecognizerAvailable()
{
    return MacSystemSttService::instance().isAvailable();
}

bool SttVoiceRecognizer::sandboxed() const
{
    return VoiceCapturePermissions::isSandboxed();
}

std::optional<QString> SttVoiceRecognizer::usableWhisperModel(const QString &preferred)
{
    return WhisperModelManager::instance().resolveUsableModelId(preferred);
}

// A chosen engine is enough to count as initialised; whether the service is ready is asked through
// engineAvailable().
bool SttVoiceRecognizer::isInitialized() const
{
    return m_stt.currentEngine().has_value();
}

bool SttVoiceRecognizer::engineAvailable() const
{
    return m_stt.isReady();
}

QString SttVoiceRecognizer::activeEngine() const
{
    return m_stt.activeEngine();
}

QCoro::Task<bool> SttVoiceRecognizer::initialize(QString locale, QString engine)
{
    return m_stt.initialize(std::move(locale), std::move(engine));
}

QCoro::Task<bool> SttVoiceRecognizer::startListening(QString locale, ResultCallback onResult, int listenSeconds,
                                                     QString engine)
{
    return m_stt.startListening(std::move(locale), std::move(onResult), listenSeconds, std::move(engine));
}

QCoro::Task<void> SttVoiceRecognizer::stopListening()
{
    return m_stt.stopListening();
}

QCoro::Task<void> SttVoiceRecognizer::cancelListening()
{
    return m_stt.cancelListening();
}

// ---------------------------------------------------------------------------

ChatProviderVoiceChat::ChatProviderVoiceChat(ChatProvider &chat, SettingsProvider *settings,
                                             ModelLoadPresenter *sendContext, QObject *parent)
    : VoiceLoopChat(parent), m_chat(&chat), m_settings(settings), m_sendContext(sendContext)
{
    // Both provider signals arrive as the one changed(), so the panel also hears when sending
    // starts or ends.
    connect(&chat, &ChatProvider::changed, this, &VoiceLoopChat::changed);
    connect(&chat, &ChatProvider::isSendingMessageChanged, this, &VoiceLoopChat::changed);
}

const QList<ChatMessage> &ChatProviderVoiceChat::messages() const
{
    // The result is a reference, so the empty list has to be a member that outlives the call.
    return m_chat ? m_chat->currentMessages() : m_none;
}

const ChatConversation *ChatProviderVoiceChat::conversation() const
{
    // Points at the provider's conversation and not at a copy, so it is meant for immediate use.
    return m_chat && m_chat->currentConversation() ? &*m_chat->currentConversation() : nullptr;
}

bool ChatProviderVoiceChat::isGroupChat() const
{
    return m_chat && m_chat->isGroupChat();
}

bool ChatProviderVoiceChat::isLoading() const
{
    return m_chat && m_chat->isLoading();
}

bool ChatProviderVoiceChat::isSending() const
{
    return m_chat && m_chat->isSendingMessage();
}

void ChatProviderVoiceChat::send(const QString &text)
{
    // Without a chat or settings nothing is sent. The panel's poll then finds no reply and returns
    // to Idle.
    if (!m_chat || !m_settings) return;
    // Not waited for: the reply is followed through the message list.
    m_chat->sendMessage(text, m_settings->settings(), m_settings, m_sendContext.data());
}

void ChatProviderVoiceChat::stopGeneration()
{
    if (m_chat) m_chat->stopGeneration();
}

void ChatProviderVoiceChat::setVoiceConversationActive(bool active)
{
    if (m_chat) m_chat->_voicePanelActive = active;
}
