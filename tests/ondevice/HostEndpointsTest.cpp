// The endpoints that reach their engine through the host (MLX, the system
// model, the streamed mixture-of-experts model), against fake host handlers:
// what they send, how they retry, and that a silent host cannot hold a reply.
#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "services/ondevice/engine/OnDeviceMoeStreamEndpoint.h"
#include "services/storage/AppPaths.h"
#include "support/ChunkText.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcoroasyncgenerator.h>

namespace
{

// Takes the generator over by moving it, since it cannot be copied, and gives a task for the
// joined text: the pieces "Hel", "" and "lo" come out as "Hello".
QCoro::Task<QString> hostEndpointText(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    return contentTextOf(std::move(stream));
}

// Plays the host's end of both MLX channels. The handlers log method names in calls and read the
// flags anew on each request, so a test can change the host's behaviour between two steps while it
// keeps the same endpoint.
class HostEndpointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::setRootForTesting(root.path());
        mlx.setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
            calls.append(call.method);
            // The counter is the number of loads still to fail: with 1 the first load fails and
            // the next one succeeds.
            if (call.method == QLatin1String("load") && loadFailures > 0) {
                --loadFailures;
                return reply(MethodResult::error(QStringLiteral("load_failed"), QStringLiteral("bad weights")));
            }
            // The reply is dropped unanswered, but the call is already logged, so the caller's own
            // time limit has to end the wait.
            if (call.method == QLatin1String("load") && silentLoad) return; // never answers
            reply(MethodResult::success());
        });
        mlxStream.setStreamHandler(
            [this](const QVariant &arguments, std::shared_ptr<EventSink> sink) {
                streamArguments = arguments.toMap();
                const QStringList paths = streamArguments.value(QStringLiteral("imagePaths")).toStringList();
                // Checked inside the handler, because the files are deleted once the reply is
                // over. One missing file turns the flag false for good. With no paths it stays
                // true, so a test must also check how many paths came.
                for (const QString &p : paths)
                    imagesExistedWhileStreaming = imagesExistedWhileStreaming && QFile::exists(p);
                seenImagePaths = paths;
                // One piece arrives and then neither more text nor an end, so the silence falls in
                // the middle of a reply that has already begun.
                if (silentStream) {
                    sink->success(QStringLiteral("Hel"));
                    return;
                }
                sink->success(QStringLiteral("Hel"));
                // An empty piece in the middle must neither end the reply nor change its text.
                sink->success(QString());
                sink->success(QStringLiteral("lo"));
                sink->endOfStream();
            },
            [this](const QVariant &) { calls.append(QStringLiteral("<stream cancelled>")); });
    }
    // The handlers capture this fixture and must be removed before it is destroyed. The time
    // limits and the root are shared by the whole process, so they are put back for the tests that
    // follow.
    void TearDown() override
    {
        mlx.setMethodCallHandler({});
        mlxStream.setStreamHandler({});
        OnDeviceMlxEndpoint::setTimeoutsForTesting(180000, 120000);
        AppPaths::setRootForTesting(QString());
    }

    // Builds a model folder of empty files, so file names alone decide whether it is complete. The
    // config sits in a subfolder in capitals, so the search has to go down into folders and ignore
    // case. With complete set to false the weights are named model.bin, which does not count.
    // Files from an earlier call in the same test stay in place. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    OnDeviceModel mlxModel(bool complete = true)
    {
        QDir dir(root.path());
        dir.mkpath(QStringLiteral("mlx/Sub"));
        QFile config(dir.filePath(QStringLiteral("mlx/Sub/CONFIG.JSON")));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        QFile weights(
            dir.filePath(complete ? QStringLiteral("mlx/model.safetensors") : QStringLiteral("mlx/model.bin")));
        EXPECT_TRUE(weights.open(QIODevice::WriteOnly));
        OnDeviceModel m;
        m.id = QStringLiteral("org/small/mlx");
        m.displayName = QStringLiteral("Small");
        m.engine = QStringLiteral("mlx");
        m.ready = true;
        m.supportsVision = true;
        m.localPath = dir.filePath(QStringLiteral("mlx"));
        return m;
    }

    QTemporaryDir root;
    MethodChannel mlx{OnDeviceMlxEndpoint::kChannel, ChannelSide::Host};
    EventChannel mlxStream{OnDeviceMlxEndpoint::kStreamChannel, ChannelSide::Host};
    QStringList calls;
    QVariantMap streamArguments;
    QStringList seenImagePaths;
    bool imagesExistedWhileStreaming = true;
    int loadFailures = 0;
    bool silentLoad = false;
    bool silentStream = false;
};

