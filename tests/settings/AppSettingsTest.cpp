/*
 * Pins how an AppSettings record is read from JSON, written back, copied and asked for derived
 * values. Reading cases pass through read(), which parses a literal and hands it to
 * AppSettings::fromJson; one table holds documents that are accepted, with the fields they must
 * yield, and another holds documents that must throw. richRecord() feeds the round trip from
 * record to text and back. JSON is handled as ordered_json because the order of the written keys
 * is itself under test.
 */
#include "models/AppSettings.h"
#include "support/TestPaths.h"
#include "utils/JsonFormatError.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// The literal must be well-formed JSON: malformed text makes json::parse throw the library's own
// error, not the JsonFormatError that the rejection tests expect.
AppSettings read(const char *text)
{
    return AppSettings::fromJson(json::parse(text));
}

// The result is dereferenced without a check, so pass only text that fromIso8601 accepts.
Timestamp at(const char *iso)
{
    return *Timestamp::fromIso8601(QString::fromLatin1(iso));
}

// A record that differs from the defaults almost everywhere, with every nested kind.
AppSettings richRecord()
{
    AppSettings s;
    s.serverUrl = u"http://10.0.0.2:1234"_s;
    s.apiToken = u"tok"_s;
    s.cfAccessClientId = u" id "_s;
    s.cfAccessClientSecret = u"sec"_s;
    // Both Cloudflare headers are already here, so the migration done on reading has nothing to
    // add and the map comes back equal. The id field keeps its padding while the header holds the
    // trimmed text, just as the migration would leave them.
    s.customRequestHeaders =
        TextMap{{u"X-B"_s, u"2"_s}, {u"CF-Access-Client-Id"_s, u"id"_s}, {u"CF-Access-Client-Secret"_s, u"sec"_s}};
    s.customHeadersEnabled = true;
    s.selectedModel = u"qwen3-8b"_s;
    s.selectedModelByServer = TextMap{{u"lmStudio|x"_s, u"m1"_s}};
    s.temperature = 1.25;
    s.maxTokens = 777;
    s.loadContextLength = 8192;
    // This has to be written as an explicit null. If the key were left out, reading would fill in
    // 2048 and the round trip would fail.
    s.loadEvalBatchSize = std::nullopt;
    s.loadNumExperts = 4;
    s.modelsPreferLoadedParams = {u"m1"_s};
    ParamPreset p;
    p.temperature = 0.3;
    p.loadNumExperts = 2;
    s.modelParamPresets.insert(u"cloud::p1::gpt-4o"_s, p);
    s.themeMode = ThemeMode::dark;
    s.contextFitMode = u"roll"_s;
    // The two switches differ on purpose: both must be stored, because web search alone would be
    // read as the tool use switch.
    s.enableToolUse = true;
    s.enableWebSearch = false;
    // One server has a token and headers, the other has neither, so both the filled and the empty
    // optionals pass through the text form.
    s.mcpServers = QList<McpServerConfig>{{u"A"_s, u"http://a"_s, u"Bearer a"_s, TextMap{{u"k"_s, u"v"_s}}},
                                          {u"B"_s, u"http://b"_s, std::nullopt, std::nullopt}};
    s.activeMcpServerLabels = QStringList{u"A"_s};
    s.integratedMcps = QList<IntegratedMcpConfig>{{u"mcp/x"_s, false}};
    s.pinnedModels = {u"a"_s, u"b"_s};
    s.autoUnloadTtlMinutes = 15;
    s.hideAvatars = false;
    s.chatFontSize = 16.5;
    SystemPrompt ann;
    ann.id = u"p1"_s;
    ann.name = u"Ann"_s;
    ann.content = u"Be kind"_s;
    // The stamps differ in form: three fractional digits here, six in updatedAt, and a trailing Z
    // in homeSyncPersonasUpdatedAt.
    ann.createdAt = at("2024-01-02T03:04:05.678");
    ann.updatedAt = at("2024-01-03T03:04:05.678123");
    ann.avatarPath = u"avatars/a.png"_s;
    ann.useCustomParams = true;
    ann.customParams = p;
    s.savedSystemPrompts = QList<SystemPrompt>{ann};
    s.selectedSystemPromptId = u"p1"_s;
    s.voiceSttLanguage = u"de-DE"_s;
    s.voiceTtsProvider = u"kokoro"_s;
    s.voiceElevenLabsApiKey = u"el-key"_s;
    s.voiceElevenLabsModelId = u"m"_s;
    s.imageGenSeed = 42;
    s.imageGenCfgScale = 5.5;
    // Covers the value kinds a workflow field is tested with: integer, text, boolean and real. The
    // second entry also has no class type.
    s.comfyUiWorkflowFields = {{u"3"_s, u"KSampler"_s, u"steps"_s, QVariant::fromValue(qint64(30))},
                               {u"4"_s, QString(), u"text"_s, u"hi"_s},
                               {u"5"_s, u"X"_s, u"flag"_s, true},
                               {u"6"_s, u"X"_s, u"cfg"_s, 6.5}};
    s.savedLocalProviderBaseUrls = TextMap{{u"ollama"_s, u"http://localhost:11434"_s}};
    s.remoteBackends = {u"lmStudio"_s};
    s.homeSyncPersonaIds = {u"p1"_s};
    s.homeSyncPersonasUpdatedAt = at("2024-05-06T07:08:09.010Z");
    s.expressionSpriteMode = u"panel"_s;
    s.aiExperienceLevel = u"power"_s;
    s.activeProviderKind = u"cloud"_s;
    s.usbModeEnabled = true;
    return s;
}

} // namespace

