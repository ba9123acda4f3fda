#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace
{

// The frames the host drew from `fromMs` on (its own clock, from its start).
QList<qint64> framesFrom(const QString &out, qint64 fromMs)
{
    static const QRegularExpression frame(QStringLiteral(R"(frame at (\d+) ms)"));
    QList<qint64> at;
    for (auto it = frame.globalMatch(out); it.hasNext();) {
        const qint64 ms = it.next().captured(1).toLongLong();
        if (ms >= fromMs) at << ms;
    }
    return at;
}

// A screen where nothing moves draws nothing: once the start is over and the
// screen has settled, the real app, left alone, produces no more frames.
TEST(IdleScreens, HomeAndWelcomeWizardStopDrawingOnceSettled)
{
    const struct {
        const char *name;
        bool onboarded;
        const char *shownLine;
    } screens[] = {
        {"home", true, "splash finished, adaptive root shown"},
        {"welcome wizard", false, "first run, welcome wizard shown"},
    };
    for (const auto &screen : screens) {
        HostProcess host(TestPaths::hostExecutable());
        ASSERT_TRUE(host.isValid());
        ASSERT_TRUE(host.addSettings({{QStringLiteral("hasCompletedOnboarding"), screen.onboarded}}));
        host.environment().insert(QStringLiteral("PARVEL_REPORT_FRAMES"), QStringLiteral("1"));
        host.environment().insert(QStringLiteral("PARVEL_QUIT_AFTER_MS"), QStringLiteral("30000"));
        ASSERT_TRUE(host.run(120000)) << host.standardError().toStdString();
        ASSERT_TRUE(host.standardError().contains(QLatin1String(screen.shownLine)))
            << screen.name << "\n"
            << host.standardError().toStdString();
        // The splash ends after about 3 s, and a screen's entrance motion a few
        // seconds later; on a fully loaded machine with the sanitizers both
        // have been seen to end near 20 s, so the last 6 s before the quit must
        // be still.
        const QList<qint64> late = framesFrom(host.standardOutput(), 24000);
        EXPECT_TRUE(late.isEmpty()) << screen.name << " drew " << late.size() << " frames while idle, the first at "
                                    << (late.isEmpty() ? 0 : late.first()) << " ms";
        EXPECT_FALSE(framesFrom(host.standardOutput(), 0).isEmpty()) << screen.name << " never drew";
    }
}

} // namespace
