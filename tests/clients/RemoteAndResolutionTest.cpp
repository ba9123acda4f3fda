/*
 * Pins the decision rules around remote access: which URLs belong to a relay, which back-ends a
 * host shows, how the LM Studio client is pointed at a relay, whether a model may call tools, and
 * which connection issue a failure becomes. The tests pass settings structs into the code and
 * compare what comes back. Several tests change one struct step by step, so a later expectation
 * depends on the fields earlier lines left behind. The tool resolver is a shared instance, so a
 * lookup installed on it has to be taken off again.
 */
#include "models/ConnectionIssue.h"
#include "models/LMStudioModel.h"
#include "models/NetworkSnapshot.h"
#include "remote/RemoteHostBackends.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ToolSupportResolver.h"
#include "utils/NetworkPreflightError.h"
#include "utils/RelayRequestUrl.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

TEST(RelayRequestUrl, PathsPortsAndSchemes)
{
    const QString relay = u"https://relay.example/h/abc/"_s;
    // The relay address ends in a slash and this URL does not, so a trailing slash must not
    // matter.
    EXPECT_TRUE(isRelayRequestUrl(u"https://relay.example/h/abc"_s, relay));
    // The host is compared without regard to case, and 443 equals the port https implies.
    EXPECT_TRUE(isRelayRequestUrl(u"https://RELAY.example:443/h/abc/v1/models"_s, relay));
    // "/h/abcd" starts with the text "/h/abc", so a plain prefix test would accept it. The match
    // has to end at a path segment.
    EXPECT_FALSE(isRelayRequestUrl(u"https://relay.example/h/abcd"_s, relay));
    EXPECT_FALSE(isRelayRequestUrl(u"https://relay.example:8443/h/abc"_s, relay));
    EXPECT_FALSE(isRelayRequestUrl(u"http://relay.example/h/abc"_s, relay));
    // A relay without a path of its own covers each path on that scheme, host and port.
    EXPECT_TRUE(isRelayRequestUrl(u"http://10.0.0.2:1234/anything"_s, u"http://10.0.0.2:1234"_s));
    // Without a scheme the text parses as a bare path and has no host to compare.
    EXPECT_FALSE(isRelayRequestUrl(u"relay.example/h/abc"_s, relay));
    // With no relay configured nothing matches, not even a well-formed relay URL.
    EXPECT_FALSE(isRelayRequestUrl(relay, QString()));
}

TEST(RemoteHostBackends, AdvertisedVisibleAndProbe)
{
    RemoteHostSettings s;
    // Padding is trimmed, the unlisted kind is dropped, and the result comes in a fixed order:
    // lmStudio precedes ollama although it was given second.
    s.remoteBackends = {u"  ollama "_s, u"lmStudio"_s, u"a1111"_s};
    EXPECT_EQ(RemoteHostBackends::advertisedOf(s), (QStringList{u"lmStudio"_s, u"ollama"_s}));
    EXPECT_TRUE(RemoteHostBackends::isConnectHost(s));
    // The second argument adds jan and unsloth, which the host did not advertise. An empty filter
    // lets them through.
    EXPECT_EQ(RemoteHostBackends::visibleOf(s, true, {}),
              (QStringList{u"lmStudio"_s, u"ollama"_s, u"jan"_s, u"unsloth"_s}));
    EXPECT_EQ(RemoteHostBackends::remoteListLabel(u"ollama"_s, s), u"Ollama via Connect"_s);

    // A list that holds only unlisted kinds is not the same as an empty list: it yields nothing,
    // while the empty list below falls back to lmStudio.
    s.remoteBackends = {u"a1111"_s, u"comfyui"_s};
    EXPECT_TRUE(RemoteHostBackends::advertisedOf(s).isEmpty());
    EXPECT_FALSE(RemoteHostBackends::isHomeHost(s));
    EXPECT_FALSE(RemoteHostBackends::isConnectHost(s));
    EXPECT_TRUE(RemoteHostBackends::visibleOf(s, true, {}).isEmpty());

    s.remoteBackends = {};
    EXPECT_EQ(RemoteHostBackends::advertisedOf(s), QStringList{u"lmStudio"_s});

    s.remoteBackends = {u"parvelDesktop"_s, u"ollama"_s, u"jan"_s};
    s.remoteServerUrl = u"https://relay.example/h/1"_s;
    s.remoteAuthToken = u"tok"_s;
    EXPECT_TRUE(RemoteHostBackends::isPairedHome(s));
    EXPECT_EQ(RemoteHostBackends::probeKind(s), u"parvelDesktop"_s);
    // With the second argument false a paired home shows only itself, although ollama and jan are
    // advertised too.
    EXPECT_EQ(RemoteHostBackends::visibleOf(s, false, {}), QStringList{u"parvelDesktop"_s});
    // The filter returns false for parvelDesktop as well, yet that entry stays. It decides only
    // about the additional kinds, here keeping jan.
    EXPECT_EQ(RemoteHostBackends::visibleOf(s, true, [](const QString &k) { return k == u"jan"_s; }),
              (QStringList{u"parvelDesktop"_s, u"jan"_s}));
    EXPECT_EQ(RemoteHostBackends::remoteListLabel(u"parvelDesktop"_s, s), u"Parvel Zudu"_s);
    EXPECT_EQ(RemoteHostBackends::remoteListLabel(u"jan"_s, s), u"JAN AI via Zudu"_s);
}

