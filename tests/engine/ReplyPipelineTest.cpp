// The steps of one reply's pipeline, in the order it runs them, with a
// recording owner: which steps a turn takes on each path, that the request is
// built from the settings the back-end answered with, and that the end of the
// reply runs whatever failed before it (and nothing once the owner is gone).
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/reply/ReplyPipelineOwner.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// Stands in for the owner the pipeline calls back. Each step writes its name to steps, and the
// public fields let a case steer a step or read what it saw. A case sets its fields before run(),
// since the steps read them as they go.
class RecordingOwner : public ReplyPipelineOwner
{
public:
    QStringList steps;
    // The pipeline gets only a weak token to this pointer. Resetting it makes the token expire,
    // which is how a case plays an owner that has gone while the object itself stays alive for the
    // checks.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    QString kind = QStringLiteral("cloud");
    bool ready = true;
    bool groupChat = false;
    bool cancelBeforeReply = false;
    bool ownerGoesAway = false;
    std::optional<QString> readyKind; // the set-up picked another back-end
    // The name of the step that throws, as step() records it. The finish step does not go through
    // step(), so it cannot be made to fail this way.
    QString throwAt;
    QString failure = QStringLiteral("<none>");
    std::optional<ReplyRequest> requestAtRoute;
    bool onDeviceAtRoute = false;

    std::weak_ptr<int> pipelineLifeToken() const override { return life; }

    // Fills in the back-end kind and a first address on port 9. makeBackendReady later changes the
    // port to 10, so the address in the request tells which of the two it was built from.
    QCoro::Task<> prepareTurn(ReplyPipeline &p) override
    {
        step(QStringLiteral("prepare"));
        p.effective.activeProviderKind = kind;
        p.effective.serverUrl = QStringLiteral("http://127.0.0.1:9/v1");
        // The token expires inside the first step, so the pipeline finds the owner gone when that
        // step returns. The case then expects no further step, not even finish.
        if (ownerGoesAway) life.reset();
        co_return;
    }
    QCoro::Task<> storeUserTurn(ReplyPipeline &p) override
    {
        step(QStringLiteral("user row"));
        p.turnId = QStringLiteral("u1");
        co_return;
    }
    QCoro::Task<> prepareContext(ReplyPipeline &p) override
    {
        step(QStringLiteral("context"));
        p.groupChat = groupChat;
        // The cancel is requested after the context step is recorded, so that step is still in the
        // list, while ready and route must not follow.
        if (cancelBeforeReply) p.session()->requestCancel();
        co_return;
    }
    QCoro::Task<bool> makeBackendReady(ReplyPipeline &p) override
    {
        step(QStringLiteral("ready"));
        // The back-end answered with another address: the request follows it.
        p.effective.serverUrl = QStringLiteral("http://127.0.0.1:10/v1");
        if (readyKind) p.effective.activeProviderKind = *readyKind;
        // False plays a set-up the user closed: the route is skipped, yet finish still runs and
        // carries no error.
        co_return ready;
    }
    QCoro::Task<> applyResend(ReplyPipeline &) override
    {
        step(QStringLiteral("resend"));
        co_return;
    }
    QCoro::Task<> runRoute(ReplyPipeline &p) override
    {
        // Taken before step() is called, because step() may throw. The case with a failing route
        // still checks the request.
        requestAtRoute = p.request();
        onDeviceAtRoute = p.isOnDevice();
        step(QStringLiteral("route"));
        co_return;
    }
    // Appends its name directly and turns the error into text. An exception_ptr cannot be read as
    // it is, so it is rethrown and caught here to get at its message.
    QCoro::Task<> finishReply(ReplyPipeline &, std::exception_ptr error) override
    {
        steps << QStringLiteral("finish");
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        co_return;
    }

    // A route's tools: the recording owner runs no route of its own.
    void appendLiveRow(ReplySession &) override {}
    void removeLiveRow(ReplySession &) override {}
    bool isReplyOpen(const ReplySession &) const override { return true; }
    void setReplyStatus(std::optional<QString>) override {}
    void notifyAll() override {}
    void notifyStreaming() override {}
    void startPartialSaves(ReplySession &) override {}
    QCoro::Task<> stopPartialSaves(std::shared_ptr<ReplySession>) override { co_return; }
    bool stopIfRepetitionLoop(ReplySession &) override { return false; }
    void forgetLanStreamTarget() override {}
    QList<ChatMessage> priorMessagesForPacking() const override { return {}; }
    // Returns the history unpacked, so no trimming takes part in these cases.
    QList<ChatMessage> packedHistory(const QList<ChatMessage> &history, const AppSettings &, int) const override
    {
        return history;
    }
    QString newRowId() const override { return QStringLiteral("row"); }
    Timestamp pipelineNow() const override { return Timestamp::fromMillisecondsSinceEpoch(0); }
    QCoro::Task<ChatMessage> storeReplyRow(ChatMessage message, QString) override { co_return message; }
    void showStoredRow(const ChatMessage &) override {}

private:
    // Records the name before throwing, so a failing step is still listed. With throwAt set to
    // "user row" the list is prepare, user row, finish and the message is "failed at user row".
    // The throw happens inside a coroutine body, so it reaches the pipeline when it awaits the
    // step.
    void step(const QString &name)
    {
        steps << name;
        if (name == throwAt) throw std::runtime_error(QString(QStringLiteral("failed at ") + name).toStdString());
    }
};

} // namespace

