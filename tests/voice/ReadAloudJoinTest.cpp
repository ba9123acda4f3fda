/*
 * Runs the chat screen's model and a chat engine against a scripted or a real model server, while
 * recording engines stand in for speech. Each test routes the server and the voice through the
 * settings, opens the screen, sends a text and compares what the engines recorded with the reply
 * kept in the chat. The chat provider, the settings and the engines are shared by the screen and
 * the read-aloud button, so speech from either one ends up in the same records.
 */
#include "support/FakeSpeechEngine.h"

#include "chatscreen/ChatScreenFixture.h"
#include "screens/chat/ChatScreenModel.h"
#include "screens/chat/ReadAloudButtonModel.h"
#include "support/LlamaServerPeer.h"
#include "support/SettingsProviderTestPeer.h"

#include <gtest/gtest.h>

#include <QTest>

namespace
{

// The chat screen's model over a real chat engine, with recording engines.
class ReadAloudJoinTest : public ChatScreenFixture
{
protected:
    // Passes an empty conversation id and waits until the chat has a current conversation, so a
    // test can send as soon as this returns. EXPECT is used because gtest's ASSERT cannot be used
    // in a function that returns a value; after a timeout the test goes on and reports the
    // failure.
    std::unique_ptr<ChatScreenModel> openScreen()
    {
        auto screen = std::make_unique<ChatScreenModel>();
        screen->setServices(screenServices.get());
        screen->setChatProvider(&chat);
        screen->setSettingsProvider(settings.get());
        screen->setConversationId(QString());
        screen->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 10000));
        return screen;
    }
    // Takes only the three routing fields from the given settings and leaves the rest of the
    // record as it was. Writing to the record tells nobody, so the listeners are notified once,
    // after the last field.
    void useVoice(const AppSettings &routed, const QString &engine)
    {
        SettingsProviderTestPeer::record(*settings).activeProviderKind = routed.activeProviderKind;
        SettingsProviderTestPeer::record(*settings).serverUrl = routed.serverUrl;
        SettingsProviderTestPeer::record(*settings).selectedModel = routed.selectedModel;
        SettingsProviderTestPeer::record(*settings).voiceAutoRead = true;
        SettingsProviderTestPeer::record(*settings).voiceTtsProvider = engine;
        settings->notifyListeners();
    }
    QString sendAndWaitForReply(ChatScreenModel &screen, const QString &text, int timeoutMs)
    {
        screen.send(text);
        // Wait for the send to begin first: otherwise the next wait could find the chat still idle
        // and return before any reply exists.
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat.isSendingMessage(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, timeoutMs));
        QTest::qWait(50); // the pass after the last change
        return chat.currentMessages().isEmpty() ? QString() : chat.currentMessages().last().content;
    }
    // The engines these tests ask for; the others stay the registry's own.
    ScopedSpeechEngines engines{{QStringLiteral("native"), QStringLiteral("kokoro"), QStringLiteral("elevenlabs")}};
};

} // namespace

// A reply streamed with its reasoning: a sentence engine is fed the answer
// while it arrives and never the reasoning; the button speaks the same text.
TEST_F(ReadAloudJoinTest, AStreamedReplyIsFedWithoutItsReasoning)
{
    // The text goes into the JSON unescaped, so a piece must not hold quotes, backslashes or line
    // breaks.
    const auto piece = [](const QByteArray &text) -> QByteArray {
        return QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") + text + "\"}}]}\n\n";
    };
    server.route(
        "POST", "/v1/chat/completions",
        FakeHttpServer::Response::stream({piece("<think>secret plan</think>"), piece("First sentence. "),
                                          piece("Second `code` sentence. "), piece("Last one."), "data: [DONE]\n\n"},
                                         150, "text/event-stream"));
    useVoice(openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible),
             QStringLiteral("kokoro"));
    auto screen = openScreen();
    const QString reply = sendAndWaitForReply(*screen, QStringLiteral("Tell me"), 20000);
    ASSERT_TRUE(reply.contains(QStringLiteral("Last one.")));
    // Joined, because where the fed pieces are cut is not fixed. The code span goes together with
    // one of its spaces: "Second `code` sentence." becomes "Second sentence."
    const QString fed = engines.kokoro.fed.join(QString());
    EXPECT_EQ(fed, QStringLiteral("First sentence. Second sentence. Last one."));
    EXPECT_GE(engines.kokoro.fed.size(), 2) << "fed while the reply streamed";
    EXPECT_EQ(engines.kokoro.finishedStreams, 1);
    EXPECT_TRUE(engines.native.spoken.isEmpty());

    // The native engine has spoken nothing so far, so after this switch its record holds only what
    // the button causes.
    SettingsProviderTestPeer::record(*settings).voiceTtsProvider = QStringLiteral("native");
    settings->notifyListeners();
    ReadAloudButtonModel button;
    button.setChatProvider(&chat);
    button.setSettingsProvider(settings.get());
    // The property is set by name; Qt does not stop on a misspelt name, it just adds a dynamic
    // property.
    button.setProperty("messageId", chat.currentMessages().last().id);
    TestUtil::await(button.toggleAsync());
    ASSERT_EQ(engines.native.spoken.size(), 1);
    EXPECT_FALSE(engines.native.spoken.first().contains(QStringLiteral("secret")));
    EXPECT_EQ(button.state(), ReadAloudButtonModel::State::Speaking);
}

// The whole road with a real model server: the system voice reads the reply
// once the send is done, and opening the chat again reads nothing.
TEST_F(ReadAloudJoinTest, TheSystemVoiceReadsARealReplyOnce)
{
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    useVoice(openAiCompatibleAt(peer.baseUrl().toString(), peer.modelAlias(), CloudApiType::openaiCompatible),
             QStringLiteral("native"));
    // Keeps the real reply short. The notification in useVoice has already gone out, so this
    // change needs its own.
    SettingsProviderTestPeer::record(*settings).maxTokens = 24;
    settings->notifyListeners();
    auto screen = openScreen();
    const QString reply = sendAndWaitForReply(*screen, QStringLiteral("Say something"), 120000);
    ASSERT_FALSE(reply.isEmpty());
    // The model's words cannot be known beforehand, so the expected text comes from the reply
    // through the button's own cleaning.
    const QString expected = ReadAloudButtonModel::spokenText(reply);
    if (expected.isEmpty()) GTEST_SKIP() << "the model answered with nothing speakable";
    EXPECT_EQ(engines.native.spoken, QStringList{expected});

    const QString id = chat.currentConversationId();
    // A second screen model opens the same conversation while the first still lives, so a repeat
    // by either would raise the count.
    auto reopened = std::make_unique<ChatScreenModel>();
    reopened->setServices(screenServices.get());
    reopened->setChatProvider(&chat);
    reopened->setSettingsProvider(settings.get());
    reopened->setConversationId(id);
    reopened->open();
    // Silence gives no signal to wait for; the event loop gets half a second in which a wrong
    // reading could show.
    QTest::qWait(500);
    EXPECT_EQ(engines.native.spoken.size(), 1);
}
