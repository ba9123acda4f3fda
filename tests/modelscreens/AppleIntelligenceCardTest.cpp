// The system model's first-run card and its rate-limited warm-up request.
#include "ModelScreensFixture.h"

#include "screens/models/AppleIntelligenceCardModel.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Adds one cleanup step to the shared fixture, which supplies the host channel and the settings.
class AppleCard : public ModelScreensFixture
{
protected:
    void TearDown() override
    {
        // The clock is set through a static function and outlives a single test. The prewarm test
        // installs one that refers to its local variable, so it has to be removed before another
        // test can call it.
        AppleIntelligenceEndpoint::setPrewarmClockForTesting({});
        ModelScreensFixture::TearDown();
    }
};

} // namespace

TEST_F(AppleCard, ShowsByStatusAndOffersUseOnlyWhenAvailable)
{
    // reason and available are what the host reports; the remaining fields are what the card must
    // show for them.
    struct Case {
        const char *name;
        QString reason;
        bool available;
        bool shown;
        QString subtitle;
        bool useButton;
    };
    const QList<Case> cases = {
        {"available", QString(), true, true, u"No download · private · works offline"_s, true},
        {"not enabled", u"appleIntelligenceNotEnabled"_s, false, true,
         u"Turn on Apple Intelligence in Settings to use it"_s, false},
        {"getting ready", u"modelNotReady"_s, false, true,
         u"Apple Intelligence is still getting ready on this device"_s, false},
        {"not eligible", u"deviceNotEligible"_s, false, false, QString(), false},
    };
    for (const Case &c : cases) {
        // The host's answer is set up before the card asks for it, and a new card is made for each
        // case so that no earlier status carries over.
        hostReportsApple(c.reason, c.available);
        auto &settings = settingsOwner();
        AppleIntelligenceCardModel card;
        card.setSettingsProvider(&settings);
        EXPECT_FALSE(card.isShown()) << c.name; // nothing until the host answered
        TestUtil::await(card.fetchStatus());
        EXPECT_EQ(card.isShown(), c.shown) << c.name;
        EXPECT_EQ(card.subtitle(), c.subtitle) << c.name;
        EXPECT_EQ(card.showUseButton(), c.useButton) << c.name;
    }
    // No host at all: hidden.
    apple.setMethodCallHandler({});
    // With no handler on the channel the request must still finish, and the card stays hidden.
    AppleIntelligenceCardModel card;
    TestUtil::await(card.fetchStatus());
    EXPECT_FALSE(card.isShown());
}

TEST_F(AppleCard, UsingItSwitchesTheProviderAndShowsItInUse)
{
    hostReportsApple(QString(), true);
    auto &settings = settingsOwner();
    AppleIntelligenceCardModel card;
    card.setSettingsProvider(&settings);
    TestUtil::await(card.fetchStatus());
    // Attached after the status request, so only notices sent by the switch itself are counted.
    QSignalSpy notices(&card, &AppleIntelligenceCardModel::notice);
    TestUtil::await(card._use());
    EXPECT_EQ(settings.settings().activeProviderKind, u"appleIntelligence"_s);
    EXPECT_TRUE(card.isInUse());
    EXPECT_FALSE(card.showUseButton());
    EXPECT_FALSE(card.isTappable());
    EXPECT_FALSE(card.isBusy());
    // Fatal, because the next line reads the first notice and needs one to exist.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), u"Now chatting with Apple Intelligence"_s);
}

TEST_F(AppleCard, PrewarmReachesTheHostAtMostOncePerThirtySeconds)
{
    QList<QVariantMap> prewarms;
    apple.setMethodCallHandler([&](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == u"prewarm") prewarms.append(call.arguments.toMap());
        reply(MethodResult::error(u"busy"_s)); // a failed prewarm still holds off the next one
    });
    // A fake clock in milliseconds. The second call comes 29,000 after the first and is held back;
    // the third comes at exactly 30,000 and goes through, so the limit itself is already allowed.
    qint64 now = 1'000'000;
    // The clock refers to the variable, so the later additions move the time without real waiting.
    AppleIntelligenceEndpoint::setPrewarmClockForTesting([&] { return now; });
    AppleIntelligenceEndpoint::prewarm(u"chat-1"_s);
    now += 29'000;
    AppleIntelligenceEndpoint::prewarm(u"chat-1"_s);
    now += 1'000;
    AppleIntelligenceEndpoint::prewarm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prewarms.size() == 2; }, 3000));
    // Gives an unwanted third request time to arrive; without the pause the count could be checked
    // too early.
    QTest::qWait(20);
    ASSERT_EQ(prewarms.size(), 2);
    EXPECT_EQ(prewarms.at(0), QVariantMap({{u"sessionKey"_s, u"chat-1"_s}}));
    // The second recorded request comes from the third call, which names no session, so it carries
    // no arguments.
    EXPECT_TRUE(prewarms.at(1).isEmpty());
}
