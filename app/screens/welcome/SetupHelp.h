#pragma once

#include "models/LanServerError.h"
#include "utils/ConnectHostError.h"
#include "utils/NetworkIssue.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What a set-up or connection problem's help says: the title, the steps and
// whether LM Studio's server settings are pictured. The help dialogs and the
// network banner are drawn from it.
struct SetupHelpContent {
    QString title{};
    QStringList steps{};
    QString icon{};
    bool screenshot = false;

    // {title, steps (numbered when there are two or more), icon, screenshot, screenshotLabel}
    QVariantMap toVariantMap() const;
};

namespace SetupHelp
{
// The LM Studio help for a server on the local network that is off or refuses connections.
SetupHelpContent lanHelp(LanServerErrorKind kind);
// The help for an unreachable desktop host; a host on the LAN that is down gets the LAN help.
SetupHelpContent hostHelp(ConnectHostErrorKind kind);
// The host help that applies to an error, or none when the error is no
// desktop-host problem. A LAN host that is down while another back-end than
// LM Studio is active gets the "share with phone" help.
std::optional<SetupHelpContent> connectHostHelpFor(const QString &error, bool remoteAccessActive,
                                                   const QString &providerKind, const QString &serverUrl, bool usbMode);
// The help the home screen and start-up show for a connection error that is no
// plain failure: the host help, else the LM Studio LAN help; none otherwise.
std::optional<SetupHelpContent> connectionErrorHelpFor(const QString &error, bool remoteAccessActive,
                                                       const QString &providerKind, const QString &serverUrl,
                                                       bool usbMode);
// The "Connection failed" dialog's message: the localhost advice when LM Studio
// on this machine does not answer, else "Connection Error: " and the error.
QString connectionFailedMessage(const QString &error, const QString &serverUrl);
// The network banner's title and step; the back-end's name is "LM Studio" when empty.
SetupHelpContent networkIssueHelp(const NetworkIssue &issue);
// "1. ", "2. " before each step when there are two or more; a single step stays bare.
QStringList numberedSteps(const QStringList &steps);
} // namespace SetupHelp
