/*
 * Routes method calls and event streams between the App and host sides of one process, finding the
 * handler under a key made of side and channel name. Calls, answers, stream starts and events are
 * queued on the messenger's event loop, whereas onCancel runs directly inside listen() or
 * cancel(). The listener table owns each subscription and sinks hold only weak pointers to it. The
 * tables have no lock, so handlers and listeners must be changed on the messenger's thread.
 */
#include "services/channels/ChannelMessenger.h"

#include <QCoreApplication>
#include <QMetaObject>

// One subscription's callbacks. active turns false on cancel, replacement or end of stream and
// never returns to true; a new subscription gets a new Listener.
struct ChannelMessenger::Listener {
    EventChannel::OnEvent onEvent;
    EventChannel::OnError onError;
    EventChannel::OnDone onDone;
    bool active = true;
};

namespace
{

// Hands events to the listener on the event loop; once the listener cancelled or
// was replaced, late events from the producer are dropped.
class QueuedEventSink final : public EventSink
{
public:
    QueuedEventSink(ChannelMessenger *messenger, std::weak_ptr<ChannelMessenger::Listener> listener,
                    std::function<void(const std::function<void()> &)> post)
        : m_messenger(messenger), m_listener(std::move(listener)), m_post(std::move(post))
    {
    }

    void success(const QVariant &event) override
    {
        // Captures the weak pointer and a copy of the event, not the sink itself, so an event
        // already queued still arrives after the producer has let go of its sink.
        m_post([l = m_listener, event] {
            deliver(l, [&](auto &x) {
                if (x.onEvent) x.onEvent(event);
            });
        });
    }
    void error(const QString &code, const QString &message, const QVariant &details) override
    {
        m_post([l = m_listener, code, message, details] {
            deliver(l, [&](auto &x) {
                if (x.onError) x.onError(code, message, details);
            });
        });
    }
    void endOfStream() override
    {
        m_post([l = m_listener] {
            deliver(l, [&](auto &x) {
                // Cleared before onDone runs, so events or a second end queued behind this one are
                // dropped.
                x.active = false;
                if (x.onDone) x.onDone();
            });
        });
    }

    template <typename F> static void deliver(const std::weak_ptr<ChannelMessenger::Listener> &weak, F &&f);

private:
    QPointer<ChannelMessenger> m_messenger;
    std::weak_ptr<ChannelMessenger::Listener> m_listener;
    std::function<void(const std::function<void()> &)> m_post;
};

} // namespace

template <typename F> void QueuedEventSink::deliver(const std::weak_ptr<ChannelMessenger::Listener> &weak, F &&f)
{
    // The check happens at delivery, not at posting, so a cancel also stops events already in the
    // queue. The strong pointer keeps the callbacks alive while one of them runs, even if it
    // cancels its own subscription.
    auto strong = weak.lock();
    if (strong && strong->active) {
        f(*strong);
    }
}

ChannelMessenger::ChannelMessenger(QObject *parent) : QObject(parent) {}
ChannelMessenger::~ChannelMessenger() = default;

ChannelMessenger &ChannelMessenger::instance()
{
    static ChannelMessenger messenger;
    return messenger;
}

QString ChannelMessenger::key(ChannelSide side, const QString &channel)
{
    // The prefix lets both sides register on the same channel: "clock" becomes "app:clock" or
    // "host:clock".
    return (side == ChannelSide::App ? QStringLiteral("app:") : QStringLiteral("host:")) + channel;
}

static ChannelSide otherSide(ChannelSide side)
{
    return side == ChannelSide::App ? ChannelSide::Host : ChannelSide::App;
}

void ChannelMessenger::setMethodHandler(ChannelSide side, const QString &channel, MethodChannel::Handler handler)
{
    // An empty handler unregisters the channel, so the table never holds one that cannot be
    // called.
    if (handler) {
        m_methodHandlers.insert(key(side, channel), std::move(handler));
    } else {
        m_methodHandlers.remove(key(side, channel));
    }
}

