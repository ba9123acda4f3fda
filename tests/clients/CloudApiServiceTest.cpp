/*
 * Exercises the cloud provider layer from pure functions up to real requests: the provider type
 * table, URL normalisation, request headers, model listing, connection checks, capability guesses
 * and provider storage. Network cases start a FakeHttpServer, route canned answers to the paths
 * the service asks for, build a provider pointing at that server and await the call. The service
 * is one shared instance, so tokens, storage hooks and the last error outlive a test unless it
 * resets or replaces them. Within a test the routes also persist until the same path is routed
 * again, which makes the order of the blocks matter.
 */
#include "services/cloudapi/CloudApiService.h"
#include "models/CloudApiProvider.h"
#include "services/cloudapi/CloudModelCapabilities.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/ServerUrl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

QByteArray cloudFixture(const char *name)
{
    return TestUtil::fixture(u"clients/"_s + QString::fromLatin1(name));
}

// The base URL is stored exactly as given, so callers can watch normalisation happen later in
// effectiveBaseUrl() or on save. Custom headers stay unset and are added by the tests that need
// them.
CloudApiProvider provider(CloudApiType type, const QString &baseUrl, const QString &key = {})
{
    CloudApiProvider p;
    p.id = u"p1"_s;
    p.name = u"Test"_s;
    p.type = type;
    p.baseUrl = baseUrl;
    p.apiKey = key;
    return p;
}

// The service over the secret store and a preferences file in a temporary folder.
class CloudStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs = std::make_unique<Preferences>(dir.filePath(u"prefs.json"_s));
        Preferences *p = prefs.get();
        // The service gets its persistence as four callbacks: load the list, save the list, read
        // the active id, write the active id. They borrow the Preferences through a raw pointer,
        // so they are valid only while this fixture lives; each SetUp installs a new set.
        CloudApiService::instance().setStorage({
            [p]() -> QCoro::Task<std::optional<json>> {
                co_return co_await SecretStore::instance().loadList(*p, u"cloud_api_providers"_s);
            },
            [p](json list) -> QCoro::Task<void> {
                co_await SecretStore::instance().saveList(*p, u"cloud_api_providers"_s, list);
            },
            [p] { return p->getString(u"cloud_api_active_id"_s); },
            [p](const std::optional<QString> &id) {
                // No active provider is stored as a missing key, not as an empty string.
                if (id)
                    p->setString(u"cloud_api_active_id"_s, *id);
                else
                    p->remove(u"cloud_api_active_id"_s);
            },
        });
    }
    // Declared before prefs so that it is destroyed after it: the Preferences object goes first,
    // then the folder holding its file.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
};

TEST(CloudApiTypes, TableAndUrls)
{
    // Adding or removing a provider type changes this count, and possibly the list of types
    // without repeat penalty collected below.
    EXPECT_EQ(CloudApiTypes::all().size(), 12);
    // Filled in table order and compared with an ordered list further down, so reordering the
    // table fails the test even when the set of types is the same.
    QStringList noRepeat;
    for (CloudApiType t : CloudApiTypes::all()) {
        EXPECT_EQ(CloudApiTypes::fromName(CloudApiTypes::name(t)), t);
        if (!CloudApiTypes::supportsRepeatPenalty(t)) noRepeat.append(CloudApiTypes::name(t));
        // Paths such as the chat path begin with their own slash and are appended directly, so a
        // default URL ending in one would give a double slash.
        EXPECT_FALSE(CloudApiTypes::defaultBaseUrl(t).endsWith(u'/'));
    }
    EXPECT_EQ(noRepeat, (QStringList{u"openai"_s, u"mistral"_s, u"deepSeek"_s, u"gemini"_s, u"zAi"_s}));
    EXPECT_EQ(CloudApiTypes::toString(CloudApiType::zAi), u"CloudApiType.zAi"_s);
    // A kind without a matching cloud type gives nullopt instead of falling back to some default
    // type.
    EXPECT_EQ(CloudApiTypes::forProviderKind(u"cloud"_s), std::nullopt);
    EXPECT_EQ(CloudApiTypes::forProviderKind(u"lmStudio"_s), std::nullopt);
    // The kind is compared with case: the capitalised spelling is not accepted.
    EXPECT_FALSE(CloudApiTypes::isFreeLocalKind(u"Ollama"_s));
    EXPECT_TRUE(CloudApiTypes::warnBeforeRemoving(CloudApiType::openai));
    EXPECT_EQ(CloudApiTypes::extraHeaders(CloudApiType::openRouter).value(u"X-Title"_s), u"Parvel"_s);
    EXPECT_TRUE(CloudApiTypes::usesNativeChatApi(CloudApiType::ollama));

    // With no URL of its own the provider uses the default of its type, and joining the chat path
    // to that must give the complete endpoint.
    CloudApiProvider z = provider(CloudApiType::zAi, QString());
    EXPECT_EQ(z.effectiveBaseUrl() + CloudApiTypes::chatPath(z.type),
              u"https://api.z.ai/api/paas/v4/chat/completions"_s);
    // A compatible provider loses the trailing /v1 and gains https. Because the resulting host is
    // api.openai.com, its requests are then built as the openai type.
    const CloudApiProvider compat = provider(CloudApiType::openaiCompatible, u"api.openai.com/v1"_s);
    EXPECT_EQ(compat.effectiveBaseUrl(), u"https://api.openai.com"_s);
    EXPECT_EQ(compat.requestApiType(), CloudApiType::openai);
    // The switch to openai by host is for the compatible type; a provider explicitly set to
    // openRouter keeps its type even with the same address.
    EXPECT_EQ(provider(CloudApiType::openRouter, u"https://api.openai.com/v1"_s).requestApiType(),
              CloudApiType::openRouter);
    // The /v1 suffix is kept for gemini, unlike for the compatible type above.
    EXPECT_EQ(provider(CloudApiType::gemini, u"https://g.example/v1"_s).effectiveBaseUrl(), u"https://g.example/v1"_s);
    // With neither a URL nor a default, only the bare path is left, which is why callers must
    // check for an empty base before sending.
    EXPECT_EQ(provider(CloudApiType::openaiCompatible, QString()).modelsUrl(), u"/v1/models"_s);
}

