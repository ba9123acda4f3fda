// The host's MLX runner behind its real channels, over a scripted package:
// loading and its cache, streamed pieces, the epoch rule, bad arguments,
// failures, the Gemma 3 configuration repair, and the App's endpoint on top.
#include "BridgeTestSupport.h"
#include "bridges/MlxRunner.h"

#include "models/ChatStreamChunk.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <condition_variable>
#include <thread>

using json = nlohmann::ordered_json;

namespace
{

// Drives an MlxBridge through its method channel and its stream channel, with a scripted package
// where the real model code would sit. The fixture hands one package to the bridge, a load call
// makes the package give out its single scripted context, and a listen runs that context's
// prepare, generate and decode. The pieces come back as strings such as "text:Hel" in a
// BridgeStreamRecord, which the tests compare whole. Test and generation share the context, so a
// test sets its script before it listens and reads what was recorded after the stream has ended.
// The configuration repair is tested apart from this, on files in a temporary folder.
const QString kMlx = QStringLiteral("parvel/mlx");
const QString kMlxStream = QStringLiteral("parvel/mlx/stream");

// A model whose steps decode to the scripted texts, one per step.
class ScriptedMlxContext : public MlxModelContext
{
public:
    QStringList decodes;
    std::optional<int> eos;
    std::optional<MlxPackageError> prepareFailure;
    std::optional<MlxPackageError> generateFailure; // after all steps
    // Set: each step waits until the test lets it go.
    bool gated = false;
    std::mutex lock;
    std::condition_variable wake;
    // A running total guarded by lock, which generate never resets. A test that wants to hold a
    // second generation back has to set it to zero first.
    int allowedSteps = 0;
    // Counts across generations, and counts a step before its onStep call, so the step that is
    // told to stop is included.
    std::atomic<int> stepsTaken{0};
    MlxInput lastInput;
    MlxParameters lastParameters;

    // The total changes under the lock, so a step about to wait cannot miss it. It wakes every
    // waiter because an old and a new generation can be held at this one context together.
    void allow(int steps)
    {
        const std::lock_guard guard(lock);
        allowedSteps += steps;
        wake.notify_all();
    }

    int prepare(const MlxInput &input) override
    {
        // Recorded before the scripted failure is thrown, so the input can be read even when
        // prepare fails.
        lastInput = input;
        if (prepareFailure) throw *prepareFailure;
        return 7;
    }
    // Hands onStep the whole token list so far, not just the newest token. When onStep returns
    // false the generation returns at once, and a scripted generateFailure is then not thrown.
    void generate(const MlxParameters &parameters, const std::function<bool(const std::vector<int> &)> &onStep) override
    {
        lastParameters = parameters;
        std::vector<int> tokens;
        for (int i = 0; i < decodes.size(); ++i) {
            if (gated) {
                std::unique_lock guard(lock);
                // Steps count from zero: with allowedSteps at 1, step 0 passes and step 1 waits.
                wake.wait(guard, [&] { return allowedSteps > i; });
            }
            // With eos at 7 and four texts the tokens are 100, 101, 102, 7; without eos the last
            // one is 103.
            tokens.push_back(eos && i == decodes.size() - 1 ? *eos : 100 + i);
            ++stepsTaken;
            if (!onStep(tokens)) return;
        }
        if (generateFailure) throw *generateFailure;
    }
    // Looks at the number of tokens and not their values: two tokens give the second text. An
    // empty list asks for index -1, for which value() returns an empty string.
    QString decode(const std::vector<int> &tokens) override { return decodes.value(int(tokens.size()) - 1); }
    std::optional<int> eosTokenId() const override { return eos; }
};

class ScriptedMlxPackage : public MlxPackage
{
public:
    std::shared_ptr<ScriptedMlxContext> context = std::make_shared<ScriptedMlxContext>();
    std::atomic<int> loads{0};
    QStringList failing;
    std::shared_ptr<MlxModelContext> load(const QString &folder) override
    {
        // Counted before the failure check, so a failed load adds to the number too.
        ++loads;
        // Matches the exact folder string. Any other folder gets the same shared context, whatever
        // is on disk.
        if (failing.contains(folder)) throw MlxPackageError(QStringLiteral("No weights in ") + folder);
        return context;
    }
};

class MlxBridgeTest : public ::testing::Test
{
protected:
    // The gate has to open first: a generation held in its wait could not finish, and
    // waitForWorkers would then wait for it. This also covers a gated test that left early through
    // an ASSERT.
    void TearDown() override
    {
        if (package->context->gated) package->context->allow(1000);
        bridge->runner().cancel();
        bridge->runner().waitForWorkers();
        settleBridges(10);
    }
    // A failed ASSERT returns from this helper alone, so the calling test still runs on with
    // nothing loaded.
    void loadModel(const QString &path = QStringLiteral("/models/a"))
    {
        ASSERT_TRUE(
            callBridge(kMlx, QStringLiteral("load"), QVariantMap{{QStringLiteral("modelPath"), path}}).isSuccess());
    }
    // Meant for streams that do end. A generation silenced by a cancel or a newer listen sends no
    // end, and waiting for it here would fail after 20 seconds.
    std::shared_ptr<BridgeStreamRecord> listenUntilEnd(const QVariant &arguments)
    {
        auto record = listenToHost(kMlxStream, arguments);
        EXPECT_TRUE(QTest::qWaitFor([&] { return record->ended(); }, 20000)) << record->events.join('|').toStdString();
        return record;
    }

