/*
 * Recognises from an error's text that the computer serving the models is unreachable, and picks
 * the advice to show. Control runs from userMessageFor through classify to matches; an error that
 * does not match yields nothing, so the caller can tell it apart from other failures. The
 * connection settings only choose between the kinds and never make an error match.
 */
#include "utils/ConnectHostError.h"

#include "utils/ErrorText.h"
#include "utils/HostedServices.h"
#include "utils/LocalNetworkUrl.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

// Reduces the error to its text first, so both overloads apply the same rules.
bool ConnectHostError::matches(const nlohmann::ordered_json &error)
{
    return matches(ErrorText::of(error));
}

bool ConnectHostError::matches(const QString &text)
{
    // Phrases are compared in lower case, so the ones listed below must be written in lower case
    // too.
    const QString t = text.toLower();
    if (t.isEmpty()) {
        return false;
    }
    if (ErrorText::containsAny(t, {"can't reach your mac", "cannot reach your mac", "cant reach your mac",
                                   "open share with phone in parvel home",
                                   // the wording of the app's own help texts
                                   "open share with phone in parvel zudu", "can't reach your pc",
                                   "can't reach your computer", "usb bridge", "error code: 502", "error code: 503"})) {
        return true;
    }
    const bool gatewayWords = t.contains(QLatin1String("bad gateway")) || t.contains(QLatin1String("cloudflare"));
    // Once a gateway word is present the code may stand anywhere in the text, and the answer is
    // final: "bad gateway" without 502 or 503 is no match.
    if (gatewayWords) {
        return t.contains(QLatin1String("502")) || t.contains(QLatin1String("503"));
    }
    // Elsewhere the number must directly follow a known lead-in, with only colons or spaces
    // between: "server returned: 503" matches, "503 tokens" does not. The word boundary rejects
    // longer numbers such as 5021.
    static const QRegularExpression gateway(
        QStringLiteral("(?:failed to load models|failed to load model|server returned|homesync:\\s*http|error code|"
                       "status(?:\\s*code)?|bad gateway|http)[:\\s]*50[23]\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return gateway.match(t).hasMatch();
}

std::optional<ConnectHostErrorKind> ConnectHostError::classify(const nlohmann::ordered_json &error, bool remoteAccessOn,
                                                               const QString &serverUrl, bool usbModeOn)
{
    if (!matches(error)) {
        return std::nullopt;
    }
    // USB mode is tested first because the cable advice applies whatever address is stored.
    if (usbModeOn) {
        return ConnectHostErrorKind::usb;
    }
    // What remains for lanHostDown is a direct address on the local network with remote access
    // off. An empty, relayed or public address leads to the sharing advice.
    if (remoteAccessOn || serverUrl.isEmpty() || isRelayUrl(serverUrl) || !isLocalNetworkUrl(serverUrl)) {
        return ConnectHostErrorKind::shareWithPhone;
    }
    return ConnectHostErrorKind::lanHostDown;
}

std::optional<QString> ConnectHostError::userMessageFor(const nlohmann::ordered_json &error, bool remoteAccessOn,
                                                        const QString &serverUrl, bool usbModeOn)
{
    const auto kind = classify(error, remoteAccessOn, serverUrl, usbModeOn);
    if (!kind) {
        return std::nullopt;
    }
    switch (*kind) {
    case ConnectHostErrorKind::shareWithPhone:
        return QStringLiteral(
            "Can't reach your computer. Open Share with phone in Parvel Zudu and wait until it says Connected.");
    case ConnectHostErrorKind::usb:
        return QStringLiteral(
            "Connect your iPhone to your computer with a USB cable, then open Parvel on your computer and enable Share "
            "with phone (USB bridge).");
    case ConnectHostErrorKind::lanHostDown:
        return QStringLiteral("Can't reach your PC. Make sure it is on, then in LM Studio open Developer \u2192 Server "
                              "Settings and turn on Serve on Local Network.");
    }
    return std::nullopt;
}

// Tells a relay address by the service names found in its lowercased text, or by the endpoint form
// below.
bool ConnectHostError::isRelayUrl(const QString &url)
{
    if (url.isEmpty()) {
        return false;
    }
    const QString t = url.toLower();
    if (t.contains(HostedServices::legacyRelayHostPart()) || t.contains(HostedServices::connectServiceHost()) ||
        t.contains(HostedServices::relayServiceHost())) {
        return true;
    }
    // The platform domain alone is not enough; "/s/" must follow it directly. Escaping makes the
    // dots of the domain match only dots.
    const QRegularExpression endpoint(QRegularExpression::escape(HostedServices::relayEndpointPlatformDomain()) +
                                      QStringLiteral("/s/"));
    return endpoint.match(t).hasMatch();
}
