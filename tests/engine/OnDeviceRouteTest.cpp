// A chat turn on a model of this machine, through the chat engine's on-device
// route: the tiny model in process and through the llama-server child; the
// streamed reply is stored like any other.
#include "ChatProviderFixture.h"
#include "providers/chat/ChatProvider.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/ChunkText.h"
#include "support/FakeOnDeviceModel.h"
#include "support/LlamaServerPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"
#include "utils/ExpressionTags.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

namespace
{

class OnDeviceRouteTest : public ChatProviderFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        OnDeviceModel tiny;
        tiny.id = QStringLiteral("local/tiny/Q8_0");
        tiny.displayName = QStringLiteral("Tiny");
        tiny.ready = true;
        tiny.localPath = LlamaServerPeer::modelPath();
        OnDeviceModelFiles::setLookup(
            [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
        DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
        runtime.setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        // Without the program, GGUF turns run in process.
        if (!GetParam()) runtime.setBinaryPathForTesting(std::nullopt);
    }
    // A new chat the user has named: no title of the model's is asked for after
    // its replies (512 tokens of the random-weight model take minutes under the
    // sanitizers on a busy machine, and titles are not what these tests check).
    void newNamedChat()
    {
        TestUtil::await(provider.createNewConversation());
        TestUtil::await(provider.titles().updateConversationTitle(provider.currentConversationId(),
                                                                  QStringLiteral("On this computer")));
    }
    void TearDown() override
    {
        TestUtil::await(LocalInferenceEngine::instance().unload());
        DesktopRuntimeManager::instance().useBundledBinaryForTesting();
        OnDeviceModelFiles::setLookup({});
        ChatProviderFixture::TearDown();
    }
};

TEST_P(OnDeviceRouteTest, AStreamedReplyIsStored)
{
    const bool viaServer = GetParam();
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = QStringLiteral("local/tiny/Q8_0");
    settings.maxTokens = 24;
    // Greedy: the random test model's text is the same every run. Sampled, it
    // now and then forms what the llama-server child's output parser refuses.
    settings.temperature = 0.0;
    EXPECT_EQ(TestUtil::await(LocalInferenceEngine::instance().willUseSidecar(settings)), viaServer);

    newNamedChat();
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello there"), settings, nullptr, nullptr));

    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, QStringLiteral("user"));
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    EXPECT_FALSE(rows[1].content.trimmed().isEmpty());
    EXPECT_EQ(DesktopRuntimeManager::instance().isRunning(), viaServer);
}

// A document far larger than the model's context goes in within the on-device
// budget, and later turns still carry a document: a chat with the file attached
// gets exactly the replies of a chat whose message holds that text typed in.
TEST_P(OnDeviceRouteTest, AttachedDocumentsFitTheContextAndStayInLaterTurns)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = QStringLiteral("local/tiny/Q8_0");
    settings.maxTokens = 8;
    settings.temperature = 0.0;

    const auto document = [](int size) {
        const QStringList words = {QStringLiteral("river"),  QStringLiteral("stone"),   QStringLiteral("garden"),
                                   QStringLiteral("window"), QStringLiteral("morning"), QStringLiteral("table")};
        QString text;
        for (int i = 0; text.size() < size; ++i)
            text +=
                words[(i * 5 + i / 7) % words.size()] + (i % 11 == 10 ? QStringLiteral(".\n") : QStringLiteral(" "));
        return text;
    };
    const auto fileOf = [](const QString &text) {
        FileAttachment file;
        file.id = QStringLiteral("f1");
        file.fileName = QStringLiteral("notes.txt");
        file.fileSize = text.size();
        file.extractedText = text;
        return QList<FileAttachment>{file};
    };
    const QString typed = QStringLiteral("Sum this up");
    const auto inlined = [&](const QList<FileAttachment> &files) {
        return OnDeviceAttachments::withFileText(typed, files, OnDeviceAttachments::attachmentCharBudget());
    };
    // The turns of a new chat; the stored messages.
    const auto chat = [&](const QStringList &turns, std::optional<QList<FileAttachment>> files) {
        newNamedChat();
        const QString id = provider.currentConversationId();
        for (const QString &turn : turns) {
            TestUtil::await(provider.sendMessage(turn, settings, nullptr, nullptr, files));
            EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
            files.reset();
        }
        return TestUtil::await(db.getMessagesForConversation(id));
    };

    // Sixty thousand characters, whole, would not fit the context.
    const QList<FileAttachment> big = fileOf(document(60000));
    const QList<ChatMessage> bigAttached = chat({typed}, big);
    const QList<ChatMessage> bigTyped = chat({inlined(big)}, std::nullopt);
    ASSERT_EQ(bigAttached.size(), 2);
    ASSERT_EQ(bigTyped.size(), 2);
    // The stored turn is what the user typed, with the file beside it.
    EXPECT_EQ(bigAttached[0].content, typed);
    ASSERT_TRUE(bigAttached[0].fileAttachments);
    EXPECT_EQ(bigAttached[0].fileAttachments->first().extractedText, big.first().extractedText);
    EXPECT_EQ(bigAttached[1].content, bigTyped[1].content);

    // A later turn still reads an earlier turn's file.
    const QList<FileAttachment> small = fileOf(document(1200));
    const QStringList turns = {typed, QStringLiteral("And the second part?")};
    const QList<ChatMessage> attached = chat(turns, small);
    const QList<ChatMessage> typedIn = chat({inlined(small), turns[1]}, std::nullopt);
    ASSERT_EQ(attached.size(), 4);
    ASSERT_EQ(typedIn.size(), 4);
    EXPECT_EQ(attached[3].content, typedIn[3].content);
}