    std::shared_ptr<ScriptedMlxPackage> package = std::make_shared<ScriptedMlxPackage>();
    // Declared after package because its initialiser uses it, and members are built in the order
    // of declaration.
    std::unique_ptr<MlxBridge> bridge = std::make_unique<MlxBridge>(package);
};

QVariantMap mlxPrompt(const QString &prompt = QStringLiteral("Hi"))
{
    return {{QStringLiteral("prompt"), prompt}};
}

} // namespace

TEST_F(MlxBridgeTest, LoadArgumentsCacheAndFailures)
{
    // No arguments, a list in place of the map, and a path that is a number rather than a string.
    const QVariant badArguments[] = {QVariant(), QVariant(QVariantList{QStringLiteral("/m")}),
                                     QVariant(QVariantMap{{QStringLiteral("modelPath"), 5}})};
    for (const QVariant &arguments : badArguments) {
        const MethodResult r = callBridge(kMlx, QStringLiteral("load"), arguments);
        EXPECT_EQ(r.errorCode, QStringLiteral("bad_args"));
        EXPECT_EQ(r.errorMessage, QStringLiteral("modelPath required"));
    }
    // The arguments are refused before the package is asked for anything.
    EXPECT_EQ(package->loads, 0);
    loadModel();
    loadModel();
    EXPECT_EQ(package->loads, 1) << "the loaded folder is a cache hit";
    package->failing << QStringLiteral("/models/b");
    const MethodResult failed = callBridge(kMlx, QStringLiteral("load"),
                                           QVariantMap{{QStringLiteral("modelPath"), QStringLiteral("/models/b")}});
    EXPECT_EQ(failed.errorCode, QStringLiteral("load_failed"));
    EXPECT_EQ(failed.errorMessage, QStringLiteral("No weights in /models/b"));
    // A failed load leaves the earlier model in place.
    EXPECT_EQ(bridge->runner().loadedPath(), QStringLiteral("/models/a"));

    EXPECT_TRUE(callBridge(kMlx, QStringLiteral("cancel")).isSuccess());
    EXPECT_TRUE(callBridge(kMlx, QStringLiteral("unload")).isSuccess());
    EXPECT_FALSE(bridge->runner().loadedPath());
    // Method names are matched with their case.
    EXPECT_EQ(callBridge(kMlx, QStringLiteral("Load")).kind, MethodResult::Kind::NotImplemented);
}

