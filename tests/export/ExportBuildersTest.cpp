/*
 * Checks the functions that turn a conversation and its messages into text, Markdown, Obsidian and
 * JSON, along with the helpers they lean on for speaker names, file names, tags, quoting and
 * times. Whole documents are compared with golden files, and JSON also with a document built field
 * by field. The remaining tests use small tables of input and expected text, one row for each
 * rule. Nothing is written to the database: the records are built in memory and passed straight to
 * the builders.
 */
#include "ExportTestEnv.h"

#include "services/export/ChatFileExport.h"
#include "services/export/ExportService.h"
#include "services/export/ExportText.h"

#include <QStringList>

namespace
{

Timestamp pinnedExportTime()
{
    // Markdown and JSON receive the export time as an argument, so a fixed one keeps their golden
    // files stable from run to run.
    return ExportTest::localTime(2024, 6, 1, 9, 30, 0);
}

} // namespace

using ExportBuilders = ExportTest;

TEST_F(ExportBuilders, TextMarkdownObsidianAndJsonMatchTheirGoldenFiles)
{
    const ChatConversation conversation = fixtureConversation();
    const QList<ChatMessage> messages = fixtureMessages();
    expectGolden(QStringLiteral("chat.txt"), ExportService::buildTxt(conversation, messages));
    expectGolden(QStringLiteral("chat.md"),
                 ChatFileExport::buildChatMarkdown(conversation, messages, pinnedExportTime()));
    expectGolden(QStringLiteral("chat.obsidian.md"), ChatFileExport::buildChatObsidian(conversation, messages));
    expectGolden(QStringLiteral("chat.json"),
                 ChatFileExport::buildChatJson(conversation, messages, pinnedExportTime()));
}

TEST_F(ExportBuilders, TracesAreLeftOutOfTheTextFormatsButKeptInJson)
{
    const ChatConversation conversation{.id = QStringLiteral("c"),
                                        .title = QStringLiteral("Only traces"),
                                        .createdAt = localTime(2024, 1, 2, 3, 4, 5),
                                        .updatedAt = localTime(2024, 1, 2, 3, 4, 5)};
    // The content doubles as the id. The text is read as UTF-8 because one of the prefixes begins
    // with an emoji.
    const auto message = [](const char *role, const char *content) {
        return ChatMessage{.id = QString::fromUtf8(content),
                           .content = QString::fromUtf8(content),
                           .role = QString::fromUtf8(role),
                           .model = QStringLiteral("m")};
    };
    // Messages count as traces by role (tool, mcp) or by how their text begins, and a user message
    // can be one as well.
    const QList<ChatMessage> traces{message("tool", "result"), message("mcp", "anything"),
                                    message("assistant", "MCP call: x"), message("assistant", "🔧 MCP call: y"),
                                    message("user", "Tool call: z")};
    // Splitting at six line feeds gives seven pieces, the last of them empty. A message that
    // slipped through would add more.
    EXPECT_EQ(ExportService::buildTxt(conversation, traces).split(u'\n').size(), 7); // six lines and the last feed
    const QString obsidian = ChatFileExport::buildChatObsidian(conversation, traces);
    // The traces carry a model name, yet neither the list nor the count picks it up, so both must
    // be taken after the filter.
    EXPECT_TRUE(obsidian.contains(u"\nmodels: []\nmessage_count: 0\n"));
    EXPECT_FALSE(obsidian.contains(u"model/m"));
    const std::string json = ChatFileExport::buildChatJson(conversation, traces, pinnedExportTime()).toStdString();
    EXPECT_EQ(nlohmann::ordered_json::parse(json)["messages"].size(), 5u);
    // Only exact prefixes of the untrimmed text count.
    EXPECT_TRUE(isExportableMessage(message("assistant", " Tool call: indented")));
    EXPECT_TRUE(isExportableMessage(message("user", "MCP call: said by the user")));
}

