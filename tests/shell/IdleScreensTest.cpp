#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace
{

// The frames the host reported so far (its own clock, ms from its start).
QList<qint64> framesSoFar(HostProcess &host)
{
    static const QRegularExpression frame(QStringLiteral(R"(frame at (\d+) ms)"));
    QList<qint64> at;
    for (auto it = frame.globalMatch(host.outputSoFar()); it.hasNext();)
        at << it.next().captured(1).toLongLong();
    return at;
}

std::string listed(const QList<qint64> &frames)
{
    std::string out;
    for (qint64 ms : frames.mid(qMax(0, int(frames.size()) - 20)))
        out += std::to_string(ms) + " ";
    return out;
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
        SCOPED_TRACE(screen.name);
        HostProcess host(TestPaths::hostExecutable());
        ASSERT_TRUE(host.isValid());
        ASSERT_TRUE(host.addSettings({{QStringLiteral("hasCompletedOnboarding"), screen.onboarded}}));
        host.environment().insert(QStringLiteral("PARVEL_REPORT_FRAMES"), QStringLiteral("1"));
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return host.errorSoFar().contains(QLatin1String(screen.shownLine)); }, 300000))
            << host.errorSoFar().toStdString();
        // The splash's exit and the screen's entrance motion run after that
        // line, a few seconds together (near 20 s on a fully loaded machine
        // with the sanitizers): the screen has settled once it has drawn
        // nothing for a few seconds, and for twice the longest pause it made
        // while still moving (a loaded machine stalls it now and then). One
        // that never stops drawing never gets there.
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        qint64 longestPause = 0;
        qsizetype seen = framesSoFar(host).size();
        const bool settled = QTest::qWaitFor(
            [&] {
                if (const qsizetype now = framesSoFar(host).size(); now != seen) {
                    seen = now;
                    longestPause = qMax(longestPause, sinceFrame.restart());
                }
                return sinceFrame.elapsed() >= qMax<qint64>(4000, 2 * longestPause);
            },
            300000);
        EXPECT_TRUE(settled) << "it kept drawing; its last frames at " << listed(framesSoFar(host)) << "ms";
        EXPECT_GT(seen, 0) << "it never drew";
        // A span in which nothing may happen: no frame while it is left alone.
        QTest::qWait(6000); // nothing-happens wait
        const QList<qint64> frames = framesSoFar(host);
        EXPECT_EQ(frames.size(), seen) << "it drew " << frames.size() - seen
                                       << " frames while idle; its last frames at " << listed(frames) << "ms";
        ASSERT_TRUE(host.terminate(60000));
        EXPECT_FALSE(host.crashed()) << host.standardError().toStdString();
    }
}

} // namespace