// Errors are followed by an end as well, so a listener can rely on the end event in these four
// cases. The two rows with bad arguments have a model loaded, which shows that the error comes
// from the arguments.
TEST_F(MlxBridgeTest, StreamEndings)
{
    package->context->decodes = {QStringLiteral("Hel"), QStringLiteral("Hello"), QStringLiteral("Hello!")};
    struct Case {
        const char *name;
        QVariant arguments;
        bool loaded;
        QStringList events;
    };
    const Case cases[] = {
        {"not a map",
         QVariant(QStringLiteral("Hi")),
         true,
         {QStringLiteral("error:bad_args:arguments map required"), QStringLiteral("end")}},
        {"neither messages nor prompt",
         QVariant(QVariantMap{{QStringLiteral("prompt"), 3}}),
         true,
         {QStringLiteral("error:bad_args:prompt or messages required"), QStringLiteral("end")}},
        {"nothing loaded",
         QVariant(mlxPrompt()),
         false,
         {QStringLiteral("error:not_loaded:Call load() first"), QStringLiteral("end")}},
        {"a whole answer",
         QVariant(mlxPrompt()),
         true,
         {QStringLiteral("text:Hel"), QStringLiteral("text:lo"), QStringLiteral("text:!"), QStringLiteral("end")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one bridge, so each sets the loaded state it needs instead of inheriting
        // it from the row before.
        if (c.loaded)
            loadModel();
        else
            callBridge(kMlx, QStringLiteral("unload"));
        const auto record = listenUntilEnd(c.arguments);
        settleBridges();
        EXPECT_EQ(record->events, c.events);
    }
}

TEST_F(MlxBridgeTest, PiecesNeverSplitOrRepeatText)
{
    loadModel();
    // The second step ends inside a character, the fourth rewrote earlier text.
    package->context->decodes = {QStringLiteral("Caf"),    QStringLiteral("Caf\uFFFD"), QStringLiteral("Café"),
                                 QStringLiteral("Cafe x"), QStringLiteral("Café au"),   QStringLiteral("Café au lait")};
    const auto record = listenUntilEnd(mlxPrompt());
    // Step by step: "Caf" is sent, the text ending in U+FFFD is held back, and "Café" then sends
    // "é". "Cafe x" does not continue what was sent, so nothing goes out. "Café au" continues it
    // again and sends " au", and the last step sends " lait".
    EXPECT_EQ(record->events,
              (QStringList{QStringLiteral("text:Caf"), QStringLiteral("text:é"), QStringLiteral("text: au"),
                           QStringLiteral("text: lait"), QStringLiteral("end")}));
}

TEST_F(MlxBridgeTest, RequestDefaultsLimitsAndFailures)
{
    loadModel();
    package->context->decodes = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"),
                                 QStringLiteral("abcd")};
    QVariantMap arguments{
        {QStringLiteral("messages"), QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                              {QStringLiteral("content"), QStringLiteral("x")},
                                                              {QStringLiteral("extra"), 1}},
                                                  QVariantMap{{QStringLiteral("role"), QStringLiteral("tool")}}}},
        {QStringLiteral("prompt"), QStringLiteral("ignored")},
        {QStringLiteral("temperature"), QStringLiteral("hot")},
        {QStringLiteral("maxTokens"), 2},
        {QStringLiteral("imagePaths"), QVariantList{QStringLiteral("/no/such.png")}}};
    auto record = listenUntilEnd(arguments);
    // Four texts are scripted, but maxTokens of 2 ends the answer after the second.
    EXPECT_EQ(record->events, (QStringList{QStringLiteral("text:a"), QStringLiteral("text:b"), QStringLiteral("end")}));
    const ScriptedMlxContext &context = *package->context;
    // The second message has no content and is left out.
    EXPECT_EQ(context.lastInput.messages.size(), 1);
    // When messages are given, the prompt beside them is not passed on.
    EXPECT_FALSE(context.lastInput.prompt);
    // An image path with no file behind it is dropped and the request still runs.
    EXPECT_TRUE(context.lastInput.imagePaths.isEmpty());
    // "hot" is no number, so the default of 0.7 applies, just as for topP and repetitionPenalty,
    // which the arguments lack.
    EXPECT_FLOAT_EQ(context.lastParameters.temperature, 0.7f);
    EXPECT_FLOAT_EQ(context.lastParameters.topP, 0.95f);
    EXPECT_FLOAT_EQ(context.lastParameters.repetitionPenalty, 1.1f);
    EXPECT_EQ(context.lastParameters.maxTokens, 2);

    // The end-of-sequence token stops the answer.
    package->context->eos = 7;
    package->context->decodes = {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a")};
    record = listenUntilEnd(mlxPrompt());
    // The counter still holds the two steps of the first request, and this one adds four.
    EXPECT_EQ(package->context->stepsTaken.load(), 2 + 4);

    package->context->eos.reset();
    package->context->decodes = {QStringLiteral("a")};
    package->context->prepareFailure = MlxPackageError(QStringLiteral("Template: no user turn"), true);
    record = listenUntilEnd(mlxPrompt());
    EXPECT_EQ(record->events,
              (QStringList{QStringLiteral("error:inference_failed:Template: no user turn"), QStringLiteral("end")}));
    package->context->prepareFailure.reset();
    package->context->generateFailure = MlxPackageError(QStringLiteral("GPU lost"));
    record = listenUntilEnd(mlxPrompt());
    // Text sent before the failure stays sent; the error comes after it and before the end.
    EXPECT_EQ(record->events, (QStringList{QStringLiteral("text:a"), QStringLiteral("error:inference_failed:GPU lost"),
                                           QStringLiteral("end")}));
}

