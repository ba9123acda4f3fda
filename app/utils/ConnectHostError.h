#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

enum class ConnectHostErrorKind { shareWithPhone, usb, lanHostDown };

// The computer that shares its models (directly, by USB or through the relay)
// cannot be reached.
class ConnectHostError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
    static std::optional<ConnectHostErrorKind> classify(const nlohmann::ordered_json &error, bool remoteAccessOn,
                                                        const QString &serverUrl, bool usbModeOn);
    static std::optional<QString> userMessageFor(const nlohmann::ordered_json &error, bool remoteAccessOn,
                                                 const QString &serverUrl, bool usbModeOn);
    static bool isRelayUrl(const QString &url);
};