TEST(AppSettingsDocument, WritesEveryStoredKeyOnceInTableOrder)
{
    // The expected keys come from the field table in the source tree, in table order, leaving out
    // rows whose form is "X". A field added to the table therefore changes the count asserted
    // below.
    QFile table(TestPaths::appSourceDir() + QStringLiteral("/models/settings_fields.json"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    std::vector<std::string> expected;
    for (const auto &f : json::parse(table.readAll().toStdString()))
        if (f["form"] != "X") expected.push_back(f["key"]);
    // The 160 keys of the document, then the code sandbox address.
    ASSERT_EQ(expected.size(), 161u);

    AppSettings s;
    // Filled in so that its absence from the document shows the field is never written, rather
    // than skipped for being empty.
    s.expressionLabels = QStringList{u"joy"_s};
    const json doc = s.toJson();
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so comparing the lists checks order as well as
    // presence. The plain json type would sort the keys.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, expected);
    EXPECT_FALSE(doc.contains("expressionLabels"));
    // An unset optional is written as null, not dropped, which keeps the key list the same for
    // every record.
    EXPECT_TRUE(doc["apiToken"].is_null());
    EXPECT_EQ(doc["maxTokens"], 2048);
    EXPECT_EQ(doc["themeMode"], "system");
}

TEST(AppSettingsDocument, RichRecordRoundTrips)
{
    const AppSettings s = richRecord();
    // Going through dump() and parse() makes the values survive as text, not just as nodes in
    // memory.
    const AppSettings back = AppSettings::fromJson(json::parse(s.toJson().dump()));
    EXPECT_EQ(back, s);
    // And the written text is stable through a second round.
    EXPECT_EQ(back.toJson().dump(), s.toJson().dump());
}

// There are two sets of defaults, and they must stay apart. A new record starts with maxTokens
// 2048 and hidden avatars, while a document lacking those keys reads as 1024 and shown avatars.
// Using one set for both would change what stored documents without these keys mean.
TEST(AppSettingsDocument, DefaultRecordDiffersFromEmptyDocument)
{
    const AppSettings d;
    EXPECT_DOUBLE_EQ(d.temperature, 0.8);
    EXPECT_EQ(d.maxTokens, 2048);
    EXPECT_TRUE(d.hideAvatars);
    EXPECT_TRUE(d.fullWidthAssistant);

    const AppSettings e = read("{}");
    EXPECT_DOUBLE_EQ(e.temperature, 0.7);
    EXPECT_EQ(e.maxTokens, 1024);
    EXPECT_FALSE(e.hideAvatars);
    EXPECT_FALSE(e.fullWidthAssistant);
    EXPECT_FALSE(e.enableToolUse);
    // With neither switch stored, tool use reads as off but web search as on.
    EXPECT_TRUE(e.enableWebSearch);
    EXPECT_FALSE(e.customHeadersEnabled);
    EXPECT_FALSE(e.customRequestHeaders.has_value());
    // A missing key gives 2048; an explicit null gives no value, as a row of the table below
    // checks.
    EXPECT_EQ(e.loadEvalBatchSize, 2048);
    EXPECT_EQ(e.serverUrl, u"http://localhost:1234"_s);
    EXPECT_EQ(e.imageGenServerUrl, QString());
    EXPECT_EQ(e.imageGenSeed, -1);
}

// The check takes the record that read() produced from doc. The name is free text for the failure
// trace, since the generated test names carry only an index.
struct ReadCase {
    const char *name;
    const char *doc;
    std::function<void(const AppSettings &)> check;
};

class AppSettingsReadForms : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(AppSettingsReadForms, ReadsAsTheRuleSays)
{
    SCOPED_TRACE(GetParam().name);
    GetParam().check(read(GetParam().doc));
}

// Each document holds just the keys its rule concerns, so other fields take the values used for
// missing keys. Tests are named by index because GoogleTest allows no spaces in parameter names; a
// row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, AppSettingsReadForms,
    ::testing::Values(
        ReadCase{"integer temperature is real", R"({"temperature":1})",
                 [](auto &s) { EXPECT_DOUBLE_EQ(s.temperature, 1.0); }},
        ReadCase{"explicit null batch size is none", R"({"loadEvalBatchSize":null})",
                 [](auto &s) { EXPECT_FALSE(s.loadEvalBatchSize.has_value()); }},
        ReadCase{"real batch size is cut", R"({"loadEvalBatchSize":512.9})",
                 [](auto &s) { EXPECT_EQ(s.loadEvalBatchSize, 512); }},
        ReadCase{"web search alone stands for tool use (true)", R"({"enableWebSearch":true})",
                 [](auto &s) {
                     // With only enableWebSearch stored, its value is taken for enableToolUse, and
                     // web search itself reads as on.
                     EXPECT_TRUE(s.enableToolUse);
                     EXPECT_TRUE(s.enableWebSearch);
                 }},
        ReadCase{"web search alone stands for tool use (false)", R"({"enableWebSearch":false})",
                 [](auto &s) {
                     // The stored false switches tool use off; it does not reach enableWebSearch,
                     // which stays on.
                     EXPECT_FALSE(s.enableToolUse);
                     EXPECT_TRUE(s.enableWebSearch);
                 }},
        ReadCase{"both tool switches as stored", R"({"enableToolUse":true,"enableWebSearch":false})",
                 [](auto &s) {
                     EXPECT_TRUE(s.enableToolUse);
                     EXPECT_FALSE(s.enableWebSearch);
                 }},
        ReadCase{"null tool use still counts as present", R"({"enableToolUse":null,"enableWebSearch":false})",
                 [](auto &s) {
                     // Presence of the key decides, not its value. The null reads as off, yet it
                     // stops the fallback, so the stored false for web search stands.
                     EXPECT_FALSE(s.enableToolUse);
                     EXPECT_FALSE(s.enableWebSearch);
                 }},
        ReadCase{"padded Cloudflare id migrates into headers", R"({"cfAccessClientId":"  abc "})",
                 [](auto &s) {
                     // The old id turns the header switch on and is copied into the map trimmed,
                     // while the field itself keeps "  abc " unchanged.
                     EXPECT_TRUE(s.customHeadersEnabled);
                     ASSERT_TRUE(s.customRequestHeaders);
                     EXPECT_EQ(s.customRequestHeaders->value(u"CF-Access-Client-Id"_s), u"abc"_s);
                     EXPECT_EQ(s.cfAccessClientId, u"  abc "_s);
                 }},
        ReadCase{"existing header keeps its value",
                 R"({"cfAccessClientId":"new","customRequestHeaders":{"CF-Access-Client-Id":"old","n":null}})",
                 [](auto &s) {
                     // Migration only fills in a header that is missing, so "old" stays. A null
                     // header value becomes the text "null" instead of being dropped.
                     EXPECT_EQ(s.customRequestHeaders->value(u"CF-Access-Client-Id"_s), u"old"_s);
                     EXPECT_EQ(s.customRequestHeaders->value(u"n"_s), u"null"_s);
                     // The effective headers put the separate id field on top of the map, so here
                     // "new" wins over the stored "old".
                     EXPECT_EQ(s.effectiveExtraHeaders()->value(u"CF-Access-Client-Id"_s), u"new"_s);
                 }},
        ReadCase{"empty header object is none and off", R"({"customRequestHeaders":{}})",
                 [](auto &s) {
                     // An empty object must not count as configured headers, or the switch would
                     // come on with nothing to send.
                     EXPECT_FALSE(s.customRequestHeaders.has_value());
                     EXPECT_FALSE(s.customHeadersEnabled);
                 }},
        ReadCase{"stored header switch wins over legacy", R"({"cfAccessClientId":"a","customHeadersEnabled":false})",
                 [](auto &s) { EXPECT_FALSE(s.customHeadersEnabled); }},
        ReadCase{"context fit mode of another type is off", R"({"contextFitMode":3})",
                 [](auto &s) { EXPECT_EQ(s.contextFitMode, u"off"_s); }},
        ReadCase{"theme dark", R"({"themeMode":"dark"})", [](auto &s) { EXPECT_EQ(s.themeMode, ThemeMode::dark); }},
        ReadCase{"theme Dark is system", R"({"themeMode":"Dark"})",
                 [](auto &s) { EXPECT_EQ(s.themeMode, ThemeMode::system); }},
        ReadCase{"stt language falls back to voice language", R"({"voiceLanguage":"fr-FR"})",
                 [](auto &s) { EXPECT_EQ(s.voiceSttLanguage, u"fr-FR"_s); }},
        ReadCase{"lm_studio voice is native", R"({"voiceTtsProvider":"lm_studio"})",
                 [](auto &s) { EXPECT_EQ(s.voiceTtsProvider, u"native"_s); }},
        ReadCase{"blank ElevenLabs model is the default", R"({"voiceElevenLabsModelId":"   "})",
                 [](auto &s) { EXPECT_EQ(s.voiceElevenLabsModelId, u"eleven_v3_conversational"_s); }},
        ReadCase{"padded ElevenLabs model is kept untrimmed", R"({"voiceElevenLabsModelId":" m "})",
                 [](auto &s) { EXPECT_EQ(s.voiceElevenLabsModelId, u" m "_s); }},
        ReadCase{"unknown sprite mode is both", R"({"expressionSpriteMode":"huge"})",
                 [](auto &s) { EXPECT_EQ(s.expressionSpriteMode, u"both"_s); }},
        ReadCase{"unparsable sync stamp is none", R"({"homeSyncPersonasUpdatedAt":"yesterday"})",
                 [](auto &s) { EXPECT_FALSE(s.homeSyncPersonasUpdatedAt.has_value()); }},
        ReadCase{"map of another type is empty", R"({"selectedModelByServer":5})",
                 [](auto &s) { EXPECT_TRUE(s.selectedModelByServer.isEmpty()); }},
        ReadCase{"map drops nulls and stringifies", R"({"selectedModelByServer":{"a":null,"b":3}})",
                 [](auto &s) {
                     // Unlike the request headers, this map drops null entries; the number 3
                     // becomes the text "3".
                     EXPECT_EQ(s.selectedModelByServer, (TextMap{{u"b"_s, u"3"_s}}));
                 }},
        ReadCase{"list elements by text form", R"({"pinnedModels":[1,"x"]})",
                 [](auto &s) {
                     EXPECT_EQ(s.pinnedModels, (QStringList{u"1"_s, u"x"_s}));
                 }},
        ReadCase{"non-object preset dropped, others kept", R"({"modelParamPresets":{"a":1,"b":{"maxTokens":9.7}}})",
                 [](auto &s) {
                     // The entry "a" is no object and is dropped alone, while 9.7 in "b" is cut to
                     // 9. A preset that is an object but holds a value of the wrong type rejects
                     // the whole document instead.
                     EXPECT_EQ(s.modelParamPresets.size(), 1);
                     EXPECT_EQ(s.modelParamPresets.value(u"b"_s).maxTokens, 9);
                 }},
        ReadCase{"active labels null means all, empty means none", R"({"activeMcpServerLabels":[]})",
                 [](auto &s) {
                     // The empty list must stay distinct from no list: without a list,
                     // activeMcpServers() returns every server.
                     ASSERT_TRUE(s.activeMcpServerLabels);
                     EXPECT_TRUE(s.activeMcpServerLabels->isEmpty());
                 }},
        ReadCase{"comfy fields skip bad entries",
                 R"({"comfyUiWorkflowFields":[1,{"nodeId":"1","name":"a","value":null},
                    {"nodeId":2,"name":"b","value":[1]},{"nodeId":3,"name":"c","value":1.5,"classType":null},
                    {"nodeId":"","name":"d","value":1}]})",
                 [](auto &s) {
                     // Four of the five entries fall away: the bare 1, the null value, the list
                     // value and the empty node id. What remains has its numeric id 3 turned into
                     // "3" and its null class type into an empty string.
                     ASSERT_EQ(s.comfyUiWorkflowFields.size(), 1);
                     EXPECT_EQ(s.comfyUiWorkflowFields[0].nodeId, u"3"_s);
                     EXPECT_EQ(s.comfyUiWorkflowFields[0].classType, QString());
                     EXPECT_DOUBLE_EQ(s.comfyUiWorkflowFields[0].value.toDouble(), 1.5);
                 }},
        ReadCase{"integrated MCP enabled defaults on", R"({"integratedMcps":[{"name":"x"}]})",
                 [](auto &s) { EXPECT_TRUE(s.integratedMcps->at(0).enabled); }}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