TEST(LMStudioService, PointsAtTheRemoteHostsRelayWhileRemoteAccessIsOn)
{
    RemoteHostSettings s;
    s.isRemoteActive = true;
    s.remoteAuthToken = u"tok"_s;
    s.remoteServerUrl = u"https://relay.example/h/1"_s;
    s.activeProviderKind = u"ollama"_s;
    s.effectiveExtraHeaders = HttpHeaders{{u"CF-Access-Client-Id"_s, u"id"_s}};
    LMStudioService client;
    client.configureForRemoteHost(s);
    EXPECT_EQ(client.relayBackend, u"lmStudio"_s); // ollama is not spoken to in LM Studio's dialect
    // An explicit kind takes the place of the one derived from the settings.
    client.configureForRemoteHost(s, u"parvelDesktop"_s);
    EXPECT_EQ(client.relayBackend, u"parvelDesktop"_s);
    EXPECT_EQ(client.relayToken, u"tok"_s);
    // The client is reused on purpose: the three empty fields show that switching remote access
    // off clears what the earlier calls set, while the extra headers stay.
    s.isRemoteActive = false;
    client.configureForRemoteHost(s);
    EXPECT_FALSE(client.relayToken.has_value());
    EXPECT_FALSE(client.relayUrl.has_value());
    EXPECT_FALSE(client.relayBackend.has_value());
    EXPECT_EQ(client.extraHeaders, s.effectiveExtraHeaders);
}

TEST(ToolSupportResolver, ListedFlagsThenProviderKind)
{
    ToolSupportResolver &r = ToolSupportResolver::instance();
    ToolSupportSettings s;
    s.activeProviderKind = u"cloud"_s;
    // The case differs from the listed id below, so the lookup in the model list must ignore case.
    s.selectedModel = u"QWEN/Model"_s;
    LMStudioModel m;
    m.id = u"qwen/model"_s;
    // An explicit flag decides first. Cloud without a list answers true further down, so this
    // false can only come from the listed model.
    m.toolUseCapability = false;
    EXPECT_FALSE(r.currentModelSupportsTools(s, QList<LMStudioModel>{m}));
    // With the flag unset, the "tool_use" entry in the capabilities answers instead.
    m.toolUseCapability.reset();
    m.capabilities = QStringList{u"tool_use"_s};
    EXPECT_TRUE(r.currentModelSupportsTools(s, QList<LMStudioModel>{m}));
    EXPECT_TRUE(r.currentModelSupportsTools(s));
    s.activeProviderKind = u"ollama"_s;
    // For Ollama without a list the model name decides: llava:7b gets no tools, qwen3:8b does.
    s.selectedModel = u"llava:7b"_s;
    EXPECT_FALSE(r.currentModelSupportsTools(s));
    s.selectedModel = u"qwen3:8b"_s;
    EXPECT_TRUE(r.currentModelSupportsTools(s));
    s.activeProviderKind = u"onDeviceGguf"_s;
    // No local model is selected yet, so there is nothing to look up and the answer is no.
    EXPECT_FALSE(r.currentModelSupportsTools(s));
    s.selectedLocalModelId = u"local"_s;
    // The lookup stays on the shared instance until it is replaced, which is why an empty one is
    // set right after the check.
    r.setOnDeviceLookup([](const QString &id) { return std::optional<bool>(id == u"local"_s); });
    EXPECT_TRUE(r.currentModelSupportsTools(s));
    r.setOnDeviceLookup({});
    // Without a lookup of its own the on-device catalogue answers.
    s.selectedLocalModelId = u"qwen/qwen3.5-2b/Q4_K_M"_s;
    EXPECT_TRUE(r.currentModelSupportsTools(s)) << "a catalogue model that calls tools";
    s.selectedLocalModelId = u"liquidai/lfm2.5-vl-1.6b/Q4_K_M"_s;
    EXPECT_FALSE(r.currentModelSupportsTools(s)) << "a catalogue model without tool calls";
    s.selectedLocalModelId = u"nobody/knows/Q4"_s;
    EXPECT_FALSE(r.currentModelSupportsTools(s));

    s.activeProviderKind = u"lmStudio"_s;
    s.enableToolUse = true;
    s.preferSearxng = true;
    // SearXNG is preferred but has no address, so Pro Search is still offered. Setting the address
    // below withdraws it.
    EXPECT_TRUE(r.canShowProSearch(s, std::nullopt));
    s.searxngUrl = u"http://searx"_s;
    EXPECT_FALSE(r.canShowProSearch(s, std::nullopt));
}

