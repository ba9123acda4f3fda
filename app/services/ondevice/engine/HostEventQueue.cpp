/*
 * Bridges callback-style host channels to coroutines. Callbacks push events into a queue, and next
 * hands them out in order of arrival, waiting up to a time limit. invoke uses a short-lived queue
 * for a single method result, while textStream reads a listened stream until it ends or fails.
 * LeaveGuard tells the host to cancel when a reader goes away early.
 */
#include "services/ondevice/engine/HostEventQueue.h"

#include "models/ChatStreamChunk.h"
#include "services/channels/EventChannel.h"
#include "services/ondevice/engine/LocalInferenceError.h"
#include "utils/NextSignal.h"

#include <qcoro/qcoroasyncgenerator.h>

#include <QPointer>

#include <memory>

void HostEventQueue::push(Event event)
{
    // Stored before the signal, because a woken next looks in the queue for its event.
    m_events.push_back(std::move(event));
    Q_EMIT arrived();
}

QCoro::Task<std::optional<HostEventQueue::Event>> HostEventQueue::next(int timeoutMs)
{
    // Waits only when nothing is queued, so events that came in between two reads are not missed.
    // If the queue is still empty afterwards, the time has run out.
    if (m_events.empty()) co_await NextSignal(this, &HostEventQueue::arrived, timeoutMs);
    if (m_events.empty()) co_return std::nullopt;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    co_return event;
}

void HostEventQueue::listen(const EventChannel &channel, const QVariant &arguments)
{
    // The channel may hold these callbacks longer than the queue lives; the pointer turns null
    // then and late events are dropped.
    const QPointer<HostEventQueue> self(this);
    const bool listening = channel.listen(
        arguments,
        [self](const QVariant &event) {
            if (self) self->push(Event{Event::Kind::Value, event, {}, {}, {}});
        },
        [self](const QString &code, const QString &message, const QVariant &) {
            if (self) self->push(Event{Event::Kind::Error, {}, code, message, {}});
        },
        [self] {
            if (self) self->push(Event{Event::Kind::End, {}, {}, {}, {}});
        });
    // Reported as an event, so the reader learns of it through next like any other outcome.
    if (!listening) push(Event{Event::Kind::NoHandler, {}, {}, {}, {}});
}

QCoro::Task<std::optional<MethodResult>> HostEventQueue::invoke(const MethodChannel &channel, const QString &method,
                                                                const QVariant &arguments, int timeoutMs)
{
    auto queue = std::make_unique<HostEventQueue>();
    // After a timeout the queue is gone and a late result finds a null target.
    const QPointer<HostEventQueue> target(queue.get());
    channel.invokeMethod(method, arguments, [target](MethodResult result) {
        if (target) target->push(Event{Event::Kind::Result, {}, {}, {}, std::move(result)});
    });
    const std::optional<Event> event = co_await queue->next(timeoutMs);
    if (!event) co_return std::nullopt;
    co_return event->result;
}

HostEventQueue::LeaveGuard::~LeaveGuard()
{
    // Whoever sees the stream finish must set ended, or the host gets a cancel for it.
    if (ended) return;
    stream.cancel();
    if (alsoOnLeave) alsoOnLeave();
    MethodChannel(methodChannel, ChannelSide::App).invokeMethod(QStringLiteral("cancel"), {}, [](MethodResult) {});
}

QCoro::AsyncGenerator<ChatStreamChunk> HostEventQueue::textStream(TextStream modelInfo)
{
    const EventChannel stream(modelInfo.streamChannel, ChannelSide::App);
    HostEventQueue queue;
    queue.listen(stream, modelInfo.arguments);
    LeaveGuard leave{stream, modelInfo.methodChannel};
    for (;;) {
        const std::optional<Event> event = co_await queue.next(modelInfo.silenceMs);
        if (!event || event->kind == Event::Kind::Error || event->kind == Event::Kind::NoHandler) {
            // Cancelling is done by hand here, so the guard must stay quiet. The host's reply to
            // the cancel is awaited, for at most silenceMs, before the error is thrown.
            leave.ended = true;
            stream.cancel();
            const MethodChannel methods(modelInfo.methodChannel, ChannelSide::App);
            co_await invoke(methods, QStringLiteral("cancel"), QVariant(), modelInfo.silenceMs);
            if (!event) throw LocalInferenceError(modelInfo.silentMessage);
            if (event->kind == Event::Kind::NoHandler) throw LocalInferenceError(modelInfo.noHandlerMessage);
            throw LocalInferenceError(event->message.isEmpty() ? event->code : event->message);
        }
        // Comes after the failure check because Error and NoHandler events also carry a null value
        // and would otherwise pass for a normal end.
        if (event->kind == Event::Kind::End || event->value.isNull()) {
            leave.ended = true;
            co_return;
        }
        // Empty strings and values of other types produce no chunk, but they still restart the
        // silence limit.
        if (event->value.typeId() == QMetaType::QString && !event->value.toString().isEmpty())
            co_yield ChatStreamChunk::content(event->value.toString());
    }
}