// Compares the full list of steps for each case, so an extra, missing or reordered step fails as
// well as a wrong one.
TEST(ReplyPipeline, RunsItsStepsInOrderAndAlwaysEnds)
{
    // One path through the pipeline: setUp changes a fresh owner, resend says whether the turn
    // carries a plan, and the last two fields are the expected steps and error text.
    struct Case {
        const char *name;
        std::function<void(RecordingOwner &)> setUp;
        bool resend;
        QStringList steps;
        QString failure;
    };
    // The full path of a turn to a server. It is also expected when the route throws and when the
    // set-up switches to an on-device model, since by then the readiness step has already run.
    const QStringList networkTurn{"prepare", "user row", "context", "ready", "route", "finish"};
    const QList<Case> cases{
        {"a turn to a server", [](RecordingOwner &) {}, false, networkTurn, "<none>"},
        {"an on-device turn needs no readiness",
         [](RecordingOwner &o) { o.kind = QStringLiteral("onDeviceGguf"); },
         false,
         {"prepare", "user row", "context", "route", "finish"},
         "<none>"},
        {"the set-up was closed",
         [](RecordingOwner &o) { o.ready = false; },
         false,
         {"prepare", "user row", "context", "ready", "finish"},
         "<none>"},
        {"a resend applies its plan once ready",
         [](RecordingOwner &) {},
         true,
         {"prepare", "user row", "context", "ready", "resend", "route", "finish"},
         "<none>"},
        {"stopped before the reply was asked for",
         [](RecordingOwner &o) { o.cancelBeforeReply = true; },
         false,
         {"prepare", "user row", "context", "finish"},
         "<none>"},
        {"a failed user row still ends the reply",
         [](RecordingOwner &o) { o.throwAt = QStringLiteral("user row"); },
         false,
         {"prepare", "user row", "finish"},
         "failed at user row"},
        {"a failed route still ends the reply", [](RecordingOwner &o) { o.throwAt = QStringLiteral("route"); }, false,
         networkTurn, "failed at route"},
        {"a group chat goes to its route without the chat's own back-end checks",
         [](RecordingOwner &o) { o.groupChat = true; },
         false,
         {"prepare", "user row", "context", "route", "finish"},
         "<none>"},
        {"the set-up switched to an on-device model",
         [](RecordingOwner &o) { o.readyKind = QStringLiteral("onDeviceGguf"); }, false, networkTurn, "<none>"},
        {"nothing runs once the owner is gone",
         [](RecordingOwner &o) { o.ownerGoesAway = true; },
         false,
         {"prepare"},
         "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner for each case, so steps and switches do not carry over. It is declared
        // before the pipeline that refers to it and so outlives it.
        RecordingOwner owner;
        c.setUp(owner);
        ReplyPipeline::Turn turn;
        turn.text = QStringLiteral("Hello");
        // The plan is empty. Its presence alone adds the resend step.
        if (c.resend) turn.resend = std::make_shared<ResendPlan>();
        auto pipeline = std::make_shared<ReplyPipeline>(
            owner, std::make_shared<ReplySession>(QStringLiteral("chat1"), QStringLiteral("temp_1")), std::move(turn));
        EXPECT_EQ(pipeline->conversationId(), QStringLiteral("chat1"));
        TestUtil::await(pipeline->run());
        EXPECT_EQ(owner.steps, c.steps);
        EXPECT_EQ(owner.failure, c.failure);
        // A group chat's participants each build their own request.
        if (owner.steps.contains(QStringLiteral("route")) && !owner.groupChat) {
            ASSERT_TRUE(owner.requestAtRoute);
            // Built once, from the settings the back-end answered with.
            const QString expected = owner.kind == QLatin1String("cloud") ? QStringLiteral("http://127.0.0.1:10/v1")
                                                                          : QStringLiteral("http://127.0.0.1:9/v1");
            EXPECT_EQ(owner.requestAtRoute->baseUrl, expected);
            // The route follows the back-end the turn is ready on.
            const QString kind = owner.readyKind.value_or(owner.kind);
            EXPECT_EQ(owner.requestAtRoute->kindName, kind);
            EXPECT_EQ(owner.onDeviceAtRoute, kind == QLatin1String("onDeviceGguf"));
        }
    }
}
