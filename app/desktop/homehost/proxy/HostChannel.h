#pragma once

#include <QString>

// Which way a request came. Requests are told apart by channel and id: each
// USB tunnel numbers its requests itself, so every tunnel is a channel of
// its own.
struct HostChannel {
    enum class Kind { lan, relay, usb };
    Kind kind = Kind::relay;
    // A USB tunnel's device and its connection's number.
    int device = 0;
    quint64 tunnel = 0;

    static HostChannel lan() { return {Kind::lan}; }
    static HostChannel relay() { return {Kind::relay}; }
    static HostChannel usb(int device, quint64 tunnel) { return {Kind::usb, device, tunnel}; }

    // "lan", "relay" or "usb-<device>-<tunnel>": how the proxy keys its open
    // requests and how the logs name the channel.
    QString name() const;
    bool operator==(const HostChannel &) const = default;
};
