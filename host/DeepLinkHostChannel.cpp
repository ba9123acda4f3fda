/*
 * Carries link actions to the App in two ways: the launch action waits here until the App asks for
 * it, while later links are pushed through deliver and send, which repeats a push until the App
 * has a handler.
 */
#include "DeepLinkHostChannel.h"

#include "InstanceHandOff.h"

#include <QPointer>
#include <QTimer>

#include <utility>

DeepLinkHostChannel::DeepLinkHostChannel(const QStringList &launchLinks, QObject *parent)
    : QObject(parent), m_channel(channelName, ChannelSide::Host)
{
    for (const QString &link : launchLinks) {
        if ((m_initialAction = InstanceHandOff::actionForLink(link))) break;
    }
    m_channel.setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method != QLatin1String("getInitialAction")) {
            reply(MethodResult::notImplemented());
            return;
        }
        // The launch action is handed out once.
        const std::optional<QString> action = std::exchange(m_initialAction, std::nullopt);
        reply(MethodResult::success(action ? QVariant(*action) : QVariant()));
    });
}

DeepLinkHostChannel::~DeepLinkHostChannel()
{
    // The handler captures this, so it is removed before the members it uses are destroyed.
    m_channel.setMethodCallHandler({});
}

void DeepLinkHostChannel::deliver(const QString &link)
{
    if (const std::optional<QString> action = InstanceHandOff::actionForLink(link)) send(*action, kDeliveryTries);
}

// Only NoHandler is retried; an error reply ends the attempt. With 100 tries 100 ms apart, an
// action is dropped after roughly ten seconds.
void DeepLinkHostChannel::send(const QString &action, int triesLeft)
{
    QPointer<DeepLinkHostChannel> self(this);
    m_channel.invokeMethod(QStringLiteral("handleAction"), action, [self, action, triesLeft](MethodResult result) {
        if (!self || result.kind != MethodResult::Kind::NoHandler || triesLeft <= 1) return;
        QTimer::singleShot(kDeliveryRetryMs, self, [self, action, triesLeft] {
            if (self) self->send(action, triesLeft - 1);
        });
    });
}
