#pragma once

#include "services/channels/MethodChannel.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

// Pushes events from the side that owns a stream handler to the side that listens.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void success(const QVariant &event) = 0;
    virtual void error(const QString &code, const QString &message, const QVariant &details = {}) = 0;
    virtual void endOfStream() = 0;
};

class EventChannel
{
public:
    using OnListen = std::function<void(const QVariant &arguments, std::shared_ptr<EventSink> sink)>;
    using OnCancel = std::function<void(const QVariant &arguments)>;
    using OnEvent = std::function<void(const QVariant &event)>;
    using OnError = std::function<void(const QString &code, const QString &message, const QVariant &details)>;
    using OnDone = std::function<void()>;

    EventChannel(QString name, ChannelSide side, ChannelMessenger *messenger = nullptr);

    const QString &name() const { return m_name; }

    // The producing side: called when the other side starts or stops listening.
    void setStreamHandler(OnListen onListen, OnCancel onCancel = {}) const;

    // The listening side. One subscription per channel at a time, as with a
    // broadcast stream: listening again replaces the previous listener.
    // Returns false when nobody produces on the channel.
    bool listen(const QVariant &arguments, OnEvent onEvent, OnError onError = {}, OnDone onDone = {}) const;
    void cancel(const QVariant &arguments = {}) const;

private:
    QString m_name;
    ChannelSide m_side;
    ChannelMessenger *m_messenger;
};
