#pragma once

#include "services/channels/MethodChannel.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <deque>
#include <optional>

#include <qcoro/qcorotask.h>

class EventChannel;

// What the host sends an on-device endpoint, kept until the endpoint reads it:
// the events of a listened stream and method results, each read with a time limit
// so a host that never answers cannot hold a reply forever.
class HostEventQueue : public QObject
{
    Q_OBJECT
public:
    struct Event {
        enum class Kind { Value, End, Error, NoHandler, Result };
        Kind kind = Kind::Value;
        QVariant value;
        QString code;
        QString message;
        MethodResult result;
    };

    HostEventQueue() = default;

    void push(Event event);
    // The next event; none when `timeoutMs` passes first.
    QCoro::Task<std::optional<Event>> next(int timeoutMs);

    // Listens to the channel and queues its events (NoHandler when nobody produces).
    void listen(const EventChannel &channel, const QVariant &arguments);
    // Invokes the method and waits for its result; none after `timeoutMs`.
    static QCoro::Task<std::optional<MethodResult>> invoke(const MethodChannel &channel, const QString &method,
                                                           const QVariant &arguments, int timeoutMs);

Q_SIGNALS:
    void arrived();

private:
    std::deque<Event> m_events;
};
