#include "ExportTestEnv.h"

#include "pro/export/ProExport.h"
#include "services/export/ExportService.h"
#include "services/export/ExportText.h"

#include <QStringList>

namespace
{

Timestamp pinnedExportTime()
{
    return ExportTest::localTime(2024, 6, 1, 9, 30, 0);
}

} // namespace

using ExportBuilders = ExportTest;

TEST_F(ExportBuilders, TextMarkdownObsidianAndJsonMatchTheirGoldenFiles)
{
    const ChatConversation conversation = fixtureConversation();
    const QList<ChatMessage> messages = fixtureMessages();
    expectGolden(QStringLiteral("chat.txt"), ExportService::buildTxt(conversation, messages));
    expectGolden(QStringLiteral("chat.md"), ProExport::buildChatMarkdown(conversation, messages, pinnedExportTime()));
    expectGolden(QStringLiteral("chat.obsidian.md"), ProExport::buildChatObsidian(conversation, messages));
    expectGolden(QStringLiteral("chat.json"), ProExport::buildChatJson(conversation, messages, pinnedExportTime()));
}

TEST_F(ExportBuilders, TracesAreLeftOutOfTheTextFormatsButKeptInJson)
{
    const ChatConversation conversation{.id = QStringLiteral("c"),
                                        .title = QStringLiteral("Only traces"),
                                        .createdAt = localTime(2024, 1, 2, 3, 4, 5),
                                        .updatedAt = localTime(2024, 1, 2, 3, 4, 5)};
    const auto message = [](const char *role, const char *content) {
        return ChatMessage{.id = QString::fromUtf8(content),
                           .content = QString::fromUtf8(content),
                           .role = QString::fromUtf8(role),
                           .model = QStringLiteral("m")};
    };
    const QList<ChatMessage> traces{message("tool", "result"), message("mcp", "anything"),
                                    message("assistant", "MCP call: x"), message("assistant", "🔧 MCP call: y"),
                                    message("user", "Tool call: z")};
    EXPECT_EQ(ExportService::buildTxt(conversation, traces).split(u'\n').size(), 7); // six lines and the last feed
    const QString obsidian = ProExport::buildChatObsidian(conversation, traces);
    EXPECT_TRUE(obsidian.contains(u"\nmodels: []\nmessage_count: 0\n"));
    EXPECT_FALSE(obsidian.contains(u"model/m"));
    const std::string json = ProExport::buildChatJson(conversation, traces, pinnedExportTime()).toStdString();
    EXPECT_EQ(nlohmann::ordered_json::parse(json)["messages"].size(), 5u);
    // Only exact prefixes of the untrimmed text count.
    EXPECT_TRUE(isExportableMessage(message("assistant", " Tool call: indented")));
    EXPECT_TRUE(isExportableMessage(message("user", "MCP call: said by the user")));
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
        if (c.participant) m.participantId = QString::fromUtf8(c.participant);
        const QString speaker = exportSpeakerName(m, names);
        EXPECT_EQ(speaker.toStdString(), c.expectedSpeaker) << c.content;
        EXPECT_EQ(exportMessageText(m, speaker).content.toStdString(), c.expectedContent) << c.content;
    }
    EXPECT_EQ(exportSpeakerName(ChatMessage{.role = QStringLiteral("system")}, none), u"System");
    EXPECT_EQ(exportSpeakerName(ChatMessage{.role = QStringLiteral("user")}, none), u"You");
}

TEST_F(ExportBuilders, SafeFileNamesFollowTheLengthAndCharacterRules)
{
    const QString threeBytes = QString(100, QChar(0x4E2D)); // 中, three bytes in UTF-8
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
        EXPECT_EQ(ProExport::obsidianModelTag(QString::fromUtf8(t.model)).toStdString(), t.tag);
    EXPECT_EQ(ProExport::obsidianYamlQuoted(QStringLiteral(" a\r\n\tb \"c\" \\d ")), u"\"a b \\\"c\\\" \\\\d\"");

    // Two models that differ only in case: one tag, two "models" entries.
    const ChatConversation conversation{.title = QStringLiteral("t")};
    const QList<ChatMessage> messages{
        ChatMessage{
            .content = QStringLiteral("a"), .role = QStringLiteral("assistant"), .model = QStringLiteral("GPT")},
        ChatMessage{.content = QStringLiteral("b"), .role = QStringLiteral("user"), .model = QStringLiteral(" gpt ")}};
    const QString text = ProExport::buildChatObsidian(conversation, messages);
    EXPECT_EQ(text.count(u"  - model/gpt\n"), 1);
    EXPECT_TRUE(text.contains(u"models:\n  - \"GPT\"\n  - \"gpt\"\n"));
}

TEST_F(ExportBuilders, TimeTextsCarryMicrosecondsAndTheUtcMark)
{
    const Timestamp utc = Timestamp::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, true);
    EXPECT_EQ(exportLongTime(utc), u"2023-11-14 22:13:20.123456Z");
    EXPECT_EQ(exportShortTime(utc), u"2023-11-14 22:13:20");
    EXPECT_EQ(exportIsoTime(utc), u"2023-11-14T22:13:20.123456Z");
    EXPECT_EQ(exportIsoDate(utc), u"2023-11-14");
    EXPECT_EQ(exportLongTime(localTime(2024, 7, 1, 8, 0, 0, 5)), u"2024-07-01 08:00:00.005");
}