// Each route hands the engine's callers' earlier turns to the model with their
// files' text: a history with a file attached reads as one with it typed in.
TEST_P(OnDeviceRouteTest, EarlierTurnsGivenToTheEngineKeepTheirFiles)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = QStringLiteral("local/tiny/Q8_0");
    settings.maxTokens = 8;
    settings.temperature = 0.0;
    FileAttachment file;
    file.id = QStringLiteral("f1");
    file.fileName = QStringLiteral("plan.txt");
    file.extractedText = QStringLiteral("Monday: river walk. Tuesday: stone garden. Wednesday: morning market.");
    const QString typed = QStringLiteral("Sum this up");
    const auto replyAfter = [&](const ChatMessage &first) {
        LocalInferenceEngine::Request request;
        request.history = {first,
                           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Sure."), 0)};
        request.settings = OnDeviceChatSettings::of(settings);
        request.userText = QStringLiteral("And the second part?");
        return TestUtil::await(contentTextOf(LocalInferenceEngine::instance().streamChat(request)));
    };
    ChatMessage attached = message(QStringLiteral("u1"), QStringLiteral("user"), typed, 0);
    attached.fileAttachments = QList<FileAttachment>{file};
    const ChatMessage typedIn = message(
        QStringLiteral("u1"), QStringLiteral("user"),
        OnDeviceAttachments::withFileText(typed, attached.fileAttachments, OnDeviceAttachments::attachmentCharBudget()),
        0);
    const QString withFile = replyAfter(attached);
    EXPECT_FALSE(withFile.isEmpty());
    EXPECT_EQ(withFile, replyAfter(typedIn));
}