bool ChannelMessenger::hasMethodHandler(ChannelSide side, const QString &channel) const
{
    return m_methodHandlers.contains(key(side, channel));
}

void ChannelMessenger::send(ChannelSide from, const QString &channel, const MethodCall &call,
                            MethodChannel::Reply onResult)
{
    const QString target = key(otherSide(from), channel);
    QMetaObject::invokeMethod(
        this,
        [this, target, call, onResult = std::move(onResult)]() mutable {
            // Looked up when the queued call runs, so a handler registered or removed after send()
            // returned still counts.
            const auto it = m_methodHandlers.constFind(target);
            if (it == m_methodHandlers.constEnd()) {
                if (onResult) onResult(MethodResult::noHandler());
                return;
            }
            // Copy the handler: it may replace itself while it runs.
            const MethodChannel::Handler handler = it.value();
            // Shared because the handler may copy its reply callback or keep it for later; every
            // copy must see the same flag.
            auto answered = std::make_shared<bool>(false);
            handler(call, [this, answered, onResult](MethodResult result) {
                if (*answered) return; // a second answer is a handler fault; the first one stands
                *answered = true;
                if (!onResult) return;
                // Queued again, so a handler that answers at once does not run the caller's
                // onResult inside itself. A handler that never answers leaves onResult uncalled.
                QMetaObject::invokeMethod(
                    this, [onResult, result = std::move(result)] { onResult(result); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void ChannelMessenger::setStreamHandler(ChannelSide side, const QString &channel, EventChannel::OnListen onListen,
                                        EventChannel::OnCancel onCancel)
{
    if (onListen) {
        // Changes only the table entry: a listener already subscribed keeps the sink it was given.
        m_streamHandlers.insert(key(side, channel), {std::move(onListen), std::move(onCancel)});
    } else {
        m_streamHandlers.remove(key(side, channel));
    }
}

bool ChannelMessenger::listen(ChannelSide from, const QString &channel, const QVariant &arguments,
                              EventChannel::OnEvent onEvent, EventChannel::OnError onError, EventChannel::OnDone onDone)
{
    const QString producerKey = key(otherSide(from), channel);
    const auto it = m_streamHandlers.constFind(producerKey);
    // Refuses before touching the listener table, so an existing subscription survives a failed
    // attempt.
    if (it == m_streamHandlers.constEnd()) {
        return false;
    }
    const QString listenerKey = key(from, channel);
    if (auto previous = m_listeners.take(listenerKey)) {
        // Deactivated before onCancel, so anything the producer still sends to the old sink is
        // dropped. onCancel receives the new subscription's arguments, and it runs before the new
        // onListen, which is only queued below.
        previous->active = false;
        if (it->onCancel) it->onCancel(arguments);
    }
    auto listener = std::make_shared<Listener>(Listener{std::move(onEvent), std::move(onError), std::move(onDone)});
    m_listeners.insert(listenerKey, listener);
    // Whichever thread the producer calls the sink from, the listener's callbacks run on the
    // messenger's thread.
    auto sink = std::make_shared<QueuedEventSink>(this, std::weak_ptr<Listener>(listener), [this](const auto &fn) {
        QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
    });
    // The queued start holds its own copy, so it still runs if the stream handler is removed in
    // the meantime.
    const StreamHandler handler = it.value();
    QMetaObject::invokeMethod(
        this, [handler, arguments, sink] { handler.onListen(arguments, sink); }, Qt::QueuedConnection);
    return true;
}

void ChannelMessenger::cancel(ChannelSide from, const QString &channel, const QVariant &arguments)
{
    // Taking the entry makes a repeated cancel return early, so onCancel is not called twice. A
    // stream that ended by itself keeps its entry, so cancelling it afterwards still reaches
    // onCancel.
    auto listener = m_listeners.take(key(from, channel));
    if (!listener) {
        return;
    }
    listener->active = false;
    const auto it = m_streamHandlers.constFind(key(otherSide(from), channel));
    if (it != m_streamHandlers.constEnd() && it->onCancel) {
        it->onCancel(arguments);
    }
}
