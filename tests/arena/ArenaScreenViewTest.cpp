// The race screen drawn offscreen while a scripted race runs to its end.
#include "ArenaTestSupport.h"
#include "pro/arena/ArenaRaceModel.h"
#include "support/QmlTestHarness.h"
#include "support/TestUtil.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace
{

QCoro::AsyncGenerator<ArenaStreamEvent> viewStream(ArenaContestant contestant)
{
    for (int i = 0; i < 5; ++i) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ArenaStreamEvent delta = ArenaStreamEvent::delta(QStringLiteral("**%1** part %2 ").arg(contestant.id).arg(i));
        co_yield delta;
    }
    ArenaStreamEvent done = ArenaStreamEvent::done(ArenaMetrics{
        .tokensPerSecond = contestant.id == QLatin1String("c") ? 40.0 : 10.0, .ttftMs = 90, .outputTokens = 9});
    co_yield done;
}

QCoro::Task<DeviceCapability> viewDevice()
{
    co_return DeviceCapability{};
}

} // namespace

TEST(ArenaScreenView, ARaceOfTwoAndOfFourDrawsWithoutWarnings)
{
    for (const int count : {2, 4}) {
        ArenaRaceParams params;
        params.mode = ArenaMode::compare;
        params.prompts = {QStringLiteral("Hello")};
        for (int i = 0; i < count; ++i) {
            ArenaContestant c;
            c.id = QString(QChar(u'a' + i));
            c.displayName = QStringLiteral("Model ") + c.id;
            c.modelId = c.id;
            c.providerKind = QStringLiteral("cloud");
            c.cloudProviderId = c.id;
            c.color = 0xFF6C5CE7u;
            params.contestants.append(c);
        }
        ArenaRaceHooks hooks;
        hooks.stream = [](const ArenaContestant &c, const AppSettings &, std::function<bool()>, const QString &) {
            return viewStream(c);
        };
        hooks.device = viewDevice;
        auto *race = new ArenaRaceModel(params, hooks);
        QmlTestHarness harness;
        QObject *screen = harness.create(QStringLiteral("ArenaScreen"));
        ASSERT_NE(screen, nullptr);
        race->setParent(screen);
        screen->setProperty("race", QVariant::fromValue(race));
        TestUtil::await(race->run());
        harness.settle(100);
        auto *banner = screen->findChild<QQuickItem *>(QStringLiteral("arenaBanner"));
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(race->bannerText(),
                  count == 4 ? QStringLiteral("Model c · Cloud") : QStringLiteral("Model a · Cloud"));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
    }
}