class AppSettingsRejects : public ::testing::TestWithParam<const char *>
{
};

// A single bad field must fail the whole read, so a caller never receives a half-read record.
TEST_P(AppSettingsRejects, WholeDocumentFails)
{
    EXPECT_THROW(read(GetParam()), JsonFormatError) << GetParam();
}

// Strictness differs by field, so check both tables before changing a reader. A fractional
// maxTokens throws, while a fractional loadEvalBatchSize is cut; the number 5 as theme throws,
// while an unknown theme name means system; a sync stamp that is a number throws, while unparsable
// text means none.
INSTANTIATE_TEST_SUITE_P(Table, AppSettingsRejects,
                         ::testing::Values(R"([])", R"({"maxTokens":2048.5})", R"({"maxTokens":"2048"})",
                                           R"({"pinnedModels":"x"})", R"({"themeMode":5})",
                                           R"({"enableToolUse":"yes"})", R"({"mcpServers":[1]})",
                                           R"({"mcpServers":[{"label":"a"}]})", R"({"customRequestHeaders":5})",
                                           R"({"loadEvalBatchSize":"x"})",
                                           R"({"modelParamPresets":{"a":{"temperature":"hot"}}})",
                                           R"({"homeSyncPersonasUpdatedAt":5})", R"({"serverUrl":1})",
                                           R"({"savedSystemPrompts":[{"id":"x"}]})"));

