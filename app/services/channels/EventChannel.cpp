/*
 * Forwards each call to the messenger with this channel's name and side. The subscription lives in
 * the messenger, so channel objects sharing name, side and messenger act on the same one.
 */
#include "services/channels/EventChannel.h"

#include "services/channels/ChannelMessenger.h"

// The messenger is not owned and must outlive the channel.
EventChannel::EventChannel(QString name, ChannelSide side, ChannelMessenger *messenger)
    : m_name(std::move(name)), m_side(side), m_messenger(messenger ? messenger : &ChannelMessenger::instance())
{
}

void EventChannel::setStreamHandler(OnListen onListen, OnCancel onCancel) const
{
    m_messenger->setStreamHandler(m_side, m_name, std::move(onListen), std::move(onCancel));
}

bool EventChannel::listen(const QVariant &arguments, OnEvent onEvent, OnError onError, OnDone onDone) const
{
    return m_messenger->listen(m_side, m_name, arguments, std::move(onEvent), std::move(onError), std::move(onDone));
}

void EventChannel::cancel(const QVariant &arguments) const
{
    m_messenger->cancel(m_side, m_name, arguments);
}