TEST_F(HostEndpointsTest, MlxLoadsRetriesOnceAndStreams)
{
    OnDeviceMlxEndpoint::setTimeoutsForTesting(5000, 5000, 10);
    loadFailures = 1;
    OnDeviceMlxEndpoint endpoint(mlxModel());
    // The test does not call load() itself: streamChat() does so first. The log then shows the
    // failed load, an unload and the second load, and no cancel, because the stream ended by
    // itself.
    const QString text = TestUtil::await(hostEndpointText(
        endpoint.streamChat(std::nullopt, 64, {{QStringLiteral("Hi"), QStringLiteral("user")}}, 1.1, 0.7, 0.9)));
    EXPECT_EQ(text, QStringLiteral("Hello"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("load"), QStringLiteral("unload"), QStringLiteral("load")}));
    // Without images the key is left out of the arguments instead of being sent as an empty list.
    EXPECT_FALSE(streamArguments.contains(QStringLiteral("imagePaths")));
    EXPECT_EQ(streamArguments.value(QStringLiteral("maxTokens")).toInt(), 64);

    // A second failure is final, with the host's words.
    calls.clear();
    // Two failures use up both attempts. The log shows no third load and no unload after the
    // second failure, and the error text is the host's code and message joined with a blank.
    loadFailures = 2;
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(endpoint.load())), QStringLiteral("load_failed bad weights"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("load"), QStringLiteral("unload"), QStringLiteral("load")}));
}

TEST_F(HostEndpointsTest, MlxFoldersMustBeComplete)
{
    OnDeviceMlxEndpoint endpoint(mlxModel(false));
    // The message tells which part is missing: the config was found and the weights were not. The
    // empty log shows that the check comes before the host is asked.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(endpoint.load())),
              l10nText("mlxModelIncomplete", {{QStringLiteral("config"), QStringLiteral("true")},
                                              {QStringLiteral("weights"), QStringLiteral("false")}}));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HostEndpointsTest, ASilentHostCannotHoldAnMlxReply)
{
    OnDeviceMlxEndpoint::setTimeoutsForTesting(50, 50, 10);
    silentLoad = true;
    OnDeviceMlxEndpoint endpoint(mlxModel());
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(endpoint.load())),
              l10nText("mlxLoadTimedOut", {{QStringLiteral("modelName"), QStringLiteral("Small")}}));

    // The same endpoint goes on after its timed-out load. The host now answers the load but falls
    // silent in the stream, and the log is cleared so that a cancel found in it belongs to this
    // second part.
    silentLoad = false;
    silentStream = true;
    calls.clear();
    const QString failure = TestUtil::await(TestUtil::catchFailure(hostEndpointText(
        endpoint.streamChat(std::nullopt, 8, {{QStringLiteral("Hi"), QStringLiteral("user")}}, 1.1, 0.7, 0.9))));
    EXPECT_EQ(failure, l10nText("mlxStoppedAnswering"));
    // The host is told to stop.
    EXPECT_TRUE(calls.contains(QStringLiteral("cancel")));
}

