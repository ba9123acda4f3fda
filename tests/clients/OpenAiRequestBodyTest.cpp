// The chat-completions request as each kind of server gets it: which sampling,
// penalty, reasoning, verbosity and template fields go into the body, in which
// order, and where it is posted.
#include "models/CloudApiType.h"
#include "models/OpenAiCompatibleParams.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using json = nlohmann::ordered_json;

namespace
{

// One row of the body table: the inputs that differ between servers and the body they must give.
// The name becomes part of the test's name, so it has to be unique and may hold only letters,
// digits and underscores.
struct BodyCase {
    const char *name;
    const char *model;
    std::optional<CloudApiType> type;
    const char *baseUrl;
    // The setting as the user chose it, not the value sent. Depending on the row, "on" goes out as
    // "medium", "off" as "none", as a disabled switch or not at all.
    const char *reasoning;
    const char *verbosity;
    // The whole body without "messages", keys in the order sent.
    const char *expected;
};

// Builds the request for a row. The sampling and penalty values are the same for all rows and
// differ from one another, so a value that lands under the wrong key, such as 0.3 under
// presence_penalty instead of 0.4, shows up in the comparison.
ChatCompletionRequest requestFor(const BodyCase &c)
{
    ChatCompletionRequest r;
    r.baseUrl = QString::fromUtf8(c.baseUrl);
    r.cloudProviderType = c.type;
    // The same literal is checked in bodyWithoutMessages, so the two have to change together.
    r.formattedMessages = json::parse(R"([{"role":"user","content":"Hi"}])");
    r.settings.selectedModel = QString::fromUtf8(c.model);
    r.settings.temperature = 0.5;
    r.settings.maxTokens = 512;
    r.settings.topP = 0.8;
    r.settings.repeatPenalty = 1.2;
    r.settings.frequencyPenalty = 0.3;
    r.settings.presencePenalty = 0.4;
    r.settings.reasoning = QString::fromUtf8(c.reasoning);
    r.settings.verbosity = QString::fromUtf8(c.verbosity);
    return r;
}

// Checks the messages once for every caller and takes them out, which keeps the expected bodies
// short. The check is an EXPECT because the fatal ASSERT macros can't be used in a function that
// returns a value.
json bodyWithoutMessages(const ChatCompletionRequest &r)
{
    // The ordered json type keeps the keys as they were sent; with the default sorted type the
    // tests could not see their order.
    json body = json::parse(LMStudioService::chatCompletionBody(r).toStdString());
    // On a body without messages, this lookup adds a null entry, so the check fails with a
    // readable difference instead of throwing.
    EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"Hi"}])"));
    body.erase("messages");
    return body;
}

