// The one-shot request snapshot of the active back-end: endpoints, limits,
// headers and LM Studio's tool integrations, built from settings alone.
#include "services/integrations/SiriInferenceSnapshot.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace
{

// Baseline for the server tests. Temperature 0.3 and limit 4096 differ from the defaults 0.7 and
// 512, so a snapshot that ignored the settings is easy to tell apart. The token is padded to show
// that it gets trimmed.
AppSettings lmStudioAt(const QString &url, std::optional<QString> model = QStringLiteral("qwen"))
{
    AppSettings s;
    s.activeProviderKind = QStringLiteral("lmStudio");
    s.serverUrl = url;
    s.selectedModel = std::move(model);
    s.temperature = 0.3;
    s.maxTokens = 4096;
    s.enableToolUse = true;
    s.apiToken = QStringLiteral(" tok ");
    // One integration is on and one is off, and the server list below repeats the label `search`.
    // That gives one entry to keep, one to skip for being off and one to skip as a duplicate.
    s.integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("search"), true}, {QStringLiteral("off"), false}};
    s.mcpServers = QList<McpServerConfig>{{QStringLiteral("search"), QStringLiteral("http://a"), {}, {}},
                                          {QStringLiteral("files"), QStringLiteral("http://b"), {}, {}}};
    return s;
}

// The model and key carry blanks on purpose; snapshots are expected to hold `m1` and `Bearer key`.
CloudApiProvider providerOf(CloudApiType type, const QString &base)
{
    CloudApiProvider p;
    p.id = QStringLiteral("p");
    p.name = QStringLiteral("P");
    p.type = type;
    p.baseUrl = base;
    p.selectedModel = QStringLiteral(" m1 ");
    p.apiKey = QStringLiteral(" key ");
    return p;
}

} // namespace