TEST(ConnectionIssue, ResolutionRules)
{
    const NetworkSnapshot offline{QList<ConnectivityKind>{ConnectivityKind::none}};
    const NetworkSnapshot mobile{QList<ConnectivityKind>{ConnectivityKind::mobile}};
    const NetworkSnapshot wifi{QList<ConnectivityKind>{ConnectivityKind::wifi}};
    const NetworkSnapshot unknown{};
    ConnectionIssueSettings lan{false, u"http://192.168.1.20:1234"_s, u"lmStudio"_s, false};
    ConnectionIssueSettings loop{false, u"http://localhost:1234"_s, u"lmStudio"_s, false};

    // Being offline is no issue by itself. Without an error text nothing is reported.
    EXPECT_EQ(resolveConnectionIssue(std::nullopt, offline, u"LM Studio"_s, lan), std::nullopt);

    const QString refused = u"SocketException: Connection refused"_s;
    auto issue = resolveConnectionIssue(std::nullopt, offline, u"LM Studio"_s, lan, refused);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->kind, ConnectionIssueKind::offline);
    EXPECT_EQ(issue->source, ConnectionIssueSource::chat);

    // A loopback server needs no network, so the same refusal while offline blames the server. The
    // on-device kind below is treated alike, even with a LAN address in its settings.
    issue = resolveConnectionIssue(std::nullopt, offline, u"LM Studio"_s, loop, refused);
    EXPECT_EQ(issue->kind, ConnectionIssueKind::serverUnreachable);
    ConnectionIssueSettings onDevice = lan;
    onDevice.activeProviderKind = u"onDeviceGguf"_s;
    EXPECT_EQ(resolveConnectionIssue(std::nullopt, offline, u"LM Studio"_s, onDevice, refused)->kind,
              ConnectionIssueKind::serverUnreachable);

    // The first argument is the connection-test error, so the source is connection. A private
    // address cannot be reached over mobile data, hence needsWifi.
    issue = resolveConnectionIssue(u"Connection refused"_s, mobile, u"LM Studio"_s, lan);
    EXPECT_EQ(issue->kind, ConnectionIssueKind::needsWifi);
    EXPECT_EQ(issue->source, ConnectionIssueSource::connection);
    EXPECT_EQ(issue->host, u"192.168.1.20"_s);
    // The last argument set to false turns the Wi-Fi conclusion off, leaving a server that does
    // not answer.
    EXPECT_EQ(
        resolveConnectionIssue(u"Connection refused"_s, mobile, u"LM Studio"_s, lan, std::nullopt, std::nullopt, false)
            ->kind,
        ConnectionIssueKind::serverUnreachable);

    const QString needs = NetworkPreflightError::needsWifiMessage(u"Ollama"_s, u"studio.local"_s);
    ConnectionIssueSettings remote{true, u"https://relay.example"_s, u"ollama"_s, false};
    // The name argument is empty and the settings point at relay.example, so "Ollama" and
    // "studio.local" can only have been read back from the message text.
    issue = resolveConnectionIssue(std::nullopt, mobile, QString(), remote, needs, std::nullopt, false);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->kind, ConnectionIssueKind::needsWifi);
    EXPECT_EQ(issue->host, u"studio.local"_s);
    EXPECT_EQ(issue->backendName, u"Ollama"_s);
    // The same message gives no issue once the last argument keeps its default.
    EXPECT_EQ(resolveConnectionIssue(std::nullopt, mobile, QString(), remote, needs), std::nullopt);

    issue =
        resolveConnectionIssue(std::nullopt, wifi, QString(), lan, NetworkPreflightError::lostWifiMessage(u"Jan"_s));
    // The snapshot reports Wi-Fi again, but the message alone is enough for lostWifi, and it
    // supplies the name "Jan".
    EXPECT_EQ(issue->kind, ConnectionIssueKind::lostWifi);
    EXPECT_EQ(issue->backendName, u"Jan"_s);

    // Unknown connectivity never yields offline or needs-Wi-Fi.
    EXPECT_EQ(resolveConnectionIssue(u"Connection refused"_s, unknown, u"LM Studio"_s, lan)->kind,
              ConnectionIssueKind::serverUnreachable);
    // A plain chat error wins over a connection-test error.
    issue = resolveConnectionIssue(u"Connection refused"_s, wifi, u"  "_s, lan, u"Model crashed"_s);
    EXPECT_EQ(issue->kind, ConnectionIssueKind::other);
    EXPECT_EQ(issue->source, ConnectionIssueSource::chat);
    // The name passed in is blank, so the label comes from the provider kind in the settings.
    EXPECT_EQ(issue->backendName, u"LM Studio"_s);
    EXPECT_EQ(issue->toString(), u"ConnectionIssue(other, chat, LM Studio, 192.168.1.20, Model crashed)"_s);
}

} // namespace