// The first row must stay the local server without a type, because the tests below take it by
// index as their starting point. Rows come in contrasting pairs: gpt-5 drops temperature and top_p
// while gpt-5-chat keeps them, and o3-mini on OpenRouter loses the verbosity that gpt-5 on Vercel
// keeps. A new row needs its keys in sending order.
const BodyCase kBodyCases[] = {
    {"LocalServerGetsRepeatPenaltyAndNoCloudFields", "qwen2.5-7b", std::nullopt, "http://127.0.0.1:1234", "high",
     "high",
     R"({"model":"qwen2.5-7b","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,"repeat_penalty":1.2})"},
    {"HostedOpenAiUrlWithoutTypeCountsAsOpenAi", "gpt-4o", std::nullopt, "https://api.openai.com/v1", "high", "low",
     R"({"model":"gpt-4o","temperature":0.5,"max_completion_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4})"},
    {"GenericProviderOnOpenAisHostCountsAsOpenAi", "gpt-4o", CloudApiType::openaiCompatible, "https://openai.com",
     "off", "",
     R"({"model":"gpt-4o","temperature":0.5,"max_completion_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4})"},
    {"Gpt5OmitsSamplingAndPenaltiesTakesEffortAndVerbosity", "gpt-5", CloudApiType::openai, "https://api.openai.com",
     "high", "low",
     R"({"model":"gpt-5","max_completion_tokens":512,"stream":true,)"
     R"("reasoning_effort":"high","verbosity":"low"})"},
    {"Gpt5WithReasoningOffSendsEffortNone", "gpt-5-mini", CloudApiType::openai, "https://api.openai.com", "off",
     "medium",
     R"({"model":"gpt-5-mini","max_completion_tokens":512,"stream":true,)"
     R"("reasoning_effort":"none","verbosity":"medium"})"},
    {"Gpt5ChatKeepsSamplingAndTakesNoEffort", "OpenAI/GPT-5-Chat-Latest", CloudApiType::openai,
     "https://api.openai.com", "high", "high",
     R"({"model":"OpenAI/GPT-5-Chat-Latest","temperature":0.5,"max_completion_tokens":512,"top_p":0.8,)"
     R"("stream":true,"frequency_penalty":0.3,"presence_penalty":0.4,"verbosity":"high"})"},
    {"OSeriesOnOpenRouterKeepsRepetitionPenaltyButNoVerbosity", "openai/o3-mini", CloudApiType::openRouter,
     "https://openrouter.ai/api", "on", "low",
     R"({"model":"openai/o3-mini","max_completion_tokens":512,"stream":true,"repetition_penalty":1.2,)"
     R"("reasoning_effort":"medium"})"},
    {"Gpt5OnVercelTakesVerbosity", "openai/gpt-5", CloudApiType::vercelAiGateway, "https://ai-gateway.vercel.sh", "low",
     "high",
     R"({"model":"openai/gpt-5","max_completion_tokens":512,"stream":true,"repetition_penalty":1.2,)"
     R"("reasoning_effort":"low","verbosity":"high"})"},
    {"DeepSeekReasoningOnIsMedium", "deepseek-reasoner", CloudApiType::deepSeek, "https://api.deepseek.com", "on", "",
     R"({"model":"deepseek-reasoner","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"reasoning_effort":"medium"})"},
    {"DeepSeekReasoningOffSendsNoEffort", "deepseek-chat", CloudApiType::deepSeek, "https://api.deepseek.com", "off",
     "",
     R"({"model":"deepseek-chat","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4})"},
    {"GeminiGetsNoPenalties", "gemini-2.5-flash", CloudApiType::gemini, "https://generativelanguage.googleapis.com",
     "high", "high", R"({"model":"gemini-2.5-flash","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true})"},
    {"MistralGetsNoRepetitionPenalty", "mistral-large-latest", CloudApiType::mistral, "https://api.mistral.ai", "off",
     "",
     R"({"model":"mistral-large-latest","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4})"},
    {"ZaiGetsTheThinkingSwitch", "glm-4.6", CloudApiType::zAi, "https://api.z.ai/api/paas/v4", "low", "",
     R"({"model":"glm-4.6","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"thinking":{"type":"enabled"}})"},
    {"ZaiReasoningOffDisablesThinking", "glm-4.6", CloudApiType::zAi, "https://api.z.ai/api/paas/v4", "off", "",
     R"({"model":"glm-4.6","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"thinking":{"type":"disabled"}})"},
    {"CompatibleServerOnTheLanGetsTemplateArguments", "qwq-32b", CloudApiType::openaiCompatible,
     "http://192.168.1.20:8080", "off", "",
     R"({"model":"qwq-32b","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"repetition_penalty":1.2,)"
     R"("chat_template_kwargs":{"enable_thinking":false},"reasoning_budget_tokens":0})"},
    {"CompatiblePublicApiGetsNoTemplateArguments", "qwq-32b", CloudApiType::openaiCompatible, "https://api.example.com",
     "on", "",
     R"({"model":"qwq-32b","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"repetition_penalty":1.2})"},
    {"UnslothGetsEnableThinkingWhateverTheModel", "llama-3.1-8b", CloudApiType::unsloth, "http://localhost:8888",
     "high", "",
     R"({"model":"llama-3.1-8b","temperature":0.5,"max_tokens":512,"top_p":0.8,"stream":true,)"
     R"("frequency_penalty":0.3,"presence_penalty":0.4,"repetition_penalty":1.2,"enable_thinking":true})"},
};

// Empty on purpose: it only gives TEST_P a fixture that carries a BodyCase as its parameter.
class ChatCompletionBodyRules : public ::testing::TestWithParam<BodyCase>
{
};

} // namespace

TEST_P(ChatCompletionBodyRules, BodyHoldsExactlyTheFieldsOfTheRules)
{
    const BodyCase &c = GetParam();
    // Both sides are written out by the same serializer, so spacing in the expected literal
    // doesn't matter, but a missing, extra or reordered key fails. For gpt-5, a temperature that
    // slipped in would be caught here without a check of its own.
    EXPECT_EQ(bodyWithoutMessages(requestFor(c)).dump(), json::parse(c.expected).dump());
}