TEST_F(HostEndpointsTest, MlxImageFilesAreDeletedAfterTheReply)
{
    OnDeviceMlxEndpoint::setTimeoutsForTesting(5000, 5000, 10);
    const OnDeviceModel model = mlxModel();
    // The lookup gives this model for whatever id is asked. It holds its own copy, so it does not
    // depend on the local variable.
    OnDeviceModelFiles::setLookup([model](const QString &) { return std::optional<OnDeviceModel>(model); });
    AppSettings settings;
    settings.selectedLocalModelId = model.id;
    // The engine kind has to agree with the model's engine, or the request fails before it gets to
    // the host.
    settings.activeProviderKind = QStringLiteral("onDeviceMlx");
    const QString text = TestUtil::await(hostEndpointText(OnDeviceLLMService::instance().streamChat(
        {}, OnDeviceChatSettings::of(settings), std::nullopt, QStringLiteral("What is it?"),
        QStringList{QStringLiteral("data:image/png;base64,iVBORw0K"), QStringLiteral("/etc/passwd")})));
    // Reset before the checks, because the ASSERT below can return early and the lookup is shared
    // by the process.
    OnDeviceModelFiles::setLookup({});
    EXPECT_EQ(text, QStringLiteral("Hello"));
    // The data URL became a file while the host read it; the path outside the
    // application's folders was never read.
    ASSERT_EQ(seenImagePaths.size(), 1);
    EXPECT_TRUE(seenImagePaths.first().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(imagesExistedWhileStreaming);
    EXPECT_FALSE(QFile::exists(seenImagePaths.first()));
}

TEST_F(HostEndpointsTest, EngineChecksFailBeforeAnyEndpointStarts)
{
    OnDeviceModel gguf;
    gguf.id = QStringLiteral("g");
    gguf.displayName = QStringLiteral("G");
    gguf.ready = true;
    OnDeviceModel mlxOnly = gguf;
    mlxOnly.engine = QStringLiteral("mlx");
    // Each case breaks one rule: an MLX engine with a GGUF model, the reverse, and an image for a
    // model without vision. A model whose engine is left unset counts as GGUF.
    const struct {
        OnDeviceModel model;
        QString kind;
        bool images;
        QString error;
    } cases[] = {
        {gguf, QStringLiteral("onDeviceMlx"), false,
         QStringLiteral("Engine is set to MLX but \"G\" is a GGUF model. Open On-Device Models and activate a "
                        "GGUF/imported model, or switch Engine to fllama (GGUF) in Settings.")},
        {mlxOnly, QStringLiteral("onDeviceGguf"), false,
         QStringLiteral("Engine is set to fllama (GGUF) but \"G\" requires MLX. Activate a GGUF or imported model in "
                        "On-Device Models, or switch Engine to MLX in Settings.")},
        {gguf, QStringLiteral("onDeviceGguf"), true,
         QStringLiteral("\"G\" does not support images. Switch to a vision on-device model (for example Gemma 3) or "
                        "remove the image.")},
    };
    for (const auto &c : cases) {
        const OnDeviceModel model = c.model;
        OnDeviceModelFiles::setLookup([model](const QString &) { return std::optional<OnDeviceModel>(model); });
        AppSettings settings;
        settings.selectedLocalModelId = model.id;
        settings.activeProviderKind = c.kind;
        std::optional<QStringList> images;
        // Without images the optional stays empty, which keeps the first two cases clear of the
        // vision check.
        if (c.images) images = QStringList{QStringLiteral("data:image/png;base64,AAAA")};
        EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(hostEndpointText(OnDeviceLLMService::instance().streamChat(
                      {}, OnDeviceChatSettings::of(settings), std::nullopt, QStringLiteral("Hi"), images)))),
                  c.error);
    }
    OnDeviceModelFiles::setLookup({});
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HostEndpointsTest, TheStreamedModelIsPhoneOnly)
{
    QTemporaryDir dir;
    OnDeviceModel m;
    m.id = QStringLiteral("moe/stream");
    m.displayName = QStringLiteral("Moe");
    m.engine = QStringLiteral("moeStream");
    // Each stage gets one check further: no stored path, a path without a file, then a file that
    // exists. A new endpoint is made whenever the model has changed.
    OnDeviceMoeStreamEndpoint notStored(m);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(notStored.load())),
              l10nText("moeModelNotDownloaded", {{QStringLiteral("modelName"), QStringLiteral("Moe")}}));
    m.localPath = dir.filePath(QStringLiteral("moe.gguf"));
    OnDeviceMoeStreamEndpoint missing(m);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(missing.load())),
              l10nText("onDeviceModelFileMissing", {{QStringLiteral("path"), *m.localPath}}));
    // An empty file is enough, because its presence is what the previous stage lacked. The next
    // failure is about the platform and not about the content.
    QFile f(*m.localPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    OnDeviceMoeStreamEndpoint present(m);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(hostEndpointText(present.streamChat(8, {}, 0.7, 0.9)))),
              l10nText("moeIphoneOnly"));
    // No handler on the desktop: unload and cancel still complete.
    TestUtil::await(present.unload());
    present.cancel();

    // Message text is trimmed, so "  hi there  " becomes "hi there", and each message is closed by
    // its end mark. The result finishes with an opened assistant turn, which the model is to
    // continue.
    EXPECT_EQ(OnDeviceMoeStreamEndpoint::_toChatMl({{QStringLiteral("Sys"), QStringLiteral("system")},
                                                    {QStringLiteral("  hi there  "), QStringLiteral("user")}}),
              QStringLiteral("<|im_start|>system\nSys\n<|im_end|>\n<|im_start|>user\nhi there\n<|im_end|>\n"
                             "<|im_start|>assistant\n"));
}

