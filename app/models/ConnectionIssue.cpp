/*
 * Turns the error texts of the chat and of the connection test, together with a network snapshot
 * and the server settings, into at most one issue to show. The resolver joins the chat's two
 * texts, parses both sides for a structured network issue, then walks an ordered list of rules and
 * returns at the first one that holds. That order is the priority: the state of the device's own
 * network comes before trouble reaching the server, and text that matches no known pattern comes
 * last. No state is kept between calls.
 */
#include "models/ConnectionIssue.h"

#include "models/LanServerError.h"
#include "models/NetworkSnapshot.h"
#include "models/ProviderKind.h"
#include "utils/ConnectHostError.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"
#include "utils/ServerUnreachableError.h"

namespace
{

QString kindName(ConnectionIssueKind kind)
{
    switch (kind) {
    case ConnectionIssueKind::offline:
        return QStringLiteral("offline");
    case ConnectionIssueKind::needsWifi:
        return QStringLiteral("needsWifi");
    case ConnectionIssueKind::lostWifi:
        return QStringLiteral("lostWifi");
    case ConnectionIssueKind::localNetworkPermission:
        return QStringLiteral("localNetworkPermission");
    case ConnectionIssueKind::serverUnreachable:
        return QStringLiteral("serverUnreachable");
    case ConnectionIssueKind::other:
        return QStringLiteral("other");
    }
    return {};
}

// USB mode makes even a network provider count as not server-backed. This gates the offline rule
// and ruleA below; ruleB does not ask for it.
bool isServerBacked(const ConnectionIssueSettings &settings)
{
    return ProviderKinds::isNetwork(ProviderKinds::fromName(settings.activeProviderKind)) && !settings.usbModeOn;
}

// Joins the non-empty texts with a newline. A detail equal to the error is dropped, so "timeout"
// given twice yields one line. The result is empty when there is no text, which the resolver reads
// as no chat error.
QString blob(const std::optional<QString> &error, const std::optional<QString> &detail)
{
    QStringList parts;
    if (error && !error->isEmpty()) {
        parts.append(*error);
    }
    if (detail && !detail->isEmpty() && detail != error) {
        parts.append(*detail);
    }
    return parts.join(u'\n');
}

bool isNetworkFailure(const QString &text, const std::optional<NetworkIssue> &parsed)
{
    return !text.isEmpty() &&
           (parsed.has_value() || ServerUnreachableError::matches(text) || NetworkPreflightError::matches(text));
}

// The more specific of the two unreachable tests. The resolver tries it on both sides before it
// settles for a plain ServerUnreachableError or NetworkPreflightError match.
bool recognisedUnreachable(const QString &text)
{
    return LanServerError::classify(text).has_value() || ConnectHostError::matches(text);
}

} // namespace

// Only the three kinds about the device's own network convert back; the rest give nullopt. The
// offline form drops the backend name and host.
std::optional<NetworkIssue> ConnectionIssue::networkIssue() const
{
    switch (kind) {
    case ConnectionIssueKind::offline:
        return NetworkIssue::offline();
    case ConnectionIssueKind::needsWifi:
        return NetworkIssue{NetworkIssueKind::needsWifi, backendName, host};
    case ConnectionIssueKind::lostWifi:
        return NetworkIssue{NetworkIssueKind::lostWifi, backendName, host};
    default:
        return std::nullopt;
    }
}

QString ConnectionIssue::toString() const
{
    return QStringLiteral("ConnectionIssue(") + kindName(kind) + QStringLiteral(", ") +
           (source == ConnectionIssueSource::chat ? QStringLiteral("chat") : QStringLiteral("connection")) +
           QStringLiteral(", ") + backendName + QStringLiteral(", ") + host + QStringLiteral(", ") +
           message.value_or(QString()) + QStringLiteral(")");
}

