/*
 * Checks how a model's reply becomes a persona draft, and how the request for it is sent and the
 * draft saved. The first tests call the parsing and prompt helpers directly with hand-written
 * text. The server tests run generate() against a fake server and cover the LM Studio event
 * stream, its fallback to a plain chat completion, and the cloud route. The last test hands a
 * finished draft to saveDraft() and checks the record, the avatar file and the selection in the
 * settings.
 */
#include "providers/personas/PersonaGeneratorService.h"

#include "PersonaTestHome.h"
#include "providers/settings/SettingsProvider.h"
#include "services/personas/PersonaPalette.h"

#include <QImage>

#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::ordered_json;
using Gen = PersonaGeneratorService;

// Turns the outcome of a parse into text so that one table can hold both results. Only Gen::Error
// is caught; an exception of another type escapes and fails the test, which keeps a raw JSON error
// from passing as a proper message.
QString failureOfParse(const QString &reply)
{
    try {
        Gen::_parseDraft(reply, QStringLiteral("a pirate captain"));
    } catch (const Gen::Error &error) {
        return error.text();
    }
    return QStringLiteral("(parsed)");
}

TEST(PersonaGenerator, RepliesThatGiveNoPersona)
{
    const QString context = QStringLiteral("This model's context is too small for Persona Generator. Try a larger "
                                           "context model, or free memory and try again.");
    // The cases separate the stages of parsing. Text without an opening brace followed by a
    // closing one is "not usable"; text with such a pair that isn't JSON, or whose name is a
    // number, is "invalid data". Replies that are really backend errors are recognised and get
    // their own text.
    struct Case {
        const char *reply;
        QString failure;
    };
    const Case cases[] = {
        {"   ", QStringLiteral("Empty response from model.")},
        {"Sure! Here is a persona.", QStringLiteral("The model didn't return a usable persona. Try again with a "
                                                    "shorter description, or switch to a stronger model.")},
        {"} backwards {", QStringLiteral("The model didn't return a usable persona. Try again with a shorter "
                                         "description, or switch to a stronger model.")},
        {"{name: broken}", QStringLiteral("The model returned invalid data. Try again, or use a different model.")},
        // An array around an object: the braces find the object.
        {"```json\n[1, {\"a\": 2}]\n```", QStringLiteral("(parsed)")},
        {"The prompt exceeds the available context of this model.", context},
        {"ERROR: model crashed\nstack trace follows", QStringLiteral("ERROR: model crashed")},
        {"{\"name\": 5}", QStringLiteral("The model returned invalid data. Try again, or use a different model.")},
    };
    // The reply is printed on failure, since the loop gives no other hint of which case went
    // wrong.
    for (const Case &c : cases)
        EXPECT_EQ(failureOfParse(QString::fromUtf8(c.reply)), c.failure) << c.reply;
    // The input has 6 + 300 = 306 characters and comes back as 178, with the ellipsis counted as
    // one of them. A limit on the length keeps a long backend message fit for the screen.
    const QString longError = QStringLiteral("Error ") + QString(300, QLatin1Char('x'));
    EXPECT_EQ(Gen::_looksLikeBackendError(longError)->size(), 178);
    EXPECT_TRUE(Gen::_looksLikeBackendError(longError)->endsWith(QStringLiteral("…")));
}