// The kept session outlives a single endpoint: turn() makes a new endpoint for each message, and
// the second turn still continues the first one's session. That is why the session is reset both
// before and after a test.
class AppleEndpointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppleIntelligenceEndpoint::resetSessionForTesting();
        // Answers the status question and cancel alike with "not ready". The turns below still
        // stream, so this answer does not hold them back.
        apple.setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
            calls.append(call.method);
            reply(MethodResult::success(QVariantMap{{QStringLiteral("available"), false},
                                                    {QStringLiteral("reason"), QStringLiteral("modelNotReady")}}));
        });
        stream.setStreamHandler([this](const QVariant &arguments, std::shared_ptr<EventSink> sink) {
            // Recorded before the silence and failure branches, so attempts that fail are counted
            // in sent as well.
            sent.append(arguments.toMap());
            if (silent) return;
            // Each queued code fails one attempt; once the list is empty, the next attempt gets
            // its answer.
            if (!failures.isEmpty()) return sink->error(failures.takeFirst(), QStringLiteral("Session ended."));
            sink->success(QStringLiteral("Fine"));
            sink->endOfStream();
        });
    }
    void TearDown() override
    {
        apple.setMethodCallHandler({});
        stream.setStreamHandler({});
        AppleIntelligenceEndpoint::setSilenceTimeoutForTesting(120000);
        AppleIntelligenceEndpoint::resetSessionForTesting();
    }

    // Runs one turn and gives the failure text, or "<no failure>" if it went through; the reply
    // itself is not returned. The chat id and instructions are the same for each turn, so that a
    // session can be continued.
    QString turn(const QList<ChatMessage> &history, const QString &user, int maxTokens = 512)
    {
        AppleIntelligenceEndpoint endpoint;
        return TestUtil::await(TestUtil::catchFailure(hostEndpointText(endpoint.streamChat(
            history, maxTokens, std::nullopt, QStringLiteral("chat-1"), QStringLiteral("Be kind."), 0.7, user))));
    }

    MethodChannel apple{AppleIntelligenceEndpoint::kChannel, ChannelSide::Host};
    EventChannel stream{AppleIntelligenceEndpoint::kStreamChannel, ChannelSide::Host};
    QStringList calls;
    QList<QVariantMap> sent;
    QStringList failures;
    bool silent = false;
};

// The id is built from the role and the text, for example "userHi", so two messages with the same
// role and text also share their id.
ChatMessage appleMessage(const QString &role, const QString &content)
{
    ChatMessage m;
    m.id = role + content;
    m.role = role;
    m.content = content;
    return m;
}

TEST_F(AppleEndpointTest, ContinuesTheKeptSessionAndRetriesALostOneFresh)
{
    EXPECT_EQ(turn({}, QStringLiteral("Hi"), 50), QStringLiteral("<no failure>"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(QStringLiteral("mode")), QStringLiteral("fresh"));
    // 50 tokens were asked for and 128 are sent, so small limits are raised.
    EXPECT_EQ(sent[0].value(QStringLiteral("maxTokens")).toInt(), 128);

    // The history repeats exactly what the first turn asked and what the fake host answered, so it
    // fits the kept session.
    const QList<ChatMessage> history{appleMessage(QStringLiteral("user"), QStringLiteral("Hi")),
                                     appleMessage(QStringLiteral("assistant"), QStringLiteral("Fine"))};
    turn(history, QStringLiteral("And now?"), 50);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].value(QStringLiteral("mode")), QStringLiteral("continue"));
    // The session already holds the earlier messages, so the new one goes out alone.
    EXPECT_EQ(sent[1].value(QStringLiteral("prompt")), QStringLiteral("And now?"));

    // The host lost the session before any text: one fresh retry, seen as one answer.
    QList<ChatMessage> longer = history;
    longer << appleMessage(QStringLiteral("user"), QStringLiteral("And now?"))
           << appleMessage(QStringLiteral("assistant"), QStringLiteral("Fine"));
    // One queued failure hits the continued attempt, and the retry finds the list empty. That
    // makes four requests: two from the earlier turns, the failed one and the fresh one, which has
    // to carry the conversation in its prompt.
    failures = {QStringLiteral("apple_ai_session_lost")};
    EXPECT_EQ(turn(longer, QStringLiteral("Third"), 50), QStringLiteral("<no failure>"));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[2].value(QStringLiteral("mode")), QStringLiteral("continue"));
    EXPECT_EQ(sent[3].value(QStringLiteral("mode")), QStringLiteral("fresh"));
    EXPECT_TRUE(
        sent[3].value(QStringLiteral("prompt")).toString().startsWith(QStringLiteral("Conversation so far:\n")));
}

