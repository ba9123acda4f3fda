/*
 * Builds a channel's text name; device 2 with tunnel 7 gives "usb-2-7", while lan and relay ignore
 * both numbers.
 */
#include "desktop/homehost/proxy/HostChannel.h"

QString HostChannel::name() const
{
    switch (kind) {
    case Kind::lan:
        return QStringLiteral("lan");
    case Kind::relay:
        return QStringLiteral("relay");
    case Kind::usb:
        break;
    }
    return QStringLiteral("usb-%1-%2").arg(device).arg(tunnel);
}