TEST(PersonaGenerator, DraftsAreRepairedAndCompleted)
{
    // Fenced in any case, prose around it ignored; a persona about its own
    // "context window" is still a persona.
    const GeneratedPersonaDraft fenced = Gen::_parseDraft(
        QStringLiteral(
            "Thinking done.\n```JSON\n{\"name\": \" Captain Rook \", \"system_prompt\": \"You are Rook, "
            "who worries about your context window.\", \"gender\": \" Male \", \"shortBio\": \"Sails.\"}\n```"),
        QStringLiteral("a pirate"));
    // Values are cleaned on the way in: " Captain Rook " loses its spaces, " Male " is trimmed and
    // lowercased. The prompt is accepted under the key system_prompt here and under systemPrompt
    // in the server tests.
    EXPECT_EQ(fenced.name, QStringLiteral("Captain Rook"));
    EXPECT_TRUE(fenced.systemPrompt.contains(QStringLiteral("context window")));
    EXPECT_EQ(fenced.gender, QStringLiteral("male"));
    EXPECT_EQ(fenced.shortBio, QStringLiteral("Sails."));

    // An empty object is a valid reply. Each field it lacks is filled in from the pack entry that
    // best matches the description, so the draft is complete even when the model supplied nothing.
    const GeneratedPersonaDraft empty = Gen::_parseDraft(QStringLiteral("Here: {} done"), QStringLiteral("a pirate"));
    // The trailing spaces must not change the match: the parse above got "a pirate" without them
    // and has to land on the same entry.
    const PersonaPackEntry matched = PersonaPackCatalog::matchFromText(QStringLiteral("a pirate   "));
    EXPECT_EQ(empty.pack.id, matched.id);
    EXPECT_EQ(empty.name, matched.name);
    EXPECT_EQ(empty.gender, matched.gender);
    EXPECT_EQ(empty.systemPrompt, QStringLiteral("You are ") + matched.name +
                                      QStringLiteral(". Stay in character, be helpful, and match the user's request "
                                                     "for: a pirate"));
    EXPECT_EQ(empty.shortBio, QStringLiteral("A ") + matched.name + QStringLiteral(" persona."));

    const PersonaPackEntry other = PersonaPackCatalog::entries().last();
    // A known avatar id overrides the match by description. The gender "robot" isn't accepted, so
    // the gender of the chosen pack is used instead.
    const GeneratedPersonaDraft chosen = Gen::_parseDraft(
        QStringLiteral("{\"avatar_id\": \"%1\", \"gender\": \"robot\"}").arg(other.id), QStringLiteral("a pirate"));
    EXPECT_EQ(chosen.pack.id, other.id);
    EXPECT_EQ(chosen.gender, other.gender);
    // An unknown avatar id is no error; the choice falls back to the match for the description.
    // This also covers the second spelling of the key, avatarId beside avatar_id.
    EXPECT_EQ(Gen::_parseDraft(QStringLiteral("{\"avatarId\": \"no-such-pack\"}"), QStringLiteral("a pirate")).pack.id,
              matched.id);
}

TEST(PersonaGenerator, PromptsAndSettings)
{
    // The full text is compared because there is no previous persona and so nothing variable in
    // it.
    EXPECT_EQ(Gen::_buildSurpriseUserPrompt(std::nullopt),
              QStringLiteral("Surprise me with a completely original chat persona. Invent something unexpected, "
                             "creative, and fun — you choose the concept, personality, and speaking style.\nDo not "
                             "make it religious or faith-based.\nRespond with JSON only."));
    // The previous persona is trimmed and gets a line of its own before the "Do not" line; the
    // spaces around "Rook: sails" must not end up in front of the full stop.
    EXPECT_TRUE(Gen::_buildSurpriseUserPrompt(QStringLiteral("  Rook: sails  "))
                    .contains(QStringLiteral("\nMake it clearly different from this previous persona: Rook: sails.\n"
                                             "Do not")));
    AppSettings settings;
    settings.reasoning = QStringLiteral("off");
    settings.systemPrompt = QStringLiteral("be a cat");
    settings.selectedSystemPromptId = QStringLiteral("p1");
    settings.enableToolUse = true;
    // The generation gets a record derived from the user's settings. The current system prompt,
    // its id and tool use are cleared, because the active persona ("be a cat") would otherwise
    // colour the new one and a tool call would take the place of the JSON answer.
    const AppSettings thinking = Gen::generationSettings(settings, true, true);
    EXPECT_EQ(thinking.reasoning, QStringLiteral("on"));
    EXPECT_EQ(thinking.maxTokens, 4092);
    EXPECT_EQ(thinking.temperature, 1.0);
    EXPECT_FALSE(thinking.enableToolUse);
    EXPECT_EQ(thinking.systemPrompt, QString());
    EXPECT_EQ(thinking.selectedSystemPromptId, std::nullopt);
    // Starts again from the same input, with both flags off: reasoning is "off" and the
    // temperature 0.8, against "on" and 1.0 with both flags on.
    const AppSettings plain = Gen::generationSettings(settings, false, false);
    EXPECT_EQ(plain.reasoning, QStringLiteral("off"));
    EXPECT_EQ(plain.temperature, 0.8);
}

TEST(PersonaGenerator, ChatEndOutputText)
{
    // Walks through the shapes an output item can have. Reasoning and tool calls are skipped, as
    // are the bare string at the top level and the number 4 inside a content list. An item without
    // a type still counts: its content parts come first, then its own text. Each piece is trimmed
    // and they are joined with newlines.
    const json output = json::parse(R"([{"type": "reasoning", "content": "hidden"},
        {"type": "tool_call", "content": "x"}, {"type": "message", "content": "  {\"name\": \"A\"}  "},
        {"content": [{"text": " part1 "}, {"content": "part2"}, " part3 ", 4], "text": "tail"}, "loose"])");
    EXPECT_EQ(Gen::_messageTextFromChatEndOutput(output),
              QStringLiteral("{\"name\": \"A\"}\npart1\npart2\npart3\ntail"));
    // Output that isn't a list, or is an empty one, gives no value instead of an empty string, so
    // a caller can tell that the event carried no text.
    EXPECT_EQ(Gen::_messageTextFromChatEndOutput(json::object()), std::nullopt);
    EXPECT_EQ(Gen::_messageTextFromChatEndOutput(json::array()), std::nullopt);
}

