// The host's system-model bridge behind its real channels, over a scripted
// model: availability, kept and warm sessions, snapshots turned into pieces,
// error mapping, cancellation, and the App's endpoint streaming through it.
#include "bridges/AppleIntelligenceBridge.h"
#include "BridgeTestSupport.h"
#include "bridges/AppleSnapshotPieces.h"

#include "models/ChatStreamChunk.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <qcoro/qcoroasyncgenerator.h>

#include <algorithm>
#include <thread>

namespace
{

// Drives the bridge from the app's side, with calls on one channel and requests on a stream
// channel, while a scripted model answers in place of the system's. A test prepares the model,
// asks through the stream and reads the recorded events, which are strings such as "text:Hi",
// "error:..." and "end". Sessions stay in the model's list, so a test can also see which of them
// got which prompt. Kept and warm sessions carry over between requests of one test, so the order
// of its steps matters. The code that turns snapshots into pieces is tested on its own first.
const QString kApple = QStringLiteral("parvel/apple_ai");
const QString kAppleStream = QStringLiteral("parvel/apple_ai/stream");

class ScriptedAppleSession : public AppleModelSession
{
public:
    // The number is the session's place in the model's list, counted from 1.
    explicit ScriptedAppleSession(std::optional<QString> instructions, int number)
        : instructions(std::move(instructions)), number(number)
    {
    }
    // Empty when the session was made without instructions, which is different from an empty text.
    std::optional<QString> instructions;
    int number;
    int prewarms = 0;
    QStringList prompts;
    double temperature = 0;
    int maxTokens = 0;
    // What the next answer streams, and how it ends.
    QStringList snapshots;
    // Thrown after the last snapshot, so the pieces go out before the error. It stays set, and
    // later answers of this session would fail as well.
    std::optional<AppleGenerationError> failure;
    // Waits this long before each snapshot, so a cancel can land.
    int gapMs = 0;

    void prewarm() override { ++prewarms; }
    // Plays the snapshots in the caller's thread and returns when the answer is complete.
    // Snapshots hold the whole text so far, not the new part. A cancel is noticed only before a
    // snapshot is handed over; one that comes after the last snapshot changes nothing here.
    void streamResponse(const QString &prompt, double t, int limit,
                        const std::function<void(const QString &)> &onSnapshot,
                        const std::atomic<bool> &cancelled) override
    {
        // Recorded before anything streams, so a turn that fails or is cancelled still counts
        // among the prompts.
        prompts << prompt;
        temperature = t;
        maxTokens = limit;
        for (const QString &snapshot : snapshots) {
            if (gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            // Checked after the sleep, so a cancel that lands during the gap holds back the very
            // next snapshot. Leaving by exception keeps a cancelled answer apart from a finished
            // one, which simply returns.
            if (cancelled.load()) throw AppleGenerationCancelled();
            onSnapshot(snapshot);
        }
        if (failure) throw *failure;
    }
};

class ScriptedAppleModel : public AppleSystemModel
{
public:
    bool supported = true;
    Availability state = Availability::available;
    // Shared ownership keeps a session readable here after the bridge has dropped it.
    QList<std::shared_ptr<ScriptedAppleSession>> made;
    // Copied into a session when it is made. Changing this later affects new sessions, not those
    // already in the list.
    QStringList nextSnapshots{QStringLiteral("Hi")};

