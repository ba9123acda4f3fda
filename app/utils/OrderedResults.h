#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Results of work started one after another, some ready at once and some
// made on other threads, handed to one consumer on the owner's thread in the
// order the work was started: each as soon as it and everything before it is
// ready. Work whose future is cancelled (its pool shut down) is skipped.
// Keep it as a member of the owner: once the owner is gone, nothing arrives.
// A future keeps a copy of its result until its last copy is gone, wherever
// that happens: for a large result make T a shared pointer and let the
// consumer move the contents out, so they are freed where the consumer says.
template <typename T> class OrderedResults
{
public:
    using Consumer = std::function<void(T &&)>;

    OrderedResults(QObject *owner, Consumer consume) : m_owner(owner), m_consume(std::move(consume)) {}
    OrderedResults(const OrderedResults &) = delete;
    OrderedResults &operator=(const OrderedResults &) = delete;

    // Whether nothing is waiting: a result added now is consumed at once.
    bool idle() const { return m_slots.empty(); }

    void addReady(T value)
    {
        auto slot = std::make_shared<Slot>();
        slot->value = std::move(value);
        m_slots.push_back(std::move(slot));
        drain();
    }

    void add(QFuture<T> future)
    {
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        // Work that finished before it was added would be consumed inside
        // add(), before the caller could close the owner: it waits for the
        // event loop like any other.
        m_adding = true;
        future
            .then(m_owner,
                  [this, slot](QFuture<T> done) {
                      if (done.isCanceled() || done.resultCount() == 0)
                          slot->dropped = true;
                      else
                          slot->value = done.result();
                      if (m_adding)
                          QMetaObject::invokeMethod(
                              m_owner, [this] { drain(); }, Qt::QueuedConnection);
                      else
                          drain();
                  })
            .onCanceled(m_owner, [this, slot] {
                // A cancelled future skips the step above.
                if (slot->value) return;
                slot->dropped = true;
                drain();
            });
        m_adding = false;
    }

private:
    struct Slot {
        std::optional<T> value;
        bool dropped = false;
    };

    void drain()
    {
        // A consumer that adds work comes back here; the loop below takes it.
        if (m_draining) return;
        m_draining = true;
        const QPointer<QObject> alive(m_owner);
        while (!m_slots.empty() && (m_slots.front()->value || m_slots.front()->dropped)) {
            const std::shared_ptr<Slot> head = std::move(m_slots.front());
            m_slots.pop_front();
            if (head->dropped) continue;
            m_consume(std::move(*head->value));
            // The consumer may have closed the owner, and this with it.
            if (!alive) return;
        }
        m_draining = false;
    }

    QObject *m_owner;
    Consumer m_consume;
    std::deque<std::shared_ptr<Slot>> m_slots;
    bool m_draining = false;
    bool m_adding = false;
};