// A vision model on this machine reads the picture of a turn on either route.
TEST_P(OnDeviceRouteTest, APictureReachesAVisionModel)
{
    if (LlamaServerPeer::projectorPath().isEmpty()) GTEST_SKIP() << "the tiny projector is missing";
    // The server route finds the projector beside the model file.
    const QString folder = dir.filePath(QStringLiteral("models/tiny-vision"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(LlamaServerPeer::modelPath(), folder + QStringLiteral("/tiny.gguf")));
    ASSERT_TRUE(QFile::link(LlamaServerPeer::projectorPath(), folder + QStringLiteral("/mmproj-tiny.gguf")));
    OnDeviceModel seeing;
    seeing.id = QStringLiteral("local/tiny-vision");
    seeing.displayName = QStringLiteral("Tiny Vision");
    seeing.ready = true;
    seeing.supportsVision = true;
    seeing.localPath = folder + QStringLiteral("/tiny.gguf");
    seeing.projectorPath = folder + QStringLiteral("/mmproj-tiny.gguf");
    OnDeviceModelFiles::setLookup(
        [seeing](const QString &id) { return id == seeing.id ? std::optional<OnDeviceModel>(seeing) : std::nullopt; });

    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = seeing.id;
    settings.maxTokens = 8;
    settings.temperature = 0.0;
    QImage image(48, 40, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 5) % 256, (y * 6) % 256, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString picture = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());

    const auto reply = [&](std::optional<QStringList> pictures) {
        newNamedChat();
        const QString id = provider.currentConversationId();
        TestUtil::await(
            provider.sendMessage(QStringLiteral("What is this?"), settings, nullptr, nullptr, std::nullopt, pictures));
        EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
        const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
        EXPECT_EQ(rows.size(), 2);
        if (rows.size() != 2) return QString();
        EXPECT_EQ(rows[0].imageUrls.value_or(QStringList()).size(), pictures ? 1 : 0);
        return rows[1].content;
    };
    const QString seen = reply(QStringList{picture});
    EXPECT_FALSE(seen.trimmed().isEmpty());
    // Greedy replies: the picture changed what the model read.
    EXPECT_NE(seen, reply(std::nullopt));
    EXPECT_EQ(DesktopRuntimeManager::instance().isRunning(), GetParam());
}

// Regenerating a reply on the device gives one reply with two versions, as on
// the server routes: stored once, the earlier reply kept as its first version.
TEST_P(OnDeviceRouteTest, ARegeneratedReplyIsOneReplyWithVersions)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = QStringLiteral("local/tiny/Q8_0");
    settings.maxTokens = 8;
    settings.temperature = 0.0;
    newNamedChat();
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello there"), settings, nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    const QList<ChatMessage> first = TestUtil::await(db.getMessagesForConversation(id));
    ASSERT_EQ(first.size(), 2);
    const ChatMessage original = first[1];

    TestUtil::await(provider.editing().regenerateLastResponse(settings, nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();

    const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
    ASSERT_EQ(rows.size(), 2) << "the old and the new reply are both stored";
    const ChatMessage &regenerated = rows[1];
    EXPECT_NE(regenerated.id, original.id);
    ASSERT_TRUE(regenerated.alternatives);
    ASSERT_EQ(regenerated.alternatives->size(), 1);
    EXPECT_EQ(regenerated.alternatives->first().content, original.content);
    EXPECT_EQ(regenerated.alternativeIndex, 1);
    // The chat shows the one reply, with its versions.
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].id, regenerated.id);
    EXPECT_EQ(provider.currentMessages()[1].alternatives, regenerated.alternatives);
}