    bool isSupportedSystem() const override { return supported; }
    Availability availability() override { return state; }
    std::shared_ptr<AppleModelSession> makeSession(const std::optional<QString> &instructions) override
    {
        auto session = std::make_shared<ScriptedAppleSession>(instructions, int(made.size()) + 1);
        session->snapshots = nextSnapshots;
        made << session;
        return session;
    }
};

class AppleBridgeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // An answer may still be running when a test ends, and the bridge and the model are
        // destroyed right after this.
        bridge->streamHandler().waitForTasks();
        settleBridges(10);
    }
    // Sends one request and blocks until it ends or fails, for at most 20 seconds. A timeout marks
    // the test as failed but still returns the record, so the checks that follow run on whatever
    // arrived.
    std::shared_ptr<BridgeStreamRecord> ask(const QVariantMap &arguments)
    {
        auto record = listenToHost(kAppleStream, arguments);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // An error is not followed by the end marker, so waiting for the end alone would
                // time out on every failed request.
                return record->ended() ||
                       std::any_of(record->events.cbegin(), record->events.cend(),
                                   [](const QString &e) { return e.startsWith(QLatin1String("error:")); });
            },
            20000));
        return record;
    }
    // Must stay above the bridge: members are initialised in order of declaration, and the bridge
    // is built from this pointer.
    std::shared_ptr<ScriptedAppleModel> model = std::make_shared<ScriptedAppleModel>();
    std::unique_ptr<AppleIntelligenceBridge> bridge = std::make_unique<AppleIntelligenceBridge>(model);
};

// Leaves out what is not given instead of sending a null. Without a mode the request is a fresh
// one, and without a key its session is not kept for a later turn.
QVariantMap appleArgs(const QString &prompt, std::optional<QString> key = std::nullopt, bool continuing = false)
{
    QVariantMap args{{QStringLiteral("prompt"), prompt}};
    if (key) args.insert(QStringLiteral("sessionKey"), *key);
    if (continuing) args.insert(QStringLiteral("mode"), QStringLiteral("continue"));
    return args;
}

} // namespace

TEST(AppleSnapshotPieces, SnapshotsToPieces)
{
    struct Case {
        const char *name;
        QStringList snapshots;
        QStringList pieces;
    };
    // Three emoji held together by joiners, eight UTF-16 units in all, so the next piece has to
    // start after the whole group.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // A snapshot that extends the previous one yields just the added end, and any other text goes
    // out whole. A repeated or empty snapshot yields nothing, but the empty one still replaces the
    // earlier text: "Hello again" after it comes out whole, not as " again".
    const Case cases[] = {
        {"growing", {"Hel", "Hello", "Hello world"}, {"Hel", "lo", " world"}},
        {"rewritten", {"Hello", "Hi"}, {"Hello", "Hi"}},
        {"repeated and emptied", {"Hello", "Hello", "", "Hello again"}, {"Hello", "Hello again"}},
        {"after an emoji of several code points", {"Hi " + family, "Hi " + family + " ok"}, {"Hi " + family, " ok"}},
    };
    for (const Case &c : cases) {
        // Made anew for each case, because it remembers the previous snapshot between calls.
        AppleSnapshotPieces pieces;
        QStringList out;
        for (const QString &s : c.snapshots)
            if (const std::optional<QString> piece = pieces.next(s)) out << *piece;
        EXPECT_EQ(out, c.pieces) << c.name;
    }
}

// Each step looks at a bounded part of the earlier text, yet a lasting
// rewrite anywhere in it is found within a bounded number of steps and the
// whole text goes out; one near the previous end is found at once.
TEST(AppleSnapshotPieces, RewritesOfLongAnswersAreFound)
{
    struct Case {
        const char *name;
        qsizetype position;
        int withinSteps;
    };
    const QString start(20000, u'a');
    // The division rounds down, so the two extra steps leave room for an unfinished last stretch.
    const int sweepSteps = int(start.size() / AppleSnapshotPieces::kSweepUnits) + 2;
    // Positions 3 and 19990 must be noticed in the first step. Position 9000 may take a full sweep
    // over the text.
    const Case cases[] = {
        {"at the start", 3, 1},
        {"deep inside", 9000, sweepSteps},
        {"just before the end", start.size() - 10, 1},
    };
    for (const Case &c : cases) {
        AppleSnapshotPieces pieces;
        ASSERT_EQ(pieces.next(start).value_or(QString()), start);
        QString rewritten = start;
        rewritten[c.position] = u'b';
        // The changed letter stays in every later snapshot while the text grows by one "c" a step,
        // as in a lasting rewrite.
        QString text = rewritten;
        int steps = 0;
        bool whole = false;
        // The bound ends the loop when the rewrite is never found; the check after the loop then
        // reports it.
        while (!whole && steps < sweepSteps + 5) {
            text += u'c';
            ++steps;
            const std::optional<QString> piece = pieces.next(text);
            ASSERT_TRUE(piece.has_value()) << c.name;
            whole = *piece == text;
            if (!whole) {
                // Until the rewrite is noticed, the text looks like plain growth and just the new
                // letter goes out.
                EXPECT_EQ(*piece, QStringLiteral("c")) << c.name;
            }
        }
        EXPECT_TRUE(whole) << c.name;
        EXPECT_LE(steps, c.withinSteps) << c.name;
        // Growth after the rewrite is pieces again.
        EXPECT_EQ(pieces.next(text + QStringLiteral("de")).value_or(QString()), QStringLiteral("de")) << c.name;
    }
}

