// The LM Studio error texts as the OpenAI chat-completions stream reports
// them, and the classifier of request bodies that never reached the server.
#include "EventStreamTestSupport.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "support/TestUtil.h"
#include "utils/DroppedRequestBodyError.h"

#include <gtest/gtest.h>

using namespace EventStreamTest;

TEST(ChatCompletionErrorTexts, RefusalsAndStreamErrorsAreClassified)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    LMStudioService service;
    const QByteArray overflow =
        R"j({"error":{"message":"request (5000 tokens) exceeds the available context size (4096 tokens)"}})j";
    const std::string overflowText = "request (5000 tokens) exceeds the available context size (4096 tokens)";
    struct Case {
        const char *name;
        FakeHttpServer::Response response;
        json expected;
    };
    const Case cases[] = {
        {"a missing model", FakeHttpServer::Response::json(R"({"error":{"message":"model 'ghost' not found"}})", 404),
         json({{"error", "model 'ghost' not found"}, {"error_type", "model_not_found"}})},
        {"a context overflow", FakeHttpServer::Response::json(overflow, 400),
         json({{"error", overflowText}, {"error_type", "exceed_context_size_error"}})},
        {"a field the request did carry",
         FakeHttpServer::Response::json(R"({"error":"'messages' field is required"})", 400),
         json({{"error", ChatCompletionsStream::proxyStrippedRequestText().toStdString()}})},
        {"a field the request did not carry",
         FakeHttpServer::Response::json(R"({"error":"Missing required field 'tools'"})", 400),
         json({{"error", "Missing required field 'tools'"}})},
        {"an overflow inside the stream",
         FakeHttpServer::Response::stream({"data: " + overflow + "\n\n", "data: [DONE]\n\n"}, 0),
         json({{"error", overflowText}, {"error_type", "exceed_context_size_error"}})},
        {"a missing model inside the stream",
         FakeHttpServer::Response::stream({R"(data: {"error":{"message":"Model is not downloaded"}})"
                                           "\n\n"},
                                          0),
         json({{"error", "Model is not downloaded"}, {"error_type", "model_not_found"}})},
    };
    for (const Case &c : cases) {
        server.route("POST", "/v1/chat/completions", c.response);
        ChatCompletionRequest r;
        r.baseUrl = server.baseUrlString();
        r.settings.selectedModel = QStringLiteral("m");
        r.formattedMessages = json::parse(R"([{"role":"user","content":"Hi"}])");
        const Outcome out = TestUtil::await(collect(service.streamChatCompletion(r)));
        EXPECT_FALSE(out.failure) << c.name;
        EXPECT_EQ(out.values(), json::array({c.expected})) << c.name << "\n" << out.values().dump(1);
    }
}

TEST(ChatCompletionErrorTexts, DroppedRequestBodyByMissingField)
{
    const std::pair<json, bool> cases[] = {
        {json(R"({"error":{"param":"model"}})"), true},
        {json("Missing required field 'instance_id'"), true},
        {json({{"error", "Missing required field 'messages'"}}), true},
        {json("Missing required field 'tools'"), false},
        {json(R"({"error":{"param":"temperature"}})"), false},
    };
    for (const auto &[error, expected] : cases) {
        EXPECT_EQ(DroppedRequestBodyError::matches(error), expected) << error.dump();
    }
}