// In an update, an empty optional means "leave as it is", so it cannot also mean "clear". Removing
// the token therefore takes the separate clearApiToken flag.
TEST(AppSettingsCopy, OptionalFieldsClearOnlyByFlag)
{
    AppSettings s;
    s.apiToken = u"t"_s;
    EXPECT_EQ(s.copyWith({}).apiToken, u"t"_s);
    EXPECT_FALSE(s.copyWith({.clearApiToken = true}).apiToken.has_value());
    EXPECT_EQ(s.copyWith({.apiToken = u"u"_s}).apiToken, u"u"_s);
    EXPECT_EQ(s.copyWith({.serverUrl = std::nullopt}).serverUrl, s.serverUrl);
    EXPECT_EQ(s.copyWith({.serverUrl = u"x"_s, .maxTokens = 5}).maxTokens, 5);
}

// The steps build on one record, so their order matters: later checks rely on the addresses and
// flags set earlier.
TEST(AppSettingsDerived, Values)
{
    AppSettings s;
    s.voiceGrokApiKey = u"1234567"_s;
    s.voiceElevenLabsApiKey = u" abcdefgh "_s;
    // Seven characters are masked whole. The other key is trimmed to eight characters first, and
    // then its last four, "efgh", are shown.
    EXPECT_EQ(s.voiceGrokApiKeyMasked(), u"••••"_s);
    EXPECT_EQ(s.voiceElevenLabsApiKeyMasked(), u"••••efgh"_s);
    // A key of spaces counts as no key.
    s.voiceGrokApiKey = u"   "_s;
    EXPECT_FALSE(s.hasGrokApiKey());

    // A record whose level was never set counts as advanced; "beginner" turns that off.
    EXPECT_TRUE(s.isAdvancedSettings());
    s.aiExperienceLevel = u"beginner"_s;
    EXPECT_FALSE(s.isAdvancedSettings());

    s.imageGenServerUrl = u"http://x:7860///"_s;
    // All trailing slashes go, not just one, so a path can be appended with a single slash.
    EXPECT_EQ(s.effectiveImageGenUrl(), u"http://x:7860"_s);
    EXPECT_EQ(s.effectiveVoiceRemoteKokoroUrl(), u"http://localhost:9998"_s);

    s.imageGenEnabled = true;
    s.imageGenServerUrl = u"  "_s;
    // Being enabled is not enough: an address of spaces counts as none. Once remote access is
    // active with an address of its own, the same record becomes ready and uses the relay address.
    EXPECT_FALSE(s.isImageGenReady());
    s.isRemoteActive = true;
    s.remoteServerUrl = u"https://relay.example/r/abc"_s;
    EXPECT_TRUE(s.isImageGenReady());
    EXPECT_EQ(s.effectiveImageGenUrl(), u"https://relay.example/r/abc"_s);
    s.remoteAuthToken = u"tok"_s;
    EXPECT_EQ(s.imageGenRelayHeaders()->value(u"X-Parvel-Token"_s), u"tok"_s);
    // Port 443 is the https default, so it matches the address without a port, and a longer path
    // below it still belongs to the relay.
    EXPECT_TRUE(s.isActiveRelayUrl(u"https://relay.example:443/r/abc/v1"_s));
    // "abcd" starts with "abc" but is another path segment, so a plain prefix comparison would
    // wrongly match here.
    EXPECT_FALSE(s.isActiveRelayUrl(u"https://relay.example/r/abcd"_s));
    EXPECT_EQ(s.voiceRemoteKokoroHeaders()->value(u"X-Parvel-Token"_s), u"tok"_s);

    s.imageGenProvider = u"onDevice"_s;
    // On the device, the still active relay no longer counts; readiness now depends on a selected
    // checkpoint.
    EXPECT_FALSE(s.isImageGenReady());
    s.selectedLocalSdCheckpointId = u"sd"_s;
    EXPECT_TRUE(s.isImageGenReady());

    s.systemPrompt = u"plain"_s;
    s.selectedSystemPromptId = u"gone"_s;
    s.savedSystemPrompts = QList<SystemPrompt>{};
    // The selected id matches no saved prompt, so the selection is empty and the effective prompt
    // falls back to the plain text.
    EXPECT_FALSE(s.selectedSystemPrompt().has_value());
    EXPECT_EQ(s.effectiveSystemPrompt(), u"plain"_s);
}

TEST(AppSettingsDerived, ActiveMcpSelections)
{
    AppSettings s;
    EXPECT_TRUE(s.activeMcpServers().isEmpty());
    s.mcpServers = QList<McpServerConfig>{{u"A"_s, u"a"_s, {}, {}}, {u"B"_s, u"b"_s, {}, {}}};
    // No label list is set yet, so both servers are active.
    EXPECT_EQ(s.activeMcpServers().size(), 2);
    s.activeMcpServerLabels = QStringList{u"B"_s};
    ASSERT_EQ(s.activeMcpServers().size(), 1);
    EXPECT_EQ(s.activeMcpServers()[0].label, u"B"_s);

    s.integratedMcps = QList<IntegratedMcpConfig>{{u"x"_s, true}, {u"y"_s, false}};
    EXPECT_TRUE(s.activeIntegratedMcps().isEmpty()); // no token, no plug-ins
    s.apiToken = u"t"_s;
    // With the token set, the enabled flag decides: "x" is returned and "y" is left out.
    EXPECT_EQ(s.activeIntegratedMcps().size(), 1);
}