TEST(CloudApiTypes, BaseUrlNormalisation)
{
    using ServerUrl::normalizeCloudBaseUrl;
    EXPECT_EQ(normalizeCloudBaseUrl(u"   "_s), QString());
    // A missing scheme is chosen from the host: localhost and names without a dot get http. The
    // trailing slash goes, while the spelling of the host is kept.
    EXPECT_EQ(normalizeCloudBaseUrl(u"LocalHost:1234/"_s), u"http://LocalHost:1234"_s);
    EXPECT_EQ(normalizeCloudBaseUrl(u"studio:8080"_s), u"http://studio:8080"_s);
    EXPECT_EQ(normalizeCloudBaseUrl(u"100.100.0.1:1234"_s), u"http://100.100.0.1:1234"_s);
    EXPECT_EQ(normalizeCloudBaseUrl(u"100.128.0.1"_s), u"https://100.128.0.1"_s);
    // A dotted name normally means https, but this home router domain is treated as local.
    EXPECT_EQ(normalizeCloudBaseUrl(u"box.fritz.box"_s), u"http://box.fritz.box"_s);
    EXPECT_EQ(normalizeCloudBaseUrl(u"api.example.com//"_s), u"https://api.example.com"_s);
    // The second argument also strips a known API path, in any letter case. It has to match whole
    // path segments: /v1beta in the next check begins with /v1 and must survive.
    EXPECT_EQ(normalizeCloudBaseUrl(u"https://h/v1/MODELS"_s, true), u"https://h"_s);
    EXPECT_EQ(normalizeCloudBaseUrl(u"https://h/v1beta"_s, true), u"https://h/v1beta"_s);
    // The LM Studio variant cuts the path from its API prefix onwards, whether that is /v1,
    // /api/v1 or /api/v0, and leaves scheme, host and port.
    EXPECT_EQ(ServerUrl::normalizeLmStudioBaseUrl(u"http://host:1234/api/v1/models/"_s), u"http://host:1234"_s);
    EXPECT_EQ(ServerUrl::normalizeLmStudioBaseUrl(u"192.168.1.5:1234/v1"_s), u"http://192.168.1.5:1234"_s);
    EXPECT_EQ(ServerUrl::normalizeLmStudioBaseUrl(u"  "_s), QString());
    EXPECT_EQ(ServerUrl::normalizeLmStudioBaseUrl(u"http://h:1/API/V0/chat"_s), u"http://h:1"_s);
}

