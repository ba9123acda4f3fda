#pragma once

// "Share with Phone" for composed-app tests: the LAN server bound to
// 127.0.0.1 on a free port (returned) behind one made-up Wi-Fi address, and
// usbmuxd looked for in the test's folder, never the system's.
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "support/LlamaServerPeer.h"

#include <QDir>
#include <QHostAddress>
#include <QTemporaryDir>

inline int shareOnLoopback(const QTemporaryDir &home)
{
    UsbmuxdClient::setSocketPathForTesting(home.filePath(QStringLiteral("no-usbmuxd")));
    DesktopLanServer &lan = DesktopLanServer::instance();
    lan.setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
    const int lanPort = LlamaServerPeer::freeLoopbackPort();
    lan.setPortRangeForTesting(lanPort, lanPort);
    lan.setInterfaceListerForTesting([] {
        return QList<LanInterfaceAddress>{{QStringLiteral("en0"), QStringLiteral("192.168.1.5")}};
    });
    return lanPort;
}