// --- against servers on 127.0.0.1 ------------------------------------------

QByteArray lmsEvent(const json &payload)
{
    return "event: " + QByteArray::fromStdString(payload.at("type").get<std::string>()) +
           "\ndata: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

const std::string kPersonaJson = R"({"name": "Nova", "systemPrompt": "You are Nova.", "gender": "female"})";

class PersonaGeneratorServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The two spaces after the URL are deliberate: requests only reach the server if the URL is
    // trimmed before the path is added.
    AppSettings lmStudio() const
    {
        AppSettings settings;
        settings.activeProviderKind = QStringLiteral("lmStudio");
        settings.serverUrl = server.baseUrlString() + QStringLiteral("  ");
        settings.selectedModel = QStringLiteral("m1");
        return settings;
    }

    // Asks for a described persona with both flags off and no previous persona. The description "a
    // star pilot" is fixed here, and the streaming test compares the request's input with the
    // prompt made from it.
    GeneratedPersonaDraft generate(const AppSettings &settings, std::optional<CloudApiProvider> cloud = std::nullopt)
    {
        return TestUtil::await(
            Gen::instance().generate(QStringLiteral("a star pilot"), false, false, std::nullopt, settings, cloud));
    }

    // Answers the chat completion route, which serves both as the fallback after a failed LM
    // Studio stream and as the normal route for a cloud provider.
    void serveFallback(const std::string &content)
    {
        const json reply{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
        server.route("POST", QStringLiteral("/v1/chat/completions"),
                     FakeHttpServer::Response::json(QByteArray::fromStdString(reply.dump())));
    }

    FakeHttpServer server;
};

TEST_F(PersonaGeneratorServer, LmStudioStreamsTheAnswer)
{
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 FakeHttpServer::Response::stream(
                     {lmsEvent({{"type", "message.delta"}, {"content", kPersonaJson}}) +
                      lmsEvent({{"type", "chat.end"}, {"result", {{"response_id", "r1"}, {"output", json::array()}}}})},
                     0));
    EXPECT_EQ(generate(lmStudio()).name, QStringLiteral("Nova"));
    ASSERT_EQ(server.requestCount(), 1);
    // The defaults passed to value() differ from the expected results, so a field missing from the
    // request fails its check instead of passing by accident.
    const json body = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body.value("temperature", 0.0), 0.8);
    EXPECT_EQ(body.value("max_output_tokens", 0), 4092);
    EXPECT_EQ(QString::fromStdString(body.value("system_prompt", "")), Gen::systemText());
    EXPECT_EQ(body.value("input", ""), Gen::descriptionUserPrompt(QStringLiteral("a star pilot")).toStdString());
    EXPECT_FALSE(body.contains("context_length"));
}

TEST_F(PersonaGeneratorServer, ReasoningOnlyStreamStillGivesThePersona)
{
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 FakeHttpServer::Response::stream(
                     {lmsEvent({{"type", "reasoning.delta"}, {"content", "Let me think. " + kPersonaJson}}) +
                      lmsEvent({{"type", "chat.end"}, {"result", {{"response_id", "r1"}, {"output", json::array()}}}})},
                     0));
    // The fallback is registered under another name on purpose. If it were asked, the draft would
    // be called "Fallback" and the count below would be 1.
    serveFallback(R"({"name": "Fallback"})");
    EXPECT_EQ(generate(lmStudio()).name, QStringLiteral("Nova"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 0);
}

TEST_F(PersonaGeneratorServer, ErrorChunkFallsBackToOnePlainRequest)
{
    server.route(
        "POST", QStringLiteral("/api/v1/chat"),
        FakeHttpServer::Response::stream({lmsEvent({{"type", "error"}, {"error", {{"message", "boom"}}}})}, 0));
    serveFallback(R"({"name": "Fallback", "systemPrompt": "You are F."})");
    EXPECT_EQ(generate(lmStudio()).name, QStringLiteral("Fallback"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);
}

TEST_F(PersonaGeneratorServer, CloudProviderGetsOneRequest)
{
    serveFallback(kPersonaJson);
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    CloudApiProvider provider;
    provider.id = QStringLiteral("c1");
    provider.name = QStringLiteral("Local");
    provider.baseUrl = server.baseUrlString() + QStringLiteral("/v1");
    provider.selectedModel = QStringLiteral("m1");
    provider.apiKey = QStringLiteral("k");
    // The provider is passed in by the caller, and the empty server URL in the settings is no
    // obstacle. The request count of 1 shows that no other route is tried first.
    EXPECT_EQ(generate(settings, provider).name, QStringLiteral("Nova"));
    ASSERT_EQ(server.requestCount(), 1);
    const json body = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body.at("messages").at(0).value("content", ""), Gen::systemText().toStdString());
}