TEST_F(AppleBridgeTest, AvailabilityReports)
{
    struct Case {
        bool supported;
        AppleSystemModel::Availability state;
        QVariantMap report;
    };
    using A = AppleSystemModel::Availability;
    const auto no = [](const char *reason) {
        return QVariantMap{{QStringLiteral("available"), false},
                           {QStringLiteral("reason"), QString::fromLatin1(reason)}};
    };
    // The first case reports an unsupported system although the model's state is available, so the
    // system check comes first. The state "other" is reported under the name "unavailable".
    const Case cases[] = {
        {false, A::available, no("unsupportedOS")},
        {true, A::available, QVariantMap{{QStringLiteral("available"), true}}},
        {true, A::deviceNotEligible, no("deviceNotEligible")},
        {true, A::appleIntelligenceNotEnabled, no("appleIntelligenceNotEnabled")},
        {true, A::modelNotReady, no("modelNotReady")},
        {true, A::other, no("unavailable")},
    };
    for (const Case &c : cases) {
        model->supported = c.supported;
        model->state = c.state;
        EXPECT_EQ(callBridge(kApple, QStringLiteral("availability")).value.toMap(), c.report);
        EXPECT_EQ(callBridge(kApple, QStringLiteral("isAvailable")).value, QVariant(c.report.value("available")));
        // Prewarming succeeds in all six cases, even where there is no model to warm.
        EXPECT_TRUE(callBridge(kApple, QStringLiteral("prewarm")).isSuccess());
    }
    // Only the available model makes a warm session.
    EXPECT_EQ(model->made.size(), 1);
    EXPECT_EQ(callBridge(kApple, QStringLiteral("other")).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(AppleBridgeTest, KeptAndWarmSessions)
{
    // An argument that is not a map counts as a prewarm without a key.
    EXPECT_TRUE(callBridge(kApple, QStringLiteral("prewarm"), QStringLiteral("not a map")).isSuccess());
    EXPECT_TRUE(callBridge(kApple, QStringLiteral("prewarm")).isSuccess());
    // Both calls made a session, and the second took the place of the first as the warm one.
    ASSERT_EQ(model->made.size(), 2);
    EXPECT_EQ(bridge->streamHandler().warmSession(), model->made[1]);

    // A fresh request without instructions takes the warm session and keeps it under its key.
    auto record = ask(appleArgs(QStringLiteral("one"), QStringLiteral("a")));
    EXPECT_EQ(record->events, (QStringList{QStringLiteral("text:Hi"), QStringLiteral("end")}));
    EXPECT_EQ(model->made[1]->prompts, QStringList{QStringLiteral("one")});
    EXPECT_FALSE(bridge->streamHandler().warmSession());
    // Prewarming the kept conversation warms that session only.
    callBridge(kApple, QStringLiteral("prewarm"), QVariantMap{{QStringLiteral("sessionKey"), QStringLiteral("a")}});
    // One prewarm dates from when the session was made, the other from the call above.
    EXPECT_EQ(model->made[1]->prewarms, 2);
    EXPECT_EQ(model->made.size(), 2);

    // Continue after a finished answer, also when the channel reports the
    // ended listen as cancelled (the next listen replaces it).
    record = ask(QVariantMap{{QStringLiteral("prompt"), QStringLiteral("two")},
                             {QStringLiteral("sessionKey"), QStringLiteral("a")},
                             {QStringLiteral("mode"), QStringLiteral("continue")},
                             {QStringLiteral("instructions"), QStringLiteral("ignored")}});
    EXPECT_TRUE(record->ended());
    // The prompt reached the session kept under "a", so instructions sent with a continued turn do
    // not start a new one.
    EXPECT_EQ(model->made[1]->prompts, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EventChannel(kAppleStream, ChannelSide::App).cancel();
    record = ask(appleArgs(QStringLiteral("three"), QStringLiteral("a"), true));
    EXPECT_TRUE(record->ended());
    EXPECT_EQ(model->made[1]->prompts.size(), 3);

    // Nothing was kept under "b". Continuing it is an error, as a silent new session would have
    // lost the conversation.
    record = ask(appleArgs(QStringLiteral("x"), QStringLiteral("b"), true));
    EXPECT_EQ(record->events,
              QStringList{QStringLiteral("error:apple_ai_session_lost:Apple Intelligence session ended.")});
    // A fresh request without a key leaves "a" usable.
    ask(appleArgs(QStringLiteral("free")));
    EXPECT_TRUE(ask(appleArgs(QStringLiteral("four"), QStringLiteral("a"), true))->ended());
    EXPECT_EQ(model->made[1]->prompts.size(), 4);

    // Fresh with instructions: a new session, and the warm one is dropped.
    callBridge(kApple, QStringLiteral("prewarm"));
    // Counted after the prewarm, so the one session added below can only be the one made for the
    // instructions.
    const qsizetype before = model->made.size();
    QVariantMap withInstructions = appleArgs(QStringLiteral("y"), QStringLiteral("c"));
    withInstructions.insert(QStringLiteral("instructions"), QStringLiteral("Be a pirate."));
    ask(withInstructions);
    EXPECT_EQ(model->made.size(), before + 1);
    EXPECT_EQ(model->made.last()->instructions, QStringLiteral("Be a pirate."));
    EXPECT_FALSE(bridge->streamHandler().warmSession());

    // Either call forgets the kept session, even when its answer has already finished.
    for (const char *forget : {"resetSession", "cancel"}) {
        ask(appleArgs(QStringLiteral("k"), QStringLiteral("k")));
        callBridge(kApple, QString::fromLatin1(forget));
        // value(0) gives an empty string when no event arrived, so the comparison fails without
        // reading past the list.
        EXPECT_EQ(ask(appleArgs(QStringLiteral("k2"), QStringLiteral("k"), true))->events.value(0),
                  QStringLiteral("error:apple_ai_session_lost:Apple Intelligence session ended."))
            << forget;
    }
}

TEST_F(AppleBridgeTest, OptionsErrorsAndCancellation)
{
    auto record =
        ask(QVariantMap{{QStringLiteral("prompt"), QStringLiteral("p")}, {QStringLiteral("maxTokens"), 300.9}});
    // A fractional limit is cut, not rounded: 300.9 becomes 300.
    EXPECT_EQ(model->made.last()->maxTokens, 300);
    EXPECT_DOUBLE_EQ(model->made.last()->temperature, 0.7);
    record = ask(QVariantMap{{QStringLiteral("maxTokens"), QStringLiteral("many")}});
    // A limit that is not a number falls back to 1024, and a missing prompt is passed on as an
    // empty one.
    EXPECT_EQ(model->made.last()->maxTokens, 1024);
    EXPECT_EQ(model->made.last()->prompts, QStringList{QString()});

    using K = AppleGenerationError::Kind;
    struct Case {
        std::optional<AppleGenerationError> failure;
        QString event;
    };
    // The first three kinds have fixed texts and drop the model's own "x"; the last kind appends
    // its message, here "odd".
    const Case cases[] = {
        {AppleGenerationError(K::exceededContextWindowSize, "x"),
         "error:apple_ai_context:This chat is too long for Apple Intelligence. Start a new chat to continue."},
        {AppleGenerationError(K::rateLimited, "x"),
         "error:apple_ai_generation:Apple Intelligence is busy. Try again in a moment."},
        {AppleGenerationError(K::guardrailViolation, "x"),
         "error:apple_ai_generation:Apple Intelligence declined to answer this request."},
        {AppleGenerationError(K::other, "odd"), "error:apple_ai_generation:Apple Intelligence couldn't answer: odd"},
    };
    for (const Case &c : cases) {
        // A finished answer keeps session "e"; the next turn in it fails.
        model->nextSnapshots = {QStringLiteral("So"), QStringLiteral("So far")};
        // A fresh request under the same key replaces the session of the previous case, so no
        // earlier failure is left in it.
        ask(appleArgs(QStringLiteral("first"), QStringLiteral("e")));
        model->made.last()->failure = c.failure;
        record = ask(appleArgs(QStringLiteral("q"), QStringLiteral("e"), true));
        // The second turn plays the same snapshots and again starts with "So": pieces are worked
        // out anew for each answer.
        EXPECT_EQ(record->events, (QStringList{QStringLiteral("text:So"), QStringLiteral("text: far"), c.event}));
        EXPECT_FALSE(record->ended());
        EXPECT_TRUE(bridge->streamHandler().hasKeptSession()) << "a failure does not forget the session";
    }

    // Cancelling during an answer ends it with the end marker and no error.
    model->nextSnapshots = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("abcd")};
    ask(appleArgs(QStringLiteral("s"), QStringLiteral("s")));
    // Set after the first, quick answer, so that only the turn to be cancelled is slow: four
    // snapshots, 40 ms apart.
    model->made.last()->gapMs = 40;
    // Listens directly, because ask() would return only when the answer is over.
    auto cancelled = listenToHost(kAppleStream, appleArgs(QStringLiteral("s2"), QStringLiteral("s"), true));
    // Waits for a first piece, so the cancel falls within the answer and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelled->events.isEmpty(); }, 20000));
    EXPECT_TRUE(callBridge(kApple, QStringLiteral("cancel")).isSuccess());
    bridge->streamHandler().waitForTasks();
    settleBridges();
    EXPECT_TRUE(cancelled->ended());
    // A complete answer would be four pieces and the end marker, five events; fewer show that it
    // was cut short.
    EXPECT_LT(cancelled->events.size(), 5);
    for (const QString &e : cancelled->events)
        EXPECT_FALSE(e.startsWith(QLatin1String("error:"))) << e.toStdString();
    // Unlike a failure, a cancel does forget the session.
    EXPECT_FALSE(bridge->streamHandler().hasKeptSession());
}

TEST_F(AppleBridgeTest, AnOlderSystemRefusesEveryRequest)
{
    model->supported = false;
    const auto record = ask(appleArgs(QStringLiteral("p")));
    EXPECT_EQ(record->events,
              QStringList{QStringLiteral(
                  "error:apple_ai_unavailable:Apple Intelligence needs iOS 26 or macOS 26 on a supported device.")});
    // The request is refused before a session is made.
    EXPECT_TRUE(model->made.isEmpty());
}

TEST_F(AppleBridgeTest, TheAppsEndpointStreamsThroughTheBridge)
{
    model->nextSnapshots = {QStringLiteral("The"), QStringLiteral("The sky"), QStringLiteral("The sky is blue.")};
    AppleIntelligenceEndpoint endpoint;
    // The lambda's captures live in this local object, not in the coroutine, so it has to outlive
    // the await below.
    const auto collect = [&]() -> QCoro::Task<QString> {
        QString text;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = endpoint.streamCompletion(QStringLiteral("Sky?"), 256, 0.2);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            text += (*it).text("content");
            co_await ++it;
        }
        co_return text;
    };
    // The chunks are increments: "The", " sky" and " is blue." add up to the answer, while whole
    // snapshots would have repeated its start.
    EXPECT_EQ(TestUtil::await(collect()), QStringLiteral("The sky is blue."));
    EXPECT_EQ(model->made.last()->prompts, QStringList{QStringLiteral("Sky?")});
    EXPECT_EQ(model->made.last()->maxTokens, 256);
}