TEST(CloudApiService, RequestHeadersPerTypeAndRelay)
{
    CloudApiService &s = CloudApiService::instance();
    // The spaces are deliberate: the header checked further down must carry the trimmed token.
    s.remoteAuthToken = u" pair "_s;
    s.remoteServerUrl = u"https://relay.example/h/1"_s;
    CloudApiProvider router = provider(CloudApiType::openRouter, u"https://relay.example/h/1"_s, u"sk"_s);
    // Header names are trimmed before use, so " X-Org " is sent as X-Org, and an entry whose name
    // is blank after trimming is left out.
    router.customHeaders = HttpHeaders{{u" X-Org "_s, u"o"_s}, {u"  "_s, u"dropped"_s}};
    HttpHeaders h = s._requestHeaders(router);
    EXPECT_EQ(h.value(u"HTTP-Referer"_s), u"https://parvel.app"_s);
    EXPECT_EQ(h.value(u"Authorization"_s), u"Bearer sk"_s);
    EXPECT_FALSE(h.contains(u"X-Org"_s));          // custom headers off
    EXPECT_FALSE(h.contains(u"X-Parvel-Token"_s)); // hosted types never get relay headers
    router.customHeadersEnabled = true;
    h = s._requestHeaders(router);
    EXPECT_EQ(h.value(u"X-Org"_s), u"o"_s);
    // The exact count catches a blank-named entry that slipped through, which none of the lookups
    // above would notice.
    EXPECT_EQ(h.size(), 5);

    // The URL ends in a slash and remoteServerUrl does not, yet both must be seen as the same
    // relay address.
    const CloudApiProvider ollama = provider(CloudApiType::ollama, u"https://relay.example/h/1/"_s);
    h = s._requestHeaders(ollama);
    EXPECT_EQ(h.value(u"X-Parvel-Token"_s), u"pair"_s);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"ollama"_s);
    EXPECT_FALSE(h.contains(u"Authorization"_s));
    // /h/10 starts with the same characters as /h/1 but is another path. A plain prefix comparison
    // would send the pairing token to it.
    EXPECT_FALSE(
        s._requestHeaders(provider(CloudApiType::jan, u"https://relay.example/h/10"_s)).contains(u"X-Parvel-Token"_s));
    // Both values live on the shared service, so leaving them set would add relay headers in later
    // tests.
    s.remoteAuthToken.reset();
    s.remoteServerUrl.reset();
}

TEST(CloudApiService, ListingsOfEachServerShape)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    CloudApiService &s = CloudApiService::instance();
    const QString base = server.baseUrlString();

    // Ollama: tag list first.
    server.route("GET", u"/api/tags"_s, Response::json(cloudFixture("ollama_tags.json")));
    // The service returns the models sorted by id, so the checks by index below don't depend on
    // the order in the fixture.
    auto models = TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::ollama, base)));
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0], (CloudModelInfo{u"llava:7b"_s, true, true, false}));
    EXPECT_EQ(models[1].id, u"nomic-embed-text:latest"_s);
    EXPECT_EQ(models[2].id, u"qwen3:8b"_s);

    // Ollama with an empty tag list falls back to the OpenAI list.
    server.route("GET", u"/api/tags"_s, Response::json(R"({"models":[]})"));
    // This route stays in place and also answers the OpenAI listing in the next block.
    server.route("GET", u"/v1/models"_s, Response::json(cloudFixture("openai_models.json")));
    EXPECT_EQ(TestUtil::await(s.fetchModels(provider(CloudApiType::ollama, base))).size(), 4);

    // OpenAI heuristics.
    models = TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::openai, base)));
    ASSERT_EQ(models.size(), 4);
    EXPECT_EQ(models[0], (CloudModelInfo{u"gpt-4o"_s, true, true, false}));
    EXPECT_EQ(models[1], (CloudModelInfo{u"gpt-5-mini"_s, true, true, true}));
    EXPECT_FALSE(models[2].supportsTools); // text-embedding-3-small
    EXPECT_FALSE(models[3].supportsTools); // whisper-1

    // Unsloth: name heuristics for vision.
    server.route("GET", u"/v1/models"_s, Response::json(cloudFixture("unsloth_models.json")));
    models = TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::unsloth, base)));
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0].id, u"unsloth/Llama-3.2-11B-Vision-Instruct"_s); // code-unit order: capitals first
    EXPECT_TRUE(models[0].supportsVision);
    EXPECT_FALSE(models[1].supportsVision); // gemma-3-1b
    EXPECT_TRUE(models[2].supportsVision);  // gemma-3-4b

    // llama.cpp behind an OpenAI-compatible provider: capabilities from "models", vision from /props.
    server.route("GET", u"/v1/models"_s, Response::json(cloudFixture("llamacpp_models.json")));
    // The model list alone doesn't settle vision for this server; the extra /props answer is what
    // the check below relies on.
    server.route("GET", u"/props"_s, Response::json(R"({"modalities":{"vision":true}})"));
    models = TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::openaiCompatible, base)));
    ASSERT_EQ(models.size(), 1);
    EXPECT_TRUE(models[0].supportsVision);

    // oMLX: status merged in, unknown status entries appended after the sorted list.
    server.route("GET", u"/v1/models"_s, Response::json(cloudFixture("omlx_models.json")));
    server.route("GET", u"/v1/models/status"_s, Response::json(cloudFixture("omlx_status.json")));
    models = TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::omlx, base)));
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0].id, u"gemma-3-12b-it"_s);
    EXPECT_TRUE(models[0].supportsVision);
    EXPECT_EQ(models[1].id, u"mlx-community/Qwen3-8B-4bit"_s);
    EXPECT_TRUE(models[1].supportsThinking);
    EXPECT_FALSE(models[1].supportsVision);
    EXPECT_EQ(models[2], (CloudModelInfo{u"mlx-community/SmolVLM-256M"_s, true, false, false}));

    // No base URL: no request at all.
    const int before = server.requestCount();
    EXPECT_TRUE(TestUtil::await(s.fetchModelsDetailed(provider(CloudApiType::openaiCompatible, QString()))).isEmpty());
    // Compared with a snapshot, since the server has already counted the requests of the blocks
    // above.
    EXPECT_EQ(server.requestCount(), before);
}

