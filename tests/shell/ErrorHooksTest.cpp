// The error hooks: the classifier rows that decide what is only logged, and a
// failure that escapes a task nobody awaits, which must reach the
// uncaught-error hook (log line, error report, support prompt) instead of
// vanishing with the task.
#include "desktop/AppBootstrap.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/logging/ErrorReportService.h"
#include "services/logging/StartupErrorTag.h"
#include "services/support/SupportTicketFlow.h"
#include "utils/DetachedTask.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace
{

TEST(ErrorHookTags, EachFamilyIsLoggedWithItsTagAndTheFirstRowWins)
{
    using Hook = StartupErrorHook;
    struct Case {
        const char *error;
        Hook hook;
        std::optional<QString> tag;
    };
    const QString font = QStringLiteral("⚠️ [font] ");
    const QString audio = QStringLiteral("⚠️ [audio] ");
    const QString storage = QStringLiteral("⚠️ [storage] ");
    const QList<Case> cases{
        {"Failed to load font with url https://fonts.gstatic.com/x.ttf: Connection refused", Hook::uncaught, font},
        {"The operation couldn't be completed. (OSStatus error 561017449.)", Hook::uncaught, audio},
        {"AVAudioSession: cannotInterruptOthers", Hook::toolkit, audio},
        {"[firebase_storage/object-not-found] No object exists at the desired reference.", Hook::uncaught, storage},
        {"[firebase_storage/retry-limit-exceeded] Max retry time exceeded.", Hook::errorView, storage},
        // The framework hook has no storage row: a storage failure while building a screen is reported.
        {"[firebase_storage/object-not-found] No object exists at the desired reference.", Hook::toolkit, std::nullopt},
        {"firebase storage: permission denied", Hook::uncaught, std::nullopt},
        {"Something else broke", Hook::uncaught, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(startupErrorTag(QString::fromUtf8(c.error), c.hook), c.tag);
    }
}

// A task started and left running throws after its first wait: the failure
// goes to the uncaught-error hook, with the support prompt.
TEST(ErrorHookTasks, AFailureOfAStartedTaskReachesTheUncaughtErrorHook)
{
    AppBootstrap::installErrorHandlers();
    ErrorReportService::instance().resetForTests();
    SupportTicketFlow::instance().resetForTests();
    DebugLogBuffer::instance().clear();
    QSignalSpy prompts(&SupportTicketFlow::instance(), &SupportTicketFlow::uncaughtPromptRequested);

    DetachedTask::start(
        []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("the disk went away");
        }(),
        "a test's work");
    ASSERT_TRUE(QTest::qWaitFor([] { return ErrorReportService::instance().lastError().has_value(); }, 5000))
        << "the failure vanished with its task";
    EXPECT_EQ(ErrorReportService::instance().lastError(), QStringLiteral("the disk went away"));
    EXPECT_TRUE(
        ErrorReportService::instance().lastStack().value_or(QString()).contains(QStringLiteral("a test's work")));
    EXPECT_TRUE(
        DebugLogBuffer::instance().lines().join('\n').contains(QStringLiteral("❌ [platform] the disk went away")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.count() == 1; }, 5000)) << "no support prompt";

    // A failure the app already explains is only logged, with its tag.
    ErrorReportService::instance().resetForTests();
    // It fails before its first wait, while it is being started.
    DetachedTask::start(
        [](bool fail) -> QCoro::Task<bool> {
            if (fail) throw std::runtime_error("Connection refused");
            co_return true;
        }(true),
        "a test's request");
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return DebugLogBuffer::instance().lines().join('\n').contains(
                QStringLiteral("⚠️ [net] Connection refused"));
        },
        5000));
    EXPECT_FALSE(ErrorReportService::instance().lastError().has_value());
    SupportTicketFlow::instance().resetForTests();
}

} // namespace
