/*
 * Picks one generation's text and its end out of the signals LlamaRuntime emits for all
 * generations, and holds them in arrival order until the reader takes them.
 */
#include "services/ondevice/engine/LlamaReplyQueue.h"

#include "services/ondevice/engine/LlamaRuntime.h"

LlamaReplyQueue::LlamaReplyQueue(quint64 id)
{
    LlamaRuntime &runtime = LlamaRuntime::instance();
    connect(&runtime, &LlamaRuntime::piece, this, [this, id](quint64 from, const QString &text) {
        if (from != id) return;
        m_events.push_back({text, false, {}});
        Q_EMIT arrived();
    });
    connect(&runtime, &LlamaRuntime::finished, this, [this, id](quint64 from, const QString &error) {
        if (from != id) return;
        m_events.push_back({{}, true, error});
        Q_EMIT arrived();
    });
}

LlamaReplyQueue::Event LlamaReplyQueue::take()
{
    // The queue must hold an event here, so check isEmpty() first: front() on an empty deque is
    // undefined.
    Event event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}
