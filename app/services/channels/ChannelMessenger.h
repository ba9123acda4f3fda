/*
 * Joins the two sides of each channel through three tables: method handlers, stream handlers and
 * current listeners. Handlers are stored under the side that registered them and listeners under
 * the side that listens, so send(), listen() and cancel() look up handlers under the side opposite
 * the caller's.
 */
#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <QHash>
#include <QObject>
#include <memory>

// The in-process transport behind every channel: one handler table per side.
class ChannelMessenger : public QObject
{
    Q_OBJECT
public:
    explicit ChannelMessenger(QObject *parent = nullptr);
    ~ChannelMessenger() override;

    // The process-wide messenger the host and the App share.
    static ChannelMessenger &instance();

    void setMethodHandler(ChannelSide side, const QString &channel, MethodChannel::Handler handler);
    bool hasMethodHandler(ChannelSide side, const QString &channel) const;
    void send(ChannelSide from, const QString &channel, const MethodCall &call, MethodChannel::Reply onResult);

    void setStreamHandler(ChannelSide side, const QString &channel, EventChannel::OnListen onListen,
                          EventChannel::OnCancel onCancel);
    bool listen(ChannelSide from, const QString &channel, const QVariant &arguments, EventChannel::OnEvent onEvent,
                EventChannel::OnError onError, EventChannel::OnDone onDone);
    void cancel(ChannelSide from, const QString &channel, const QVariant &arguments);

    // Public so that the event sink, a class outside this one, can name it.
    struct Listener;

private:
    // onListen is set in every stored entry; onCancel may be empty and must be checked before a
    // call.
    struct StreamHandler {
        EventChannel::OnListen onListen;
        EventChannel::OnCancel onCancel;
    };
    static QString key(ChannelSide side, const QString &channel);

    QHash<QString, MethodChannel::Handler> m_methodHandlers;
    QHash<QString, StreamHandler> m_streamHandlers;
    // One entry per side and channel, which is what limits a channel to a single subscription.
    QHash<QString, std::shared_ptr<Listener>> m_listeners;
};