// On-device turns through a stand-in llama-server that records the requests
// (and, when asked, breaks its replies off part-way).
class OnDeviceInstructionsTest : public ChatProviderFixture
{
protected:
    // The stand-in llama-server as the on-device engine's program, with a
    // model file of its own; the settings that choose it.
    AppSettings useFakeSidecar()
    {
        const QString modelFile = dir.filePath(QStringLiteral("tiny.gguf"));
        QFile file(modelFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'g'));
        file.close();
        OnDeviceModel tiny;
        tiny.id = QStringLiteral("local/tiny/Q8_0");
        tiny.displayName = QStringLiteral("Tiny");
        tiny.ready = true;
        tiny.localPath = modelFile;
        OnDeviceModelFiles::setLookup(
            [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
        DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
        runtime.setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        runtime.setBinaryPathForTesting(TestPaths::fixturesDir() + QStringLiteral("/ondevice/fake-llama-server.py"));
        AppSettings settings;
        settings.activeProviderKind = QStringLiteral("onDeviceGguf");
        settings.selectedLocalModelId = tiny.id;
        return settings;
    }
    void TearDown() override
    {
        TestUtil::await(LocalInferenceEngine::instance().unload());
        DesktopRuntimeManager::instance().useBundledBinaryForTesting();
        OnDeviceModelFiles::setLookup({});
        qunsetenv("PARVEL_FAKE_SIDECAR_LOG");
        qunsetenv("PARVEL_FAKE_SIDECAR_CUT_FROM");
        ChatProviderFixture::TearDown();
    }
};

// What the model on this machine is sent: with pictures on, the image-prompt
// instruction in the system prompt and the reminder with the turn; a persona
// with sprites names its expression labels.
TEST_F(OnDeviceInstructionsTest, AnOnDeviceTurnCarriesTheImageAndExpressionInstructions)
{
    const QString log = dir.filePath(QStringLiteral("sidecar-requests.log"));
    qputenv("PARVEL_FAKE_SIDECAR_LOG", log.toUtf8());
    AppSettings settings = useFakeSidecar();

    SystemPrompt persona;
    persona.id = QStringLiteral("mira");
    persona.name = QStringLiteral("Mira");
    persona.content = QStringLiteral("You are Mira.");
    persona.expressionSprites = ExpressionTags::SpriteMap{{QStringLiteral("joy"), QStringLiteral("/tmp/joy.png")}};
    settings.imageGenEnabled = true;
    settings.savedSystemPrompts = QList<SystemPrompt>{persona};
    settings.selectedSystemPromptId = persona.id;
    const QString id = sendInNewChat(settings, QStringLiteral("Paint me a fox"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();

    QFile sent(log);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sent.readAll().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const nlohmann::json request = nlohmann::json::parse(lines.first().toStdString());
    const auto &messages = request.at("messages");
    ASSERT_GE(messages.size(), 2u);
    const std::string system = messages.front().at("content").get<std::string>();
    EXPECT_NE(system.find("You are Mira."), std::string::npos) << system;
    EXPECT_NE(system.find("[IMAGE_GEN_INSTRUCTION]"), std::string::npos) << system;
    EXPECT_NE(system.find("[EXPRESSION_INSTRUCTION]"), std::string::npos) << system;
    const std::string user = messages.back().at("content").get<std::string>();
    EXPECT_EQ(user.rfind("Paint me a fox", 0), 0u) << user;
    EXPECT_NE(user.find("[IMAGE_GEN_INSTRUCTION] Use any tool you need first"), std::string::npos) << user;
    // The chat keeps what the user typed; the reply is the model's.
    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].content, QStringLiteral("Paint me a fox"));
    EXPECT_EQ(rows[1].content, QStringLiteral("Fine."));
}

// A regeneration on the device whose new reply breaks off part-way: the text
// that arrived is kept as the new version of the one reply, the earlier reply
// its first version, and the next turn is sent one reply of that turn.
TEST_F(OnDeviceInstructionsTest, ARegeneratedReplyThatBreaksOffIsTheNewVersionOfTheOneReply)
{
    const QString log = dir.filePath(QStringLiteral("sidecar-requests.log"));
    qputenv("PARVEL_FAKE_SIDECAR_LOG", log.toUtf8());
    qputenv("PARVEL_FAKE_SIDECAR_CUT_FROM", "2");
    const AppSettings settings = useFakeSidecar();
    const QString id = sendInNewChat(settings, QStringLiteral("Hello there"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(storedMessages(id).size(), 2);
    ASSERT_EQ(storedMessages(id)[1].content, QStringLiteral("Fine."));

    TestUtil::await(provider.editing().regenerateLastResponse(settings, nullptr, nullptr));
    EXPECT_TRUE(provider.error()) << "the broken-off reply reported no error";
    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 2) << "the earlier and the broken-off reply are stored apart";
    EXPECT_EQ(rows[1].content, QStringLiteral("Half an answer"));
    ASSERT_TRUE(rows[1].alternatives);
    ASSERT_EQ(rows[1].alternatives->size(), 1);
    EXPECT_EQ(rows[1].alternatives->first().content, QStringLiteral("Fine."));
    EXPECT_EQ(rows[1].alternativeIndex, 1);
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].alternatives, rows[1].alternatives);

    TestUtil::await(provider.sendMessage(QStringLiteral("And then?"), settings, nullptr, nullptr));
    QFile sent(log);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sent.readAll().trimmed().split('\n');
    const nlohmann::json last = nlohmann::json::parse(lines.last().toStdString());
    int replies = 0;
    for (const auto &m : last.at("messages"))
        if (m.at("role") == "assistant") ++replies;
    EXPECT_EQ(replies, 1) << last.at("messages").dump();
}

INSTANTIATE_TEST_SUITE_P(Routes, OnDeviceRouteTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("LlamaServer") : std::string("InProcess");
                         });

} // namespace
