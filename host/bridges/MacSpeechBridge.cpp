/*
 * Runs one live speech recognition at a time and reports it as status, level, result and error
 * events to a listener. The bridge turns channel calls into engine calls: listening starts a
 * session, while "stop" and "cancel" wind it down. Captured audio reaches the recognition request
 * on the audio thread, through a pointer guarded by a lock; everything else is queued to the main
 * thread, so events keep the order in which they were emitted. The recognition task's handler is
 * what normally ends the stream, after a final result or an error.
 */
#include "MacSpeechBridge.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <utility>

#include <unistd.h>

// What one recognition owns. stop() takes the request and the task out but leaves the session in
// place, so a closing report from the task still matches the id and can end the stream.
struct MacSpeechEngine::Session {
    quint64 id = 0;
    std::shared_ptr<SpeechAudioRequest> request;
    std::shared_ptr<SpeechRecognitionTask> task;
};

namespace
{

void speechPostToMain(std::function<void()> fn)
{
    // The call is queued even when made from the main thread, so `fn` runs after whatever was
    // posted earlier. Without an application object there is no loop to run it, and it is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

QVariantMap speechStatus(const char *status)
{
    return {{QStringLiteral("event"), QStringLiteral("status")},
            {QStringLiteral("status"), QString::fromLatin1(status)}};
}

QVariantMap speechError(const QString &message)
{
    return {{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
}

quint64 nextSpeechSessionId()
{
    // The counter has no lock, so it may be used on the main thread only. The first id is 1, which
    // leaves the default 0 of a new Session matching no started one.
    static quint64 id = 0;
    return ++id;
}

} // namespace

bool UnsupportedSpeechSystem::launchedBySystem() const
{
    // Process 1 is the system's launcher, so a program started from a shell, which has the shell
    // as its parent, gives false.
    return ::getppid() == 1;
}

void UnsupportedSpeechSystem::requestAuthorization(std::function<void(const QString &)> done)
{
    // The answer is posted rather than given at once, so `done` never runs inside the caller's own
    // call.
    speechPostToMain([done, status = authorizationStatus()] { done(status); });
}

MacSpeechEngine::MacSpeechEngine(std::shared_ptr<SpeechSystem> system, std::shared_ptr<SpeechAudioInput> audio)
    : m_system(std::move(system)), m_audio(std::move(audio))
{
}

MacSpeechEngine::~MacSpeechEngine()
{
    // The sink goes first, so nothing that stop() sets off can emit to a listener while the engine
    // is being destroyed.
    m_sink.reset();
    stop(false);
}

double MacSpeechEngine::level(const float *samples, int frames)
{
    // An empty buffer gives 0 and also avoids a division by zero. For samples all at 0.1 the root
    // mean square is 0.1 and the level 0.35; at 0.5 the product is 1.75, which is cut to 1.
    if (!samples || frames <= 0) return 0.0;
    float sum = 0.0f;
    for (int i = 0; i < frames; ++i)
        sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / float(frames));
    return std::min(double(rms) * 3.5, 1.0);
}

bool MacSpeechEngine::launchAndUsageHold() const
{
    return m_system->launchedBySystem() && m_system->hasUsageString();
}

bool MacSpeechEngine::isAvailable() const
{
    // Launch and usage text are checked first, so no recogniser is requested from the system when
    // either fails.
    if (!launchAndUsageHold()) return false;
    const std::shared_ptr<SpeechRecognizer> recognizer = m_system->recognizer(std::nullopt);
    return recognizer && recognizer->isAvailable();
}

void MacSpeechEngine::emitEvent(const QVariantMap &event)
{
    if (!m_sink) return;
    // The sink is copied into the posted call: an event already queued still goes to the listener
    // it was meant for, even if m_sink is replaced before it runs.
    speechPostToMain([sink = m_sink, event] { sink->success(event); });
}

void MacSpeechEngine::end()
{
    // Posted like the events, so "done" and the end of the stream arrive after all that was
    // emitted before.
    speechPostToMain([sink = m_sink] {
        if (!sink) return;
        sink->success(speechStatus("done"));
        sink->endOfStream();
    });
}

void MacSpeechEngine::start(const QString &localeId, bool onDevice, const std::shared_ptr<EventSink> &sink)
{
    // The sink is set before any check, because the error events below go out through it.
    m_sink = sink;
    if (!isAvailable()) {
        emitEvent(speechError(QStringLiteral("native_speech_unavailable")));
        end();
        return;
    }
    if (m_system->authorizationStatus() != QLatin1String("authorized")) {
        emitEvent(speechError(QStringLiteral("speech_not_authorized")));
        end();
        return;
    }
    stop(false);
    QString locale = localeId;
    // Turns an identifier such as "de_DE" into "de-DE", the form recognizer() takes. If that
    // locale has no recogniser, the default locale's is used instead.
    locale.replace(QLatin1Char('_'), QLatin1Char('-'));
    std::shared_ptr<SpeechRecognizer> recognizer = m_system->recognizer(locale);
    if (!recognizer) recognizer = m_system->recognizer(std::nullopt);
    if (!recognizer || !recognizer->isAvailable()) {
        emitEvent(speechError(QStringLiteral("recognizer_unavailable")));
        end();
        return;
    }
    m_recognizer = recognizer;
    auto session = std::make_shared<Session>();
    session->id = nextSpeechSessionId();
    // On-device recognition is required only if it is both wanted and supported. With onDevice
    // true on a recogniser without support, the request is made without that requirement instead
    // of failing.
    session->request = recognizer->makeRequest(onDevice && recognizer->supportsOnDeviceRecognition());
    m_session = session;
    {
        const std::lock_guard guard(*m_requestLock);
        *m_tapRequest = session->request;
    }

    // The tap runs on the audio thread: it reads the current request under
    // the lock and hands the level to the main thread.
    const std::weak_ptr<Session> current = session;
    m_audio->removeTap();
    m_audio->installTap(
        [lock = m_requestLock, tapRequest = m_tapRequest, this, current](const float *samples, int frames) {
            std::shared_ptr<SpeechAudioRequest> request;
            {
                // The lock covers only the copy of the pointer. The copy keeps the request alive
                // during append() even if stop() clears the shared pointer meanwhile, and the main
                // thread never waits for an append.
                const std::lock_guard guard(*lock);
                request = *tapRequest;
            }
            if (request) request->append(samples, frames);
            if (!samples || frames <= 0) return;
            const double value = level(samples, frames);
            speechPostToMain([this, current, value] {
                // A buffer of a session that has been replaced or destroyed is dropped.
                if (current.expired()) return;
                emitEvent({{QStringLiteral("event"), QStringLiteral("level")}, {QStringLiteral("level"), value}});
            });
        });
    if (const std::optional<QString> failure = m_audio->start()) {
        emitEvent(speechError(QStringLiteral("audio_engine_failed: ") + *failure));
        end();
        return;
    }
    // Set before the task starts, since its handler passes on an error only while this is true.
    m_isRunning = true;
    emitEvent(speechStatus("listening"));

    const quint64 id = session->id;
    // The handler holds the session weakly: the session owns the task, and a strong reference from
    // the task's handler would keep both alive in a circle.
    const std::weak_ptr<Session> owner = session;
    session->task = recognizer->start(session->request, [this, owner, id](const std::optional<SpeechResult> &result,
                                                                          const std::optional<QString> &error) {
        // Each session knows its task: a report of an earlier one never
        // reaches, stops or ends a newer session.
        const std::shared_ptr<Session> live = owner.lock();
        if (!live || !m_session || m_session->id != id) return;
        if (result) {
            emitEvent({{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("text"), result->text},
                       {QStringLiteral("isFinal"), result->isFinal}});
            // A final result ends the session here, so an error delivered along with it is not
            // reported. With a partial result, both events go out, the text first.
            if (result->isFinal) {
                stop(false);
                end();
                return;
            }
        }
        if (error) {
            // After stop() the flag is already false, so the error a cancelled task reports is not
            // shown as a failure; the listener just gets "done" and the end of the stream.
            if (m_isRunning) emitEvent(speechError(*error));
            stop(false);
            end();
        }
    });
}

void MacSpeechEngine::stop(bool finishRequest)
{
    if (m_audio->isRunning()) m_audio->stop();
    m_audio->removeTap();
    std::shared_ptr<SpeechAudioRequest> request;
    std::shared_ptr<SpeechRecognitionTask> task;
    if (m_session) {
        // Taking the pointers out makes a repeated stop() harmless: the second call finds null and
        // neither ends the audio nor cancels again.
        request = std::exchange(m_session->request, nullptr);
        task = std::exchange(m_session->task, nullptr);
    }
    {
        const std::lock_guard guard(*m_requestLock);
        m_tapRequest->reset();
    }
    // Must come before cancel() below, or the cancellation could be emitted as an error.
    m_isRunning = false;
    if (finishRequest && request) request->endAudio();
    if (task) task->cancel();
}

MacSpeechBridge::MacSpeechBridge(std::shared_ptr<SpeechSystem> system, std::shared_ptr<SpeechAudioInput> audio,
                                 ChannelMessenger *messenger)
    : m_engine(std::make_unique<MacSpeechEngine>(std::move(system), std::move(audio))),
      m_methodChannel(QStringLiteral("parvel/macos_stt"), ChannelSide::Host, messenger),
      m_eventChannel(QStringLiteral("parvel/macos_stt/events"), ChannelSide::Host, messenger)
{
    MacSpeechEngine *engine = m_engine.get();
    m_eventChannel.setStreamHandler(
        [engine](const QVariant &arguments, std::shared_ptr<EventSink> sink) {
            // Arguments that are no map give an empty one, so the defaults apply: "en_US" and
            // on-device. A value of another type, such as the text "false" for onDevice, also
            // counts as absent.
            const QVariantMap args = arguments.toMap();
            const QVariant locale = args.value(QStringLiteral("localeId"));
            const QVariant onDevice = args.value(QStringLiteral("onDevice"));
            engine->start(locale.typeId() == QMetaType::QString ? locale.toString() : QStringLiteral("en_US"),
                          onDevice.typeId() == QMetaType::Bool ? onDevice.toBool() : true, sink);
        },
        // A running session goes on; what it posts later reaches nobody.
        [engine](const QVariant &) { engine->dropSink(); });
    m_methodChannel.setMethodCallHandler(
        [this](const MethodCall &call, MethodChannel::Reply reply) { handle(call, reply); });
}

MacSpeechBridge::~MacSpeechBridge()
{
    // The handlers hold plain pointers to this bridge and its engine, so they are removed before
    // the members are destroyed.
    m_methodChannel.setMethodCallHandler({});
    m_eventChannel.setStreamHandler({});
}

void MacSpeechBridge::handle(const MethodCall &call, const MethodChannel::Reply &reply)
{
    const QString &method = call.method;
    SpeechSystem &system = m_engine->system();
    if (method == QLatin1String("isAvailable")) {
        reply(MethodResult::success(m_engine->isAvailable()));
    } else if (method == QLatin1String("authStatus")) {
        reply(MethodResult::success(system.authorizationStatus()));
    } else if (method == QLatin1String("requestAuth")) {
        // Answered without asking the user: macOS ends a process that requests speech access
        // without a usage text.
        if (!m_engine->launchAndUsageHold()) {
            reply(MethodResult::success(QStringLiteral("unavailable")));
            return;
        }
        const QString status = system.authorizationStatus();
        if (status != QLatin1String("notDetermined")) {
            reply(MethodResult::success(status));
            return;
        }
        // Only an undecided permission leads to a prompt. The reply is copied into the callback,
        // as the answer comes after this method has returned.
        system.requestAuthorization([reply](const QString &answer) { reply(MethodResult::success(answer)); });
    } else if (method == QLatin1String("locales")) {
        reply(MethodResult::success(system.supportedLocales()));
    } else if (method == QLatin1String("stop")) {
        // Unlike "cancel", this marks the end of the audio on the request before the task is
        // cancelled.
        m_engine->stop(true);
        reply(MethodResult::success());
    } else if (method == QLatin1String("cancel")) {
        m_engine->stop(false);
        reply(MethodResult::success());
    } else {
        reply(MethodResult::notImplemented());
    }
}
