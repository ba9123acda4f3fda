#pragma once

#include <QObject>
#include <QString>

#include <deque>

// The pieces of one in-process generation as they reach the event loop, kept
// until the reader takes them; `arrived` tells a waiting reader.
class LlamaReplyQueue : public QObject
{
    Q_OBJECT
public:
    struct Event {
        QString text;
        bool done = false;
        QString error; // set with done on failure
    };

    explicit LlamaReplyQueue(quint64 id);

    bool isEmpty() const { return m_events.empty(); }
    Event take();

Q_SIGNALS:
    void arrived();

private:
    std::deque<Event> m_events;
};