TEST_F(PersonaGeneratorServer, MissingSetUpIsSaidPlainly)
{
    // Returns the failure's text so that each case is one comparison. Each settings record lacks a
    // single thing, which ties the message to that one cause.
    const auto failure = [&](AppSettings settings, bool surprise = false, QString description = QStringLiteral("x")) {
        return TestUtil::await(TestUtil::catchFailure(
            Gen::instance().generate(description, surprise, false, std::nullopt, settings, std::nullopt)));
    };
    EXPECT_EQ(failure(lmStudio(), false, QStringLiteral("   ")), QStringLiteral("Describe the persona you want."));
    AppSettings cloud;
    cloud.activeProviderKind = QStringLiteral("jan");
    // This kind needs a provider record, and the lambda passes none.
    EXPECT_EQ(failure(cloud), QStringLiteral("No server is set up for this provider. Add it in Settings first."));
    AppSettings noServer = lmStudio();
    noServer.serverUrl = QStringLiteral("  ");
    EXPECT_EQ(failure(noServer), QStringLiteral("No model server configured. Connect LM Studio, a cloud provider, or "
                                                "use an on-device model."));
    AppSettings noModel = lmStudio();
    noModel.selectedModel = QString();
    EXPECT_EQ(failure(noModel), QStringLiteral("No model selected."));
    // All the cases stop before the network: even the blank description, whose settings point at
    // the listening server, sends no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(PersonaGeneratorSave, TheDraftBecomesTheSelectedPersona)
{
    resetPersonaTestHome();
    const nlohmann::ordered_json stored{
        {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()}};
    Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    SettingsProvider settings(SettingsProvider::defaultServices());
    TestUtil::await(settings.loadSettings());

    GeneratedPersonaDraft draft;
    draft.name = QStringLiteral("Nova");
    draft.systemPrompt = QStringLiteral("You are Nova.");
    draft.pack = PersonaPackCatalog::entries().first();
    // The name is given as blanks, so the draft's own name is used. No colour is passed either,
    // which leaves that choice to the palette taken from the avatar.
    const SystemPrompt saved =
        TestUtil::await(Gen::instance().saveDraft(draft, QStringLiteral("   "), 3, std::nullopt, QStringLiteral("m1"),
                                                  QStringLiteral("lmStudio"), true, settings));

    EXPECT_EQ(saved.name, QStringLiteral("Nova"));
    // The id is a three-character prefix followed by the creation time in milliseconds, so mid(3)
    // must equal the createdAt of the same record. Taking the clock twice would let the two drift
    // apart.
    const QString millis = saved.id.mid(3);
    EXPECT_EQ(millis, QString::number(saved.createdAt.millisecondsSinceEpoch()));
    // The stored path is relative to the documents folder and contains both the persona's id and
    // the pack's, so two personas made from one pack entry get files of their own.
    EXPECT_EQ(saved.avatarPath, QStringLiteral("images/persona_pack_") + saved.id + QLatin1Char('_') + draft.pack.id +
                                    QStringLiteral(".webp"));
    // A QImage is null when its file is missing or can't be decoded, so this checks that the
    // avatar was really written as an image.
    EXPECT_FALSE(QImage(AppPaths::documentsDir() + QLatin1Char('/') + *saved.avatarPath).isNull());
    // Has to come first: without a palette both values below could be unset and would still
    // compare equal.
    ASSERT_TRUE(saved.palettePrimary);
    EXPECT_EQ(saved.color, saved.palettePrimary) << "no colour chosen: the palette's primary";
    EXPECT_EQ(saved.kokoroSpeakerId, 3);
    EXPECT_EQ(saved.avatarFocusY, -0.18);
    EXPECT_TRUE(saved.shareMemories);

    EXPECT_EQ(settings.settings().selectedSystemPromptId, saved.id);
    EXPECT_EQ(settings.settings().systemPrompt, QStringLiteral("You are Nova."));
    ASSERT_TRUE(settings.settings().savedSystemPrompts);
    EXPECT_TRUE(std::any_of(settings.settings().savedSystemPrompts->cbegin(),
                            settings.settings().savedSystemPrompts->cend(),
                            [&](const SystemPrompt &p) { return p.id == saved.id; }));
    // The settings object is a local, so a save still pending has to finish before it goes out of
    // scope.
    TestUtil::await(settings.flushPendingSave());
}

} // namespace
