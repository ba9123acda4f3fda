#pragma once

#include "services/channels/MethodChannel.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
class EventChannel;
class LocalInferenceError;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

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

    // How a host text stream talks to its engine's method channel.
    struct TextStream {
        QString streamChannel;
        QString methodChannel; // takes "cancel"
        QVariant arguments;
        int silenceMs = 120000;
        // The sentence for a host that went silent, has no handler, or sent an error.
        QString silentMessage;
        QString noHandlerMessage;
    };
    // The string events of a host stream as answer text, to the end of the
    // stream or a null event. A failure (an error event, no handler, silence
    // longer than the limit) tells the host to cancel first; a reader that stops
    // early stops listening and tells the host to cancel.
    static QCoro::AsyncGenerator<ChatStreamChunk> textStream(TextStream modelInfo);

    // Stops listening and tells the host to cancel when the reader leaves a
    // stream before its end (`ended` unset).
    struct LeaveGuard {
        const EventChannel &stream;
        QString methodChannel;
        std::function<void()> alsoOnLeave = {};
        bool ended = false;
        ~LeaveGuard();
    };

Q_SIGNALS:
    void arrived();

private:
    std::deque<Event> m_events;
};