TEST(CloudApiService, AuthRefusalIsReportedNotAnEmptyList)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", u"/v1/models"_s, Response::json(R"({"error":"bad key"})", 401));
    server.route("GET", u"/api/tags"_s, Response::withStatus(403));
    CloudApiService &s = CloudApiService::instance();
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(
                  s.fetchModelsDetailed(provider(CloudApiType::openai, server.baseUrlString())))),
              u"Authentication failed (HTTP 401). Check your API key."_s);
    // The tag list refuses with 403 but the failure names 401. That shows the fetch went on to
    // /v1/models after the first refusal and reported the status of that second request.
    EXPECT_EQ(
        TestUtil::await(TestUtil::catchFailure(s.fetchModels(provider(CloudApiType::ollama, server.baseUrlString())))),
        u"Authentication failed (HTTP 401). Check your API key."_s);
    // Only a refused login is raised as a failure; a plain server error still ends in an empty
    // list.
    server.route("GET", u"/v1/models"_s, Response::withStatus(500));
    EXPECT_TRUE(TestUtil::await(s.fetchModels(provider(CloudApiType::openai, server.baseUrlString()))).isEmpty());
}

TEST(CloudApiService, ConnectionTestOutcomes)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    CloudApiService &s = CloudApiService::instance();
    // An empty address is rejected before any connection is made, so the request count stays at
    // zero.
    EXPECT_FALSE(TestUtil::await(s.testConnection(provider(CloudApiType::openaiCompatible, QString()))));
    EXPECT_EQ(s.lastError, u"Server URL is empty."_s);
    EXPECT_EQ(server.requestCount(), 0);
    // The success case comes first on purpose: lastError still holds the empty-URL text from
    // above, so expecting nullopt proves that a successful check clears it.
    const std::pair<int, std::optional<QString>> cases[] = {
        {200, std::nullopt},
        {401, u"Authentication failed (HTTP 401). Check your API key."_s},
        {403, u"Authentication failed (HTTP 403). Check your API key."_s},
        {500, u"Server returned HTTP 500"_s},
    };
    for (const auto &[status, error] : cases) {
        server.route("GET", u"/v1/models"_s, Response::withStatus(status));
        EXPECT_EQ(TestUtil::await(s.testConnection(provider(CloudApiType::jan, server.baseUrlString()))),
                  status == 200);
        EXPECT_EQ(s.lastError, error);
    }
}

