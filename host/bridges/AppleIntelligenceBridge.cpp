/*
 * Answers the App's Apple Intelligence channels: method calls go through the bridge's handle(),
 * and answers are streamed by the stream handler. A listen picks a session, then runs the model on
 * a thread pool, and each piece of text is posted back to the main thread for that listen's sink.
 * A shared flag per listen asks its task to stop. The handler keeps one chat session under its key
 * for later "continue" turns, and one warm session for the next new chat without instructions.
 */
#include "AppleIntelligenceBridge.h"

#include "AppleSnapshotPieces.h"

#include <QCoreApplication>
#include <QThreadPool>

// Shared by m_listen and the closures posted for one listen, so a late end marker marks its own
// listen and not a newer one.
struct AppleIntelligenceStreamHandler::Listen {
    // The listener got its end marker or its error: a cancellation reported
    // for it afterwards is not a cancellation of anything.
    bool ended = false;
};

namespace
{

const QString kAppleUnavailable = QStringLiteral("Apple Intelligence needs iOS 26 or macOS 26 on a supported device.");
const QString kAppleCouldNot = QStringLiteral("Apple Intelligence couldn't answer: ");

// One pool for all handlers in the process, apart from Qt's global one, so waiting for it does not
// wait for unrelated work.
QThreadPool &applePool()
{
    static QThreadPool pool;
    return pool;
}

// The call is queued even from the main thread, which keeps values in the order they were posted.
// Without an application object it is dropped.
void applePostToMain(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Booleans and texts do not count, so a maxTokens of "512" falls back to the default.
bool appleIsNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Nothing for a missing value or one of another type, which keeps both apart from an empty text.
std::optional<QString> appleText(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

} // namespace

AppleIntelligenceStreamHandler::AppleIntelligenceStreamHandler(std::shared_ptr<AppleSystemModel> model)
    : m_model(std::move(model))
{
}

AppleIntelligenceStreamHandler::~AppleIntelligenceStreamHandler()
{
    // The flag goes up before the wait, so that a running answer can stop early. The wait covers
    // the whole pool, including tasks of earlier listens.
    if (m_task) m_task->store(true);
    waitForTasks();
}

void AppleIntelligenceStreamHandler::waitForTasks()
{
    applePool().waitForDone();
}

QString AppleIntelligenceStreamHandler::message(const AppleGenerationError &error)
{
    switch (error.kind()) {
    case AppleGenerationError::Kind::exceededContextWindowSize:
        return QStringLiteral("This chat is too long for Apple Intelligence. Start a new chat to continue.");
    case AppleGenerationError::Kind::assetsUnavailable:
        return QStringLiteral("Apple Intelligence is still getting ready on this device. Try again in a few minutes.");
    case AppleGenerationError::Kind::guardrailViolation:
        return QStringLiteral("Apple Intelligence declined to answer this request.");
    case AppleGenerationError::Kind::unsupportedLanguageOrLocale:
        return QStringLiteral("Apple Intelligence doesn't support this language yet.");
    case AppleGenerationError::Kind::rateLimited:
        return QStringLiteral("Apple Intelligence is busy. Try again in a moment.");
    case AppleGenerationError::Kind::other:
        break;
    }
    return kAppleCouldNot + error.description();
}

// The task holds its own references to flag and session, so it can wind down after this lets go of
// them. With the chat session gone, a later "continue" gets apple_ai_session_lost; the warm
// session stays.
void AppleIntelligenceStreamHandler::cancel()
{
    if (m_task) m_task->store(true);
    m_task.reset();
    m_chatSession.reset();
    m_chatSessionKey.reset();
}

// Only forgets the kept chat: an answer in progress goes on with its own reference to the session.
void AppleIntelligenceStreamHandler::resetSession()
{
    m_chatSession.reset();
    m_chatSessionKey.reset();
}

void AppleIntelligenceStreamHandler::onCancel()
{
    // The channel also reports the cancellation of a listen that already
    // ended; the kept session stays then, so the next turn can continue it.
    if (m_listen && m_listen->ended) return;
    cancel();
}

void AppleIntelligenceStreamHandler::prewarm(const std::optional<QString> &sessionKey)
{
    if (!m_model->isSupportedSystem() || m_model->availability() != AppleSystemModel::Availability::available) return;
    // Two empty optionals compare equal, hence the separate test that there is a key at all.
    if (sessionKey && m_chatSessionKey == sessionKey && m_chatSession) {
        m_chatSession->prewarm();
        return;
    }
    // Made without instructions, so only a new chat that has none can take it over.
    std::shared_ptr<AppleModelSession> session = m_model->makeSession(std::nullopt);
    if (!session) return;
    session->prewarm();
    m_warmSession = std::move(session);
}

void AppleIntelligenceStreamHandler::onListen(const QVariant &arguments, const std::shared_ptr<EventSink> &sink)
{
    const QVariantMap args = arguments.toMap();
    const QString prompt = appleText(args, QStringLiteral("prompt")).value_or(QString());
    const QString instructions = appleText(args, QStringLiteral("instructions")).value_or(QString());
    const QVariant maxValue = args.value(QStringLiteral("maxTokens"));
    // Fractions are cut off: 512.9 becomes 512.
    const int maxTokens = appleIsNumber(maxValue) ? int(maxValue.toDouble()) : 1024;
    const QVariant temperatureValue = args.value(QStringLiteral("temperature"));
    const double temperature = appleIsNumber(temperatureValue) ? temperatureValue.toDouble() : 0.7;
    const std::optional<QString> key = appleText(args, QStringLiteral("sessionKey"));
    const bool continuing = appleText(args, QStringLiteral("mode")) == QStringLiteral("continue");

    auto listen = std::make_shared<Listen>();
    m_listen = listen;
    if (!m_model->isSupportedSystem()) {
        // Set before the error goes out, so a cancellation that follows it finds the listen ended
        // and leaves the kept session alone.
        listen->ended = true;
        sink->error(QStringLiteral("apple_ai_unavailable"), kAppleUnavailable);
        return;
    }
    // A new listen stops the one before it, whose end marker still goes to its own sink.
    if (m_task) m_task->store(true);

    std::shared_ptr<AppleModelSession> session;
    if (!continuing) {
        if (!instructions.isEmpty())
            session = m_model->makeSession(instructions);
        else
            session = m_warmSession ? m_warmSession : m_model->makeSession(std::nullopt);
        // Given up whether it was used or not, so a warm session never serves two chats.
        m_warmSession.reset();
        if (key) {
            // A new chat with a key replaces the kept one; without a key the older chat can still
            // be continued. If no session could be made, null is kept here and a later "continue"
            // is refused.
            m_chatSession = session;
            m_chatSessionKey = key;
        }
    } else if (key && m_chatSessionKey == key && m_chatSession) {
        session = m_chatSession;
    } else {
        listen->ended = true;
        sink->error(QStringLiteral("apple_ai_session_lost"), QStringLiteral("Apple Intelligence session ended."));
        return;
    }

    // A fresh flag each time, because an earlier task may still be reading its own.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_task = cancelled;
    // Each value goes to this listen's sink on the main thread, in order.
    const auto post = [sink, listen](std::function<void(EventSink &)> send, bool last) {
        applePostToMain([sink, listen, send = std::move(send), last] {
            // Set on the main thread right before the last value is sent, so a cancellation caused
            // by that value already sees it.
            if (last) listen->ended = true;
            send(*sink);
        });
    };
    // The session is captured by value, so cancel() or resetSession() cannot destroy it under the
    // running task.
    applePool().start([session, prompt, temperature, maxTokens, cancelled, post] {
        if (!session) {
            post([](EventSink &s) { s.error(QStringLiteral("apple_ai_failed"), kAppleCouldNot + "no session"); }, true);
            return;
        }
        AppleSnapshotPieces pieces;
        try {
            session->streamResponse(
                prompt, temperature, maxTokens,
                [&](const QString &snapshot) {
                    // Text that arrives after a cancellation is dropped, but the end marker below
                    // is still posted.
                    if (cancelled->load()) return;
                    if (std::optional<QString> piece = pieces.next(snapshot))
                        post([text = *piece](EventSink &s) { s.success(text); }, false);
                },
                *cancelled);
            post([](EventSink &s) { s.endOfStream(); }, true);
        } catch (const AppleGenerationCancelled &) {
            // For the listener a cancellation is a normal end, not an error.
            post([](EventSink &s) { s.endOfStream(); }, true);
        } catch (const AppleGenerationError &e) {
            // A full context has its own code, so the App can tell it from the other kinds, which
            // share one code and differ only in text.
            const QString code = e.kind() == AppleGenerationError::Kind::exceededContextWindowSize
                                     ? QStringLiteral("apple_ai_context")
                                     : QStringLiteral("apple_ai_generation");
            const QString text = message(e);
            post([code, text](EventSink &s) { s.error(code, text); }, true);
        } catch (const std::exception &e) {
            const QString text = kAppleCouldNot + QString::fromUtf8(e.what());
            post([text](EventSink &s) { s.error(QStringLiteral("apple_ai_failed"), text); }, true);
        }
    });
}

AppleIntelligenceBridge::AppleIntelligenceBridge(std::shared_ptr<AppleSystemModel> model, ChannelMessenger *messenger)
    : m_model(model), m_methodChannel(QStringLiteral("parvel/apple_ai"), ChannelSide::Host, messenger),
      m_eventChannel(QStringLiteral("parvel/apple_ai/stream"), ChannelSide::Host, messenger),
      m_streamHandler(std::make_unique<AppleIntelligenceStreamHandler>(std::move(model)))
{
    // The closures hold this plain pointer, which is good only until m_streamHandler is destroyed.
    AppleIntelligenceStreamHandler *handler = m_streamHandler.get();
    m_eventChannel.setStreamHandler(
        [handler](const QVariant &arguments, std::shared_ptr<EventSink> sink) { handler->onListen(arguments, sink); },
        [handler](const QVariant &) { handler->onCancel(); });
    m_methodChannel.setMethodCallHandler(
        [this](const MethodCall &call, MethodChannel::Reply reply) { handle(call, reply); });
}

// Both handlers come off before the members are destroyed, since they point at this object and its
// stream handler.
AppleIntelligenceBridge::~AppleIntelligenceBridge()
{
    m_methodChannel.setMethodCallHandler({});
    m_eventChannel.setStreamHandler({});
}

QVariantMap AppleIntelligenceBridge::availability() const
{
    const auto unavailable = [](const char *reason) {
        return QVariantMap{{QStringLiteral("available"), false},
                           {QStringLiteral("reason"), QString::fromLatin1(reason)}};
    };
    // The system is checked first: on an unsupported one the model's own availability is not asked
    // for.
    if (!m_model->isSupportedSystem()) return unavailable("unsupportedOS");
    switch (m_model->availability()) {
    case AppleSystemModel::Availability::available:
        return QVariantMap{{QStringLiteral("available"), true}};
    case AppleSystemModel::Availability::deviceNotEligible:
        return unavailable("deviceNotEligible");
    case AppleSystemModel::Availability::appleIntelligenceNotEnabled:
        return unavailable("appleIntelligenceNotEnabled");
    case AppleSystemModel::Availability::modelNotReady:
        return unavailable("modelNotReady");
    case AppleSystemModel::Availability::other:
        break;
    }
    return unavailable("unavailable");
}

// Each branch replies once, an unknown method with notImplemented, so no caller is left waiting.
void AppleIntelligenceBridge::handle(const MethodCall &call, const MethodChannel::Reply &reply)
{
    const QString &method = call.method;
    if (method == QLatin1String("availability")) {
        reply(MethodResult::success(availability()));
    } else if (method == QLatin1String("isAvailable")) {
        const QVariant available = availability().value(QStringLiteral("available"));
        reply(MethodResult::success(available.typeId() == QMetaType::Bool && available.toBool()));
    } else if (method == QLatin1String("cancel")) {
        // Unlike onCancel(), this drops the chat session even when the last listen has already
        // ended.
        m_streamHandler->cancel();
        reply(MethodResult::success());
    } else if (method == QLatin1String("prewarm")) {
        m_streamHandler->prewarm(appleText(call.arguments.toMap(), QStringLiteral("sessionKey")));
        reply(MethodResult::success());
    } else if (method == QLatin1String("resetSession")) {
        m_streamHandler->resetSession();
        reply(MethodResult::success());
    } else {
        reply(MethodResult::notImplemented());
    }
}
