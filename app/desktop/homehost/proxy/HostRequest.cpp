#include "desktop/homehost/proxy/HostRequest.h"

QString HostRequestMessage::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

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