TEST_F(AppleEndpointTest, ASilentSystemModelCannotHoldAReply)
{
    AppleIntelligenceEndpoint::setSilenceTimeoutForTesting(50);
    silent = true;
    EXPECT_EQ(turn({}, QStringLiteral("Hi")), l10nText("appleIntelligenceStoppedAnswering"));
    // The cancel may reach the host after the caller already has its failure, so the event loop
    // gets time to deliver it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains(QStringLiteral("cancel")); }, 5000));
}

TEST_F(AppleEndpointTest, StatusAndPrompts)
{
    EXPECT_EQ(TestUtil::await(AppleIntelligenceEndpoint::status()), AppleIntelligenceStatus::modelNotReady);
    // With no handler there is nobody to ask, and the status falls back to unavailable instead of
    // failing.
    apple.setMethodCallHandler({});
    EXPECT_EQ(TestUtil::await(AppleIntelligenceEndpoint::status()), AppleIntelligenceStatus::unavailable);
    // An answer that is not a map counts as unavailable, and a map with available set to true
    // needs no reason beside it.
    EXPECT_EQ(AppleIntelligenceEndpoint::parseStatus(QStringLiteral("yes")), AppleIntelligenceStatus::unavailable);
    EXPECT_EQ(AppleIntelligenceEndpoint::parseStatus(QVariantMap{{QStringLiteral("available"), true}}),
              AppleIntelligenceStatus::available);

    // The newest message alone overflows: the bare user message.
    EXPECT_EQ(AppleIntelligenceEndpoint::buildPrompt(
                  10, {appleMessage(QStringLiteral("assistant"), QString(100, QLatin1Char('x')))}, QStringLiteral("Q")),
              QStringLiteral("Q"));
    // The last history entry is the same user message as the one being asked, so it is left out of
    // the transcript and Q appears once. Texts are trimmed, so " a " becomes "a", and blank lines
    // separate the entries.
    EXPECT_EQ(AppleIntelligenceEndpoint::buildPrompt(1000,
                                                     {appleMessage(QStringLiteral("user"), QStringLiteral(" a ")),
                                                      appleMessage(QStringLiteral("assistant"), QStringLiteral("b")),
                                                      appleMessage(QStringLiteral("user"), QStringLiteral("Q"))},
                                                     QStringLiteral("Q")),
              QStringLiteral("Conversation so far:\nUser: a\n\nAssistant: b\n\nReply to the latest message from the "
                             "user:\nQ"));
}

TEST(OnDeviceRoutingTest, TheSystemModelRouteStartsNoServer)
{
    // No host handler in this test program: the system model is not there.
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("appleIntelligence");
    LocalInferenceEngine::Request request;
    request.settings = OnDeviceChatSettings::of(settings);
    request.userText = QStringLiteral("Hi");
    // An image is sent along as well, and the expected text is still the one about the missing
    // system model.
    request.imageUrls = QStringList{QStringLiteral("data:image/png;base64,AAAA")};
    EXPECT_EQ(
        TestUtil::await(TestUtil::catchFailure(hostEndpointText(LocalInferenceEngine::instance().streamChat(request)))),
        l10nText("appleIntelligenceNotOnThisComputer"));

    // MLX and streamed models never go to the server.
    for (const QString &engine : {QStringLiteral("mlx"), QStringLiteral("moeStream")}) {
        OnDeviceModel m;
        m.id = engine;
        m.engine = engine;
        OnDeviceModelFiles::setLookup([m](const QString &) { return std::optional<OnDeviceModel>(m); });
        AppSettings s;
        s.selectedLocalModelId = m.id;
        // No model file exists here, so the answer has to come from the engine name, and asking
        // the question starts nothing.
        EXPECT_FALSE(TestUtil::await(LocalInferenceEngine::instance().willUseSidecar(s))) << engine.toStdString();
    }
    OnDeviceModelFiles::setLookup({});
}

} // namespace
