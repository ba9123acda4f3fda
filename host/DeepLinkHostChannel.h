#pragma once

#include "services/channels/MethodChannel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The host's end of "net.zelqor.parvel/deeplink": it answers the App's
// "getInitialAction" with the link this process was started with, and sends
// every link a later start hands over as "handleAction".
class DeepLinkHostChannel : public QObject
{
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("net.zelqor.parvel/deeplink");
    // Tries while the App has no handler yet (it installs it during its start).
    static constexpr int kDeliveryTries = 100;
    static constexpr int kDeliveryRetryMs = 100;

    // `launchLinks`: this process's own arguments that are links; the first
    // that names an action is the launch action.
    explicit DeepLinkHostChannel(const QStringList &launchLinks, QObject *parent = nullptr);
    ~DeepLinkHostChannel() override;

    // A link handed over by a later start.
    void deliver(const QString &link);

private:
    void send(const QString &action, int triesLeft);

    MethodChannel m_channel;
    std::optional<QString> m_initialAction;
};