// The JSON text is written straight from the records; it must equal the dump
// of the whole document built from the records' JSON forms, for every field
// set or absent and for texts that need escaping.
TEST_F(ExportBuilders, JsonTextEqualsTheDumpOfTheDocument)
{
    ChatConversation conversation = fixtureConversation();
    conversation.title = u"Quotes \" and \\ and\ttabs"_qs;
    // Sets the optional fields and puts hard cases in the text: control characters, short escapes
    // such as \b, a character outside the basic plane, and surrogates without a partner, which
    // have no valid UTF-8 form.
    ChatMessage full{.id = u"full"_qs,
                     .content = QString::fromUtf16(u"ctrl \x01\x1f del \x7f é 😀 lone \xD800 end \xDC00 \"\\\b\f\n\r\t"),
                     .role = u"assistant"_qs,
                     .timestamp = localTime(2024, 2, 3, 4, 5, 6, 789),
                     .model = u"qwen3"_qs,
                     .stats = MessageStats{.tokens_per_second = 12.5,
                                           .time_to_first_token_seconds = 0.1,
                                           .stop_reason = u"eos"_qs,
                                           .input_tokens = 12,
                                           .tokens_estimated = true},
                     .modelInfo = ModelInfo{.arch = u"llama"_qs},
                     .runtimeInfo = RuntimeInfo{.name = u"llama.cpp"_qs},
                     .usage = TokenUsage{.prompt_tokens = 3, .completion_tokens = 4, .total_tokens = 7},
                     .imageUrls = QStringList{u"data:image/png;base64,QUJD"_qs, u"x\ny"_qs},
                     .fileAttachments = QList<FileAttachment>{FileAttachment{.id = u"f"_qs, .fileName = u"a\"b.md"_qs}},
                     .responseId = u"r1"_qs,
                     .imagePrompt = u"a fox"_qs,
                     .generatedImagePath = u"/p/1.png"_qs,
                     .generatedImagePaths = QStringList{},
                     .generatedImageInfo = u"{\"seed\":1}"_qs,
                     .participantId = u"p1"_qs,
                     .expression = u"happy"_qs,
                     .alternativeIndex = 1};
    // Copied before full gets its own alternatives, so the nesting ends after one level.
    ChatMessage alternative = full;
    alternative.id = u"alt"_qs;
    alternative.fileAttachments = QList<FileAttachment>{};
    full.alternatives = QList<ChatMessage>{alternative};
    const ChatMessage bare{.id = u"bare"_qs, .content = QString(), .role = u"user"_qs};
    // A list that is set but empty is a different case from one that is absent, as in bare, and
    // the writer must treat each as toJson does.
    ChatMessage withEmptyAlternatives = bare;
    withEmptyAlternatives.alternatives = QList<ChatMessage>{};

    // The runs cover no messages, one message, several with separators between them, and the
    // shared fixture.
    for (const QList<ChatMessage> &messages :
         {QList<ChatMessage>{}, QList<ChatMessage>{bare}, QList<ChatMessage>{full, bare, withEmptyAlternatives},
          fixtureMessages()}) {
        // ordered_json keeps keys in the order they are added, so these assignments also fix the
        // order of the fields in the exported text.
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        document["app"] = "Parvel";
        document["exportedAt"] = exportIsoTime(pinnedExportTime()).toStdString();
        nlohmann::ordered_json chat = nlohmann::ordered_json::object();
        chat["id"] = conversation.id.toStdString();
        chat["title"] = conversation.title.toStdString();
        chat["createdAt"] = exportIsoTime(conversation.createdAt).toStdString();
        chat["updatedAt"] = exportIsoTime(conversation.updatedAt).toStdString();
        chat["settings"] = conversation.settings.json();
        document["conversation"] = chat;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ChatMessage &message : messages)
            list.push_back(message.toJson());
        document["messages"] = list;
        // Indents by two spaces and leaves non-ASCII characters unescaped. The replace handler
        // substitutes invalid UTF-8, where the default one would throw. The line feed at the end
        // is part of the format.
        const std::string expected =
            document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        EXPECT_EQ(ChatFileExport::buildChatJson(conversation, messages, pinnedExportTime()).toStdString(), expected)
            << messages.size() << " messages";
    }
}

TEST_F(ExportBuilders, SpeakerPrefixIsRemovedOnceWithoutRegardToCase)
{
    const QHash<QString, QString> none;
    struct Case {
        const char *content;
        const char *participant;
        const char *expectedSpeaker;
        const char *expectedContent;
    };
    const QHash<QString, QString> names{{QStringLiteral("p"), QStringLiteral("Dr. (Who)?")}};
    // The prefix must name the speaker worked out for the message. With participant "p" that is
    // "Dr. (Who)?", so "[Assistant]:" stays in the text; the unknown "q" falls back to
    // "Assistant", so the doctor's prefix stays. Just one prefix goes, along with the blank space
    // after it, line breaks included.
    const Case cases[] = {
        {"[Assistant]: Hello", nullptr, "Assistant", "Hello"},
        {"[assistant]:\n\n  Hello", nullptr, "Assistant", "Hello"},
        {"[Assistant]: [Assistant]: twice", nullptr, "Assistant", "[Assistant]: twice"},
        {"[dr. (who)?]: regex characters stay literal", "p", "Dr. (Who)?", "regex characters stay literal"},
        {"[Assistant]: not the participant's name", "p", "Dr. (Who)?", "[Assistant]: not the participant's name"},
        {"[Dr. (Who)?]: unknown participant", "q", "Assistant", "[Dr. (Who)?]: unknown participant"},
    };
    for (const Case &c : cases) {
        ChatMessage m{.content = QString::fromUtf8(c.content), .role = QStringLiteral("assistant")};
        // A null participant leaves the field unset, which is not the same as an empty id.
        if (c.participant) m.participantId = QString::fromUtf8(c.participant);
        // The name has to be found first, as the text function removes the prefix for exactly that
        // name.
        const QString speaker = exportSpeakerName(m, names);
        EXPECT_EQ(speaker.toStdString(), c.expectedSpeaker) << c.content;
        EXPECT_EQ(exportMessageText(m, speaker).content.toStdString(), c.expectedContent) << c.content;
    }
    EXPECT_EQ(exportSpeakerName(ChatMessage{.role = QStringLiteral("system")}, none), u"System");
    EXPECT_EQ(exportSpeakerName(ChatMessage{.role = QStringLiteral("user")}, none), u"You");
}