// The last argument names each case after its row instead of its index, so a failure reads as
// Servers/ChatCompletionBodyRules with the suffix GeminiGetsNoPenalties, for example.
INSTANTIATE_TEST_SUITE_P(Servers, ChatCompletionBodyRules, ::testing::ValuesIn(kBodyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One request is changed step by step, and each check relies on the settings left by the steps
// before it.
TEST(ChatCompletionBody, ToolsReplaceStructuredOutputAndFormatFollowsTheType)
{
    BodyCase local = kBodyCases[0];
    ChatCompletionRequest r = requestFor(local);
    // This flag stays on to the end, so when response_format disappears later, the tools are the
    // reason.
    r.settings.useStructuredOutput = true;
    EXPECT_EQ(bodyWithoutMessages(r)["response_format"],
              json::parse(R"({"type":"json_schema","json_schema":{"name":"json_object",)"
                          R"("schema":{"type":"object","additionalProperties":true}}})"));

    // Only the type changes here; the URL is still 127.0.0.1. The switch from json_schema to the
    // plain json_object form therefore follows the type and not the host.
    r.cloudProviderType = CloudApiType::openRouter;
    EXPECT_EQ(bodyWithoutMessages(r)["response_format"], json::parse(R"({"type":"json_object"})"));

    r.tools = json::array(); // an empty list counts as no tools
    EXPECT_TRUE(bodyWithoutMessages(r).contains("response_format"));

    // With a real tool in the list the body carries the tools unchanged plus tool_choice, and the
    // requested response_format gives way.
    r.tools = json::parse(R"([{"type":"function","function":{"name":"now"}}])");
    const json body = bodyWithoutMessages(r);
    EXPECT_FALSE(body.contains("response_format"));
    EXPECT_EQ(body["tool_choice"], "auto");
    EXPECT_EQ(body["tools"], *r.tools);
}

TEST(ChatCompletionBody, TtlGoesOnlyToLocalServers)
{
    ChatCompletionRequest r = requestFor(kBodyCases[0]);
    // The setting is in minutes and the field in seconds: 3 * 60 = 180.
    r.settings.autoUnloadTtlMinutes = 3;
    EXPECT_EQ(bodyWithoutMessages(r)["ttl"], 180);
    // The address is still the local one, so setting a type is enough to drop the field.
    r.cloudProviderType = CloudApiType::openRouter;
    EXPECT_FALSE(bodyWithoutMessages(r).contains("ttl"));
}

// Checks how the path is joined to the base URL. A local root gets /v1/chat/completions, Gemini
// gets /v1beta/openai/chat/completions, and a Z.ai base that already ends in its version gets only
// /chat/completions.
TEST(ChatCompletionUrl, HostedOpenAiGoesToItsOwnRootAndEachTypeToItsPath)
{
    struct UrlCase {
        const char *baseUrl;
        std::optional<CloudApiType> type;
        const char *expected;
    };
    const UrlCase cases[] = {
        {"http://127.0.0.1:1234", std::nullopt, "http://127.0.0.1:1234/v1/chat/completions"},
        {"https://api.openai.com/v1", std::nullopt, "https://api.openai.com/v1/chat/completions"},
        {"https://www.openai.com/some/path", CloudApiType::openaiCompatible,
         "https://api.openai.com/v1/chat/completions"},
        {"https://api.openai.com", CloudApiType::openai, "https://api.openai.com/v1/chat/completions"},
        {"https://generativelanguage.googleapis.com", CloudApiType::gemini,
         "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions"},
        {"https://api.z.ai/api/paas/v4", CloudApiType::zAi, "https://api.z.ai/api/paas/v4/chat/completions"},
        {"https://openrouter.ai/api", CloudApiType::openRouter, "https://openrouter.ai/api/v1/chat/completions"},
    };
    for (const UrlCase &c : cases) {
        // Model and settings keep their defaults, since only the base URL and the type matter to
        // these cases.
        ChatCompletionRequest r;
        r.baseUrl = QString::fromUtf8(c.baseUrl);
        r.cloudProviderType = c.type;
        EXPECT_EQ(LMStudioService::chatCompletionUrl(r).toString().toStdString(), c.expected) << c.baseUrl;
    }
}

// Calls the helper directly, with a model name and a setting that qualify for the fields, so in
// the loop the host alone decides the outcome.
TEST(LlamaCppThinkingFields, CompatibleServersOffThePublicInternetGetTemplateArguments)
{
    struct HostCase {
        const char *baseUrl;
        bool getsFields;
    };
    const HostCase cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://192.168.1.20:8080", true},
        {"http://10.0.0.5", true},
        {"http://172.20.1.2:8000", true},
        {"http://169.254.10.10", true},
        {"http://nas.local:8080", true},
        {"http://gpu-box:8080", true},
        {"http://[fd12:3456::1]:8080", true},
        {"http://100.101.102.103:8080", true},
        {"https://gpu.tail1234.ts.net", true},
        {"https://api.example.com", false},
        {"http://8.8.8.8:8080", false},
        {"http://172.32.0.1", false},
        {"", false},
    };
    // With reasoning on there is no reasoning_budget_tokens; the body table shows that field, as
    // 0, for a request with reasoning off.
    const json expected = json::parse(R"({"chat_template_kwargs":{"enable_thinking":true}})");
    for (const HostCase &c : cases) {
        const json fields = llamaCppThinkingFields(QStringLiteral("qwq-32b"), QStringLiteral("on"),
                                                   CloudApiType::openaiCompatible, QString::fromUtf8(c.baseUrl));
        // A host that doesn't qualify yields an empty object, not null.
        EXPECT_EQ(fields, c.getsFields ? expected : json::object()) << c.baseUrl;
    }
    // Without a provider type (LM Studio, plain servers) the host is not asked.
    EXPECT_EQ(llamaCppThinkingFields(QStringLiteral("qwq-32b"), QStringLiteral("on"), std::nullopt,
                                     QStringLiteral("https://api.example.com")),
              expected);
    // A model that does not look like a reasoning model gets nothing anywhere.
    EXPECT_EQ(llamaCppThinkingFields(QStringLiteral("llama-3.1-8b"), QStringLiteral("on"),
                                     CloudApiType::openaiCompatible, QStringLiteral("http://192.168.1.20")),
              json::object());
}
