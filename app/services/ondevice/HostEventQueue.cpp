/*
 * Turns the callbacks of host channels into events that a coroutine can await one at a time.
 * Callbacks push to the queue and next() takes from its front, so events keep their order of
 * arrival.
 */
#include "services/ondevice/HostEventQueue.h"

#include "services/channels/EventChannel.h"
#include "utils/NextSignal.h"

#include <QPointer>

#include <memory>

void HostEventQueue::push(Event event)
{
    m_events.push_back(std::move(event));
    // Emitted after the event is stored, so a resumed reader finds it.
    Q_EMIT arrived();
}

QCoro::Task<std::optional<HostEventQueue::Event>> HostEventQueue::next(int timeoutMs)
{
    // Events that came earlier are returned without waiting; the second check tells an arrival
    // from a timeout.
    if (m_events.empty()) co_await NextSignal(this, &HostEventQueue::arrived, timeoutMs);
    if (m_events.empty()) co_return std::nullopt;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    co_return event;
}

void HostEventQueue::listen(const EventChannel &channel, const QVariant &arguments)
{
    // The channel may keep the callbacks longer than this queue lives, so they hold a guarded
    // pointer.
    const QPointer<HostEventQueue> self(this);
    const bool listening = channel.listen(
        arguments,
        [self](const QVariant &event) {
            if (self) self->push({.kind = Event::Kind::Value, .value = event});
        },
        [self](const QString &code, const QString &message, const QVariant &) {
            if (self) self->push({.kind = Event::Kind::Error, .code = code, .message = message});
        },
        [self] {
            if (self) self->push({.kind = Event::Kind::End});
        });
    if (!listening) push({.kind = Event::Kind::NoHandler});
}

QCoro::Task<std::optional<MethodResult>> HostEventQueue::invoke(const MethodChannel &channel, const QString &method,
                                                                const QVariant &arguments, int timeoutMs)
{
    // Each invocation has its own queue; a result that comes after the timeout finds it gone and
    // is dropped.
    auto queue = std::make_unique<HostEventQueue>();
    const QPointer<HostEventQueue> target(queue.get());
    channel.invokeMethod(method, arguments, [target](MethodResult result) {
        if (target) target->push({.kind = Event::Kind::Result, .result = std::move(result)});
    });
    const std::optional<Event> event = co_await queue->next(timeoutMs);
    if (!event) co_return std::nullopt;
    co_return event->result;
}