TEST(CloudModelCapabilities, Heuristics)
{
    using namespace CloudModelCapabilities;
    // A null JSON value stands for a server that sent no metadata, which leaves the type and the
    // model name to decide.
    const json none;
    // The name rules look at the size as well as the family: Gemma 3 has no vision at 1b but has
    // it at 4b, and Llama 3.2 lacks it at 3b but has it at 90b. Underscores count like hyphens.
    EXPECT_FALSE(detectVision(CloudApiType::omlx, u"gemma-3-1b-it"_s, none));
    EXPECT_FALSE(detectVision(CloudApiType::unsloth, u"gemma_3_1b"_s, none));
    EXPECT_TRUE(detectVision(CloudApiType::omlx, u"gemma-3-4b-it"_s, none));
    EXPECT_FALSE(detectVision(CloudApiType::omlx, u"llama-3.2-3b"_s, none));
    EXPECT_TRUE(detectVision(CloudApiType::omlx, u"llama-3.2-90b"_s, none));
    EXPECT_TRUE(detectVision(CloudApiType::omlx, u"llama-3.2-vision"_s, none));
    // For this type the word "reasoner" in the name isn't enough. The next check shows that a
    // listed capability is, in any letter case and whatever the name.
    EXPECT_FALSE(detectThinking(CloudApiType::deepSeek, u"deepseek-reasoner"_s, none));
    EXPECT_TRUE(detectThinking(CloudApiType::deepSeek, u"x"_s, json::parse(R"({"capabilities":["Thinking"]})")));
    EXPECT_TRUE(detectTools(CloudApiType::deepSeek, u"anything"_s, none));
    // Compatible servers get no guess from the name, so even "llava" is refused; vision must be
    // declared in the metadata, as in the nested list below.
    EXPECT_FALSE(detectVision(CloudApiType::openaiCompatible, u"llava"_s, none));
    EXPECT_TRUE(detectVision(CloudApiType::openaiCompatible, u"m"_s,
                             json::parse(R"({"architecture":{"input_modalities":["text","IMAGE"]}})")));
    // Declared parameters win over the name: a Gemma model has tools when the server lists them
    // and none when there is no metadata.
    EXPECT_TRUE(detectTools(CloudApiType::gemini, u"gemma"_s, json::parse(R"({"supported_parameters":["Tools"]})")));
    EXPECT_FALSE(detectTools(CloudApiType::gemini, u"gemma-3"_s, none));
}

TEST_F(CloudStore, SecretsStayOutOfThePreferencesFile)
{
    CloudApiService &s = CloudApiService::instance();
    TestUtil::await(s.load());
    // Given with a full endpoint path to show that saving reduces it to the bare server address.
    CloudApiProvider p =
        provider(CloudApiType::openaiCompatible, u"https://example.com/v1/chat/completions"_s, u"sk-secret-123"_s);
    p.customHeaders = HttpHeaders{{u"X-Api-Key"_s, u"hdr-secret-456"_s}};
    QSignalSpy changed(&s, &CloudApiService::changed);
    TestUtil::await(s.saveProvider(p));
    TestUtil::await(s.setActiveProvider(p.id));
    // One signal for the save and one for the activation.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(s.providers().first().baseUrl, u"https://example.com"_s);
    QFile file(prefs->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so a secret is found wherever in the file it might have ended
    // up.
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("sk-secret-123"));
    EXPECT_FALSE(stored.contains("hdr-secret-456"));
    // Guards the two checks above, which would also pass if nothing had been written.
    EXPECT_TRUE(stored.contains("cloud_api_providers"));

    // A fresh load gets the key and headers back from the secure store.
    TestUtil::await(s.load(true));
    ASSERT_EQ(s.providers().size(), 1);
    EXPECT_EQ(s.providers().first().apiKey, u"sk-secret-123"_s);
    EXPECT_EQ(s.providers().first().customHeaders->value(u"X-Api-Key"_s), u"hdr-secret-456"_s);
    EXPECT_TRUE(s.isCloudActive());

    // Removing the active provider must also clear the active choice, or the stored id would point
    // at nothing.
    TestUtil::await(s.removeProvider(p.id));
    EXPECT_FALSE(s.activeProvider().has_value());
    EXPECT_TRUE(s.providers().isEmpty());
}

TEST(CloudApiProvider, StoredFormReading)
{
    // An unknown type name falls back to openaiCompatible and missing flags take their defaults:
    // enabled on, custom headers off. A key found in the stored form is still read, but toMap()
    // below leaves it out.
    const auto p = CloudApiProvider::fromMap(json::parse(R"({"id":"a","name":"A","type":"nope","apiKey":"old"})"));
    EXPECT_EQ(p.type, CloudApiType::openaiCompatible);
    EXPECT_TRUE(p.isEnabled);
    EXPECT_FALSE(p.customHeadersEnabled);
    EXPECT_EQ(p.apiKey, u"old"_s);
    // The id has no fallback; an entry without one throws.
    EXPECT_THROW(CloudApiProvider::fromMap(json::parse(R"({"name":"A"})")), std::exception);
    const json stored = p.toMap();
    EXPECT_FALSE(stored.contains("apiKey"));
    // Fields not named in the argument keep their value, the key included, although it is absent
    // from the map form.
    const auto changed = p.copyWith({.name = u"B"_s});
    EXPECT_EQ(changed.name, u"B"_s);
    EXPECT_EQ(changed.apiKey, u"old"_s);
}

} // namespace