TEST_F(MlxBridgeTest, CancelAndNewerListensSilenceTheOldGeneration)
{
    loadModel();
    ScriptedMlxContext &context = *package->context;
    // Set before the listen, so the generation cannot run past its first step until the test
    // allows it.
    context.gated = true;
    context.decodes = {QStringLiteral("one"), QStringLiteral("one two"), QStringLiteral("one two three")};
    auto first = listenToHost(kMlxStream, mlxPrompt());
    context.allow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->events.isEmpty(); }, 20000));
    // Bad arguments of a new listen do not touch the running generation.
    auto bad = listenUntilEnd(QVariant(5));
    // An error and an end go to the new listener, while the first generation is still held at its
    // second step.
    EXPECT_EQ(bad->events.size(), 2);
    // A newer listen: the first generation sends nothing more, not even an end.
    auto second = listenToHost(kMlxStream, mlxPrompt());
    // Releases both generations, the first from its second step and the second from wherever it
    // waits.
    context.allow(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->ended(); }, 20000));
    settleBridges();
    EXPECT_EQ(first->events, QStringList{QStringLiteral("text:one")});

    // allowedSteps is written next without the lock, so no generation may still be reading it.
    // Without the reset the total of 1001 would let the third generation run straight through.
    bridge->runner().waitForWorkers();
    context.allowedSteps = 0;
    context.stepsTaken = 0;
    auto third = listenToHost(kMlxStream, mlxPrompt());
    context.allow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !third->events.isEmpty(); }, 20000));
    // Sent while the second step is held at the gate, so the cancel surely comes before that step
    // reaches onStep.
    EXPECT_TRUE(callBridge(kMlx, QStringLiteral("cancel")).isSuccess());
    context.allow(1000);
    bridge->runner().waitForWorkers();
    settleBridges();
    // A cancelled stream gets no end event either.
    EXPECT_EQ(third->events, QStringList{QStringLiteral("text:one")});
    // Step 0 was delivered and step 1 was counted before onStep refused it, which makes 2; the
    // third step never ran.
    EXPECT_EQ(context.stepsTaken.load(), 2) << "the cancelled generation stops at its next step";
}