TEST_F(ExportBuilders, SafeFileNamesFollowTheLengthAndCharacterRules)
{
    // These make 300 bytes. The expected 66 characters take 198 bytes and one more would make 201,
    // so here a limit in bytes cuts earlier than the 80 characters allowed for plain letters.
    const QString threeBytes = QString(100, QChar(0x4E2D)); // 中, three bytes in UTF-8
    // Characters not allowed in file names and control characters turn into "_" one by one, while
    // a run of white space shrinks to one space. Dots and spaces at the ends go, and if nothing is
    // left the name is "chat". In the last row the cut at 80 leaves a dot at the end, so trimming
    // must also follow the cut, giving 79 letters.
    const struct {
        QString title;
        QString expected;
    } cases[] = {
        {QStringLiteral("a/b: c?"), QStringLiteral("a_b_ c_")},
        {QStringLiteral("..."), QStringLiteral("chat")},
        {QStringLiteral(" . \t. "), QStringLiteral("chat")},
        {QString(), QStringLiteral("chat")},
        {QStringLiteral("x\x01y\x7Fz|<>*\"\\"), QStringLiteral("x_y_z______")},
        {QStringLiteral("  many   spaces\n\nhere. "), QStringLiteral("many spaces here")},
        {QString(100, u'a'), QString(80, u'a')},
        {threeBytes, QString(66, QChar(0x4E2D))},
        {QString(79, u'b') + QStringLiteral(". c"), QString(79, u'b')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportSafeFileName(c.title).toStdString(), c.expected.toStdString()) << c.title.toStdString();
}

TEST_F(ExportBuilders, ModelTagsAndYamlQuoting)
{
    // Tags are in lower case, with "/" kept as the level separator and underscores left alone.
    // Dots, colons and spaces become hyphens, so "Qwen2.5 7B" gives "qwen2-5-7b". Doubled slashes
    // shrink to one, hyphens and slashes at the ends go, and a name with nothing usable becomes
    // "unknown".
    const struct {
        const char *model;
        const char *tag;
    } tags[] = {
        {"Qwen/Qwen2.5 7B", "model/qwen/qwen2-5-7b"},
        {"!!!", "model/unknown"},
        {"--a//b--", "model/a/b"},
        {"/Llama_3:8b-", "model/llama_3-8b"},
    };
    for (const auto &t : tags)
        EXPECT_EQ(ChatFileExport::obsidianModelTag(QString::fromUtf8(t.model)).toStdString(), t.tag);
    // The line break and tab between a and b become one space and the ends are trimmed, so the
    // value stays on one line. Quotes and backslashes are then escaped.
    EXPECT_EQ(ChatFileExport::obsidianYamlQuoted(QStringLiteral(" a\r\n\tb \"c\" \\d ")), u"\"a b \\\"c\\\" \\\\d\"");

    // Two models that differ only in case: one tag, two "models" entries.
    const ChatConversation conversation{.title = QStringLiteral("t")};
    const QList<ChatMessage> messages{
        ChatMessage{
            .content = QStringLiteral("a"), .role = QStringLiteral("assistant"), .model = QStringLiteral("GPT")},
        ChatMessage{.content = QStringLiteral("b"), .role = QStringLiteral("user"), .model = QStringLiteral(" gpt ")}};
    const QString text = ChatFileExport::buildChatObsidian(conversation, messages);
    // Both names give the same lower-case tag, which is listed once.
    EXPECT_EQ(text.count(u"  - model/gpt\n"), 1);
    // The model list compares names with their case but trims them first, so " gpt " appears as
    // "gpt" next to "GPT".
    EXPECT_TRUE(text.contains(u"models:\n  - \"GPT\"\n  - \"gpt\"\n"));
}

TEST_F(ExportBuilders, TimeTextsCarryMicrosecondsAndTheUtcMark)
{
    // The last six digits are the fraction, .123456 of a second, and the flag marks the time as
    // UTC. The long and ISO forms show both; the short form and the date leave them out.
    const Timestamp utc = Timestamp::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, true);
    EXPECT_EQ(exportLongTime(utc), u"2023-11-14 22:13:20.123456Z");
    EXPECT_EQ(exportShortTime(utc), u"2023-11-14 22:13:20");
    EXPECT_EQ(exportIsoTime(utc), u"2023-11-14T22:13:20.123456Z");
    EXPECT_EQ(exportIsoDate(utc), u"2023-11-14");
    // A local time has no Z, and a fraction of whole milliseconds is written with three digits
    // instead of six.
    EXPECT_EQ(exportLongTime(localTime(2024, 7, 1, 8, 0, 0, 5)), u"2024-07-01 08:00:00.005");
}