// Gives nullopt when there is no error text, whatever the network state. The rules depend on their
// order, because later ones rely on earlier ones having returned already.
std::optional<ConnectionIssue> resolveConnectionIssue(const std::optional<QString> &connectionError,
                                                      const NetworkSnapshot &network, const QString &backendName,
                                                      const ConnectionIssueSettings &settings,
                                                      const std::optional<QString> &chatError,
                                                      const std::optional<QString> &chatErrorDetail, bool lanCheck)
{
    // With remote access on, the server URL is ignored: the scope is public and the host stays
    // empty, so ruleA cannot apply.
    const HostScope scope = settings.remoteAccessOn ? HostScope::public_ : classifyHost(settings.serverUrl);
    const QString host = settings.remoteAccessOn ? QString() : hostOf(settings.serverUrl).value_or(QString());
    const QString chatText = blob(chatError, chatErrorDetail);
    const QString connectionText = connectionError.value_or(QString());
    const std::optional<NetworkIssue> chatIssue =
        chatText.isEmpty() ? std::nullopt : NetworkPreflightError::parse(chatText);
    const std::optional<NetworkIssue> connectionIssue =
        connectionText.isEmpty() ? std::nullopt : NetworkPreflightError::parse(connectionText);

    // Picks the first non-empty name: the caller's, the one parsed from the chat text, the one
    // parsed from the connection text, then a fixed default.
    const auto name = [&]() -> QString {
        const QString trimmed = backendName.trimmed();
        if (!trimmed.isEmpty()) return trimmed;
        if (chatIssue && !chatIssue->backendName.isEmpty()) return chatIssue->backendName;
        if (connectionIssue && !connectionIssue->backendName.isEmpty()) return connectionIssue->backendName;
        return QStringLiteral("LM Studio");
    };
    const bool chatNetwork = isNetworkFailure(chatText, chatIssue);
    const bool connectionNetwork = isNetworkFailure(connectionText, connectionIssue);
    const bool anyNetwork = chatNetwork || connectionNetwork;
    const bool offline = network.isOffline();
    // Online but without a local network. Leaving out the offline case keeps this flag and
    // `offline` from both being true.
    const bool mobileOnly = !offline && !network.hasLocalNetwork();
    const bool vpn = network.hasVpn();
    const bool serverBacked = isServerBacked(settings);
    // The chat wins when both sides failed. The rules that use this value hold only if at least
    // one side is a network failure, so the second branch then really means the connection test.
    const ConnectionIssueSource networkSource =
        chatNetwork ? ConnectionIssueSource::chat : ConnectionIssueSource::connection;

    // Being offline is not enough; some text must also be a network failure. A loopback server is
    // left out because it needs no network.
    if (serverBacked && scope != HostScope::loopback && offline && anyNetwork) {
        return ConnectionIssue{ConnectionIssueKind::offline, networkSource, name(), host, std::nullopt, std::nullopt};
    }
    const bool parsedNeedsWifi = (chatIssue && chatIssue->kind == NetworkIssueKind::needsWifi) ||
                                 (connectionIssue && connectionIssue->kind == NetworkIssueKind::needsWifi);
    // ruleA infers the missing Wi-Fi from the device state, so any network failure will do, but a
    // VPN rules it out since the LAN may be reachable through it. ruleB relies on a text already
    // parsed as needsWifi, so a VPN does not matter. With lanCheck off, ruleA is disabled and
    // ruleB accepts every host scope.
    const bool ruleA = lanCheck && serverBacked && scope == HostScope::localNetwork && mobileOnly && !vpn && anyNetwork;
    const bool ruleB = mobileOnly && (scope == HostScope::localNetwork || !lanCheck) && parsedNeedsWifi;
    if (ruleA || ruleB) {
        // The host from the settings comes first. It is empty with remote access on, and then the
        // parsed issues supply it, chat before connection.
        QString issueHost = host;
        if (issueHost.isEmpty() && chatIssue && !chatIssue->host.isEmpty()) issueHost = chatIssue->host;
        if (issueHost.isEmpty() && connectionIssue && !connectionIssue->host.isEmpty())
            issueHost = connectionIssue->host;
        return ConnectionIssue{
            ConnectionIssueKind::needsWifi, networkSource, name(), issueHost, std::nullopt, std::nullopt};
    }
    // An offline or needsWifi text that gets this far did not fit the rules above, so it is
    // treated as no error. For example, a needsWifi chat text left over after the device has
    // joined a local network shows nothing.
    const auto counts = [](const QString &text, const std::optional<NetworkIssue> &parsed) {
        return !text.isEmpty() &&
               !(parsed && (parsed->kind == NetworkIssueKind::offline || parsed->kind == NetworkIssueKind::needsWifi));
    };
    const bool chatCounts = counts(chatText, chatIssue);
    const bool connectionCounts = counts(connectionText, connectionIssue);
    const std::optional<QString> chatMessage = chatError ? chatError : chatErrorDetail;
    const auto fromChat = [&](ConnectionIssueKind kind) {
        return ConnectionIssue{kind, ConnectionIssueSource::chat, name(), host, chatMessage, chatErrorDetail};
    };
    // The connection side has a single text, so it serves as both message and detail.
    const auto fromConnection = [&](ConnectionIssueKind kind) {
        return ConnectionIssue{kind, ConnectionIssueSource::connection, name(), host, connectionText, connectionText};
    };

    // Only the chat side can produce lostWifi; a connection text parsed that way goes on to the
    // later rules. The name parsed from the error is preferred here, since it belongs to the
    // failed request, while name() would put the caller's name first.
    if (chatCounts && chatIssue && chatIssue->kind == NetworkIssueKind::lostWifi) {
        return ConnectionIssue{ConnectionIssueKind::lostWifi,
                               ConnectionIssueSource::chat,
                               chatIssue->backendName.isEmpty() ? name() : chatIssue->backendName,
                               host,
                               chatError,
                               chatErrorDetail};
    }
    if (chatCounts && recognisedUnreachable(chatText)) {
        return fromChat(ConnectionIssueKind::serverUnreachable);
    }
    // A chat error that matches no network pattern blocks the connection text altogether. If the
    // chat says "model crashed" while the connection test was refused, the result is the chat text
    // with kind other, not serverUnreachable.
    const bool chatPlainOther = chatCounts && !recognisedUnreachable(chatText) &&
                                !ServerUnreachableError::matches(chatText) && !NetworkPreflightError::matches(chatText);
    const bool useConnection = connectionCounts && !chatPlainOther;
    // A recognised connection text is tried before the chat's weaker match below, so the more
    // specific explanation is shown even though the chat failed too.
    if (useConnection && recognisedUnreachable(connectionText)) {
        return fromConnection(ConnectionIssueKind::serverUnreachable);
    }
    if (chatCounts && (ServerUnreachableError::matches(chatText) || NetworkPreflightError::matches(chatText))) {
        return fromChat(ConnectionIssueKind::serverUnreachable);
    }
    if (useConnection &&
        (ServerUnreachableError::matches(connectionText) || NetworkPreflightError::matches(connectionText))) {
        return fromConnection(ConnectionIssueKind::serverUnreachable);
    }
    // A chat text that still counts here matched no pattern at all.
    if (chatCounts) {
        return fromChat(ConnectionIssueKind::other);
    }
    // Reached only when the chat had nothing that counts, so unmatched connection text never hides
    // a chat error.
    if (useConnection) {
        return fromConnection(ConnectionIssueKind::other);
    }
    return std::nullopt;
}