TEST(MlxConfigRepair, FillsMissingGemma3Fields)
{
    struct Case {
        const char *name;
        QByteArray config;
        QByteArray expected; // empty: the file is left as it was
    };
    // The width picks the values: 2560 gives 8 heads and 4 key-value heads, 3840 gives 16 and 8.
    // Just the missing keys are added, so a head_dim of null stays null. A nested text_config is
    // filled in place, and a width written as 3840.0 counts, while the string "2560" does not.
    const Case cases[] = {
        {"text model of width 2560", R"({"model_type":"gemma3_text","hidden_size":2560,"head_dim":null})",
         R"({"model_type":"gemma3_text","hidden_size":2560,"head_dim":null,"num_attention_heads":8,"num_key_value_heads":4,"vocab_size":262208})"},
        {"text config inside", R"({"model_type":"x","text_config":{"hidden_size":3840.0}})",
         R"({"model_type":"x","text_config":{"hidden_size":3840.0,"num_attention_heads":16,"num_key_value_heads":8,"head_dim":256,"vocab_size":262208}})"},
        {"width 5376", R"({"model_type":"gemma3","hidden_size":5376})",
         R"({"model_type":"gemma3","hidden_size":5376,"vocab_size":262208})"},
        {"other width", R"({"model_type":"gemma3","hidden_size":1024})", ""},
        {"complete already", R"({"model_type":"gemma3","hidden_size":5376,"vocab_size":1})", ""},
        {"other model", R"({"model_type":"llama","hidden_size":2560})", ""},
        {"no width", R"({"model_type":"gemma3","hidden_size":"2560"})", ""},
        {"not an object", R"([1,2])", ""},
        {"not JSON", "{oops", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.config);
        // Closing flushes the bytes to disk before the repair reads the file.
        file.close();
        MlxRunner::repairGemma3TextConfig(dir.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // An untouched file must match byte for byte. A repaired one is compared after parsing, so
        // spacing does not matter, but key order does because ordered_json keeps it.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(after, c.config);
        } else
            EXPECT_EQ(json::parse(after.toStdString()).dump(), json::parse(c.expected.toStdString()).dump());
    }
    // A folder without the file is no failure.
    MlxRunner::repairGemma3TextConfig(QStringLiteral("/no/such/folder"));
}

TEST_F(MlxBridgeTest, TheAppsEndpointStreamsThroughTheRunner)
{
    QTemporaryDir dir;
    // The scripted package does not read these files, so their content has no effect on the text.
    for (const char *name : {"config.json", "model.safetensors"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    package->context->decodes = {QStringLiteral("Hi"), QStringLiteral("Hi there")};
    OnDeviceModel model;
    model.id = QStringLiteral("m");
    model.displayName = QStringLiteral("M");
    model.localPath = dir.path();
    OnDeviceMlxEndpoint endpoint(model);
    // The coroutine reaches endpoint through the lambda's captures, so the lambda has to outlive
    // the task. Keeping it in a named variable ensures that.
    const auto collect = [&]() -> QCoro::Task<QString> {
        QString text;
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            endpoint.streamCompletion(std::nullopt, 64,
                                      QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                               {QStringLiteral("content"), QStringLiteral("Hi")}}},
                                      1.1, 0.7, 0.95);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // The chunks carry pieces, not the whole text so far: "Hi" and " there" join to "Hi
            // there".
            text += (*it).text("content");
            co_await ++it;
        }
        co_return text;
    };
    EXPECT_EQ(TestUtil::await(collect()), QStringLiteral("Hi there"));
    // The test never calls loadModel, so this path was loaded at the endpoint's request.
    EXPECT_EQ(bridge->runner().loadedPath(), dir.path());
}