TEST(SiriInferenceSnapshot, ServerBranchByHost)
{
    struct Case {
        const char *name;
        QString url;
        std::optional<QString> model;
        qint64 maxTokens;
        QString endpoint;
        std::optional<QString> expectedModel;
        qint64 expectedMax;
        double expectedTemperature;
        std::optional<QString> tools;
    };
    // A host other than this machine gets its token limit forced into 64 to 1024: 4096 becomes
    // 1024, 10 becomes 64 and 100 stays. A loopback host keeps 4096 but gets no tools endpoint.
    // Without a model the endpoint is still filled in, while limit and temperature fall back to
    // 512 and 0.7 instead of the configured 4096 and 0.3.
    const Case cases[] = {
        {"this machine keeps its limits and no tools", QStringLiteral("http://localhost:1234"), QStringLiteral("qwen"),
         4096, QStringLiteral("http://localhost:1234/v1/chat/completions"), QStringLiteral("qwen"), 4096, 0.3,
         std::nullopt},
        {"a LAN server is clamped and uses tools", QStringLiteral("http://192.168.1.20:1234"), QStringLiteral("qwen"),
         4096, QStringLiteral("http://192.168.1.20:1234/v1/chat/completions"), QStringLiteral("qwen"), 1024, 0.3,
         QStringLiteral("http://192.168.1.20:1234/api/v1/chat")},
        {"a small limit is raised", QStringLiteral("http://10.0.0.5:1234"), QStringLiteral("qwen"), 10,
         QStringLiteral("http://10.0.0.5:1234/v1/chat/completions"), QStringLiteral("qwen"), 64, 0.3,
         QStringLiteral("http://10.0.0.5:1234/api/v1/chat")},
        {"no model gives the defaults", QStringLiteral("http://10.0.0.5:1234"), std::nullopt, 4096,
         QStringLiteral("http://10.0.0.5:1234/v1/chat/completions"), std::nullopt, 512, 0.7, std::nullopt},
        {"trailing slashes go", QStringLiteral(" http://10.0.0.5:1234/// "), QStringLiteral("qwen"), 100,
         QStringLiteral("http://10.0.0.5:1234/v1/chat/completions"), QStringLiteral("qwen"), 100, 0.3,
         QStringLiteral("http://10.0.0.5:1234/api/v1/chat")},
        {"a .localhost name is this machine", QStringLiteral("http://box.localhost:1"), QStringLiteral("qwen"), 4096,
         QStringLiteral("http://box.localhost:1/v1/chat/completions"), QStringLiteral("qwen"), 4096, 0.3, std::nullopt},
        {"IPv6 loopback", QStringLiteral("http://[::1]:1"), QStringLiteral("qwen"), 4096,
         QStringLiteral("http://[::1]:1/v1/chat/completions"), QStringLiteral("qwen"), 4096, 0.3, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s = lmStudioAt(c.url, c.model);
        s.maxTokens = c.maxTokens;
        const SiriInferenceSnapshot snap = SiriInferenceSnapshot::from(std::nullopt, s);
        EXPECT_EQ(snap.endpoint, c.endpoint);
        EXPECT_EQ(snap.model, c.expectedModel);
        EXPECT_EQ(snap.maxTokens, c.expectedMax);
        EXPECT_DOUBLE_EQ(snap.temperature, c.expectedTemperature);
        EXPECT_EQ(snap.toolsEndpoint, c.tools);
        // `usesTools()` has to agree with the tools endpoint in each row, so callers may test
        // either one.
        EXPECT_EQ(snap.usesTools(), c.tools.has_value());
        // Checked for the row without a model too: the headers do not depend on one being chosen.
        EXPECT_EQ(snap.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok"));
        EXPECT_EQ(snap.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    }
}

TEST(SiriInferenceSnapshot, IntegrationsFollowToolUseAndSkipDuplicates)
{
    AppSettings s = lmStudioAt(QStringLiteral("http://192.168.1.20:1234"));
    const SiriInferenceSnapshot snap = SiriInferenceSnapshot::from(std::nullopt, s);
    // The integrated plug-in comes first; the server of the same label is left out.
    EXPECT_EQ(snap.integrations, json::parse(R"([{"type":"plugin","id":"mcp/search"},
        {"type":"ephemeral_mcp","server_label":"files","server_url":"http://b"}])"));

    // Turning tool use off empties the list and also removes the tools endpoint, so the request
    // falls back to plain chat completions.
    s.enableToolUse = false;
    EXPECT_TRUE(SiriInferenceSnapshot::mcpIntegrations(s).empty());
    EXPECT_FALSE(SiriInferenceSnapshot::from(std::nullopt, s).toolsEndpoint);

    // Same LAN host and integrations as above, with one setting changed: USB mode alone is enough
    // to switch the tools path off.
    AppSettings usb = lmStudioAt(QStringLiteral("http://192.168.1.20:1234"));
    usb.usbModeEnabled = true;
    EXPECT_FALSE(SiriInferenceSnapshot::from(std::nullopt, usb).usesTools());
    // Here just the kind differs. The address and integrations would qualify, but the tools path
    // belongs to LM Studio.
    AppSettings other = lmStudioAt(QStringLiteral("http://192.168.1.20:1234"));
    other.activeProviderKind = QStringLiteral("parvelDesktop");
    EXPECT_FALSE(SiriInferenceSnapshot::from(std::nullopt, other).usesTools());
}

TEST(SiriInferenceSnapshot, DefaultSnapshotWithoutAnHttpBackEnd)
{
    AppSettings s = lmStudioAt(QStringLiteral("http://192.168.1.20:1234"));
    // Tells the default snapshot from one built from settings by checking each part. Since `s` has
    // 0.3 and 4096, finding 0.7 and 512 means that neither was copied over. The exact comparison
    // of the temperature is fine because the value is assigned and not computed.
    const auto isDefault = [](const SiriInferenceSnapshot &snap) {
        return !snap.endpoint && !snap.model && snap.headers.isEmpty() && snap.temperature == 0.7 &&
               snap.maxTokens == 512 && !snap.toolsEndpoint && snap.integrations.empty();
    };
    // The flag wins over the active kind: `s` is a complete LM Studio setup and would otherwise
    // give an endpoint.
    EXPECT_TRUE(isDefault(SiriInferenceSnapshot::from(std::nullopt, s, /*forceOnDevice=*/true)));
    for (const char *kind : {"onDeviceGguf", "onDeviceMlx", "appleIntelligence"}) {
        AppSettings k = s;
        k.activeProviderKind = QString::fromLatin1(kind);
        EXPECT_TRUE(isDefault(SiriInferenceSnapshot::from(std::nullopt, k))) << kind;
    }
    AppSettings blank = s;
    // A blank address is treated as none. The whole snapshot becomes the default, so neither the
    // model nor the token header is kept.
    blank.serverUrl = QStringLiteral("  ");
    EXPECT_TRUE(isDefault(SiriInferenceSnapshot::from(std::nullopt, blank)));
}

TEST(SiriInferenceSnapshot, ProviderBranchPathsAndHeaders)
{
    AppSettings s;
    s.activeProviderKind = QStringLiteral("cloud");
    s.selectedModel = QStringLiteral("fallback");
    s.maxTokens = 5000;
    struct Case {
        CloudApiType type;
        QString base;
        QString endpoint;
    };
    // The path depends on the provider type. Gemini gets `v1beta/openai` in front of
    // `chat/completions`, and the slash ending its base is not doubled. The zAi base already ends
    // in a version, so no `v1` is added, while the OpenAI base gets one.
    const Case cases[] = {
        {CloudApiType::gemini, QStringLiteral("https://g.example/"),
         QStringLiteral("https://g.example/v1beta/openai/chat/completions")},
        {CloudApiType::zAi, QStringLiteral("https://z.example/api/paas/v4"),
         QStringLiteral("https://z.example/api/paas/v4/chat/completions")},
        {CloudApiType::openai, QStringLiteral("https://o.example"),
         QStringLiteral("https://o.example/v1/chat/completions")},
    };
    for (const Case &c : cases) {
        const SiriInferenceSnapshot snap = SiriInferenceSnapshot::from(providerOf(c.type, c.base), s);
        EXPECT_EQ(snap.endpoint, c.endpoint);
        EXPECT_EQ(snap.model, QStringLiteral("m1"));
        // 5000 is cut to 1024, the same upper limit as for a LAN server.
        EXPECT_EQ(snap.maxTokens, 1024);
        EXPECT_EQ(snap.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer key"));
        EXPECT_FALSE(snap.toolsEndpoint);
    }

    CloudApiProvider router = providerOf(CloudApiType::openRouter, QStringLiteral("https://r.example/api"));
    // Without a model of its own the provider uses the one from the settings, here `fallback`.
    router.selectedModel.reset();
    router.customHeadersEnabled = true;
    // Header names are trimmed and compared without regard to case, so ` Host ` and
    // `transfer-encoding` are both recognized and dropped; the connection has to set these itself.
    // ` X-Team ` is kept under its trimmed name.
    router.customHeaders = HttpHeaders{{QStringLiteral(" Host "), QStringLiteral("evil")},
                                       {QStringLiteral("transfer-encoding"), QStringLiteral("chunked")},
                                       {QStringLiteral(" X-Team "), QStringLiteral("blue")},
                                       {QStringLiteral("X-Title"), QStringLiteral("Mine")},
                                       {QStringLiteral("  "), QStringLiteral("empty")}};
    const SiriInferenceSnapshot snap = SiriInferenceSnapshot::from(router, s);
    EXPECT_EQ(snap.model, QStringLiteral("fallback"));
    EXPECT_FALSE(snap.headers.valueIgnoringCase(QStringLiteral("Host")).size());
    EXPECT_FALSE(snap.headers.valueIgnoringCase(QStringLiteral("Transfer-Encoding")).size());
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Team")), QStringLiteral("blue"));
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Title")), QStringLiteral("Mine"));
    // The custom list has no such header, so the value must come from the OpenRouter branch
    // itself. Custom headers add to the built-in ones and do not replace the whole set.
    EXPECT_FALSE(snap.headers.value(QStringLiteral("HTTP-Referer")).isEmpty());

    // A provider given while a server kind is active: the server branch.
    AppSettings server = lmStudioAt(QStringLiteral("http://10.1.1.1:1234"));
    EXPECT_EQ(SiriInferenceSnapshot::from(providerOf(CloudApiType::gemini, QStringLiteral("https://g.example")), server)
                  .endpoint,
              QStringLiteral("http://10.1.1.1:1234/v1/chat/completions"));
}

TEST(SiriInferenceSnapshot, RelayHeaders)
{
    AppSettings s;
    s.activeProviderKind = QStringLiteral("ollama");
    s.isRemoteActive = true;
    // The relay address equals the base address used by both requests below, the provider's
    // `baseUrl` first and `serverUrl` after it.
    s.remoteServerUrl = QStringLiteral("https://relay.example/s/abc");
    s.remoteAuthToken = QStringLiteral(" rt ");
    CloudApiProvider ollama = providerOf(CloudApiType::ollama, QStringLiteral("https://relay.example/s/abc"));
    // The backend header carries the active kind, so one relay address gives `ollama` here and
    // `lmStudio` for the copy below. The token is trimmed from ` rt ` to `rt`.
    SiriInferenceSnapshot snap = SiriInferenceSnapshot::from(ollama, s);
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Parvel-Token")), QStringLiteral("rt"));
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Parvel-Backend")), QStringLiteral("ollama"));

    AppSettings lm = s;
    lm.activeProviderKind = QStringLiteral("lmStudio");
    lm.serverUrl = QStringLiteral("https://relay.example/s/abc");
    snap = SiriInferenceSnapshot::from(std::nullopt, lm);
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Parvel-Backend")), QStringLiteral("lmStudio"));
    lm.customHeadersEnabled = true;
    // Custom headers must be applied after the relay ones: the user's `jan` replaces the
    // `lmStudio` that was derived from the kind. In the opposite order this check would fail.
    lm.customRequestHeaders = TextMap{{QStringLiteral("X-Parvel-Backend"), QStringLiteral("jan")}};
    snap = SiriInferenceSnapshot::from(std::nullopt, lm);
    EXPECT_EQ(snap.headers.value(QStringLiteral("X-Parvel-Backend")), QStringLiteral("jan"));

    lm.remoteAuthToken = QStringLiteral("  ");
    // A blank token leaves the header out altogether. `contains` is used because a lookup by value
    // could not tell a missing header from an empty one.
    EXPECT_FALSE(SiriInferenceSnapshot::from(std::nullopt, lm).headers.contains(QStringLiteral("X-Parvel-Token")));
}

TEST(SiriInferenceSnapshot, LoopbackAndJoin)
{
    const std::pair<std::optional<QString>, bool> hosts[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral("LocalHost"), true},
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("0.0.0.0"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("[::1]"), true},
        {QStringLiteral("a.b.localhost"), true},
        {QStringLiteral("localhost.example"), false},
        {QStringLiteral("192.168.0.2"), false},
        {QStringLiteral("127.0.0.2"), false},
    };
    for (const auto &[host, loopback] : hosts)
        EXPECT_EQ(SiriInferenceSnapshot::isLoopbackHost(host), loopback)
            << host.value_or(QStringLiteral("(none)")).toStdString();
    // Blanks around the base and all its trailing slashes are removed, as is the slash opening the
    // path, so exactly one slash joins the two parts whichever side brought it.
    EXPECT_EQ(SiriInferenceSnapshot::_joinUrl(QStringLiteral(" http://h// "), QStringLiteral("v1")),
              QStringLiteral("http://h/v1"));
    EXPECT_EQ(SiriInferenceSnapshot::_joinUrl(QStringLiteral("http://h"), QStringLiteral("/v1")),
              QStringLiteral("http://h/v1"));
}
