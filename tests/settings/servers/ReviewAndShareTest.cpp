// The store review prompt's policy and bookkeeping, and the share helpers'
// Linux forms (clipboard, saved copy).
#include "services/review/ReviewService.h"
#include "services/share/ShareHelpers.h"
#include "services/storage/Preferences.h"
#include "support/TestUtil.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Reason = ReviewSkipReason;

// Each case starts from inputs that would prompt (a clean reply, three chats, no earlier prompt)
// and changes just what its name says, so the expected reason comes from that change. An expected
// nullopt means the prompt may be shown. now is taken once and handed in, which keeps the limits
// exact: an error 599 s old still blocks and one 600 s old does not.
TEST(ReviewPromptPolicy, FirstMatchingRuleWins)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto base = [&] {
        ReviewPromptPolicy::Inputs in;
        in.version = QStringLiteral("2.0");
        in.now = now;
        in.replyClean = true;
        in.successfulChats = 3;
        return in;
    };
    struct Case {
        const char *name;
        std::function<void(ReviewPromptPolicy::Inputs &)> change;
        std::optional<Reason> expected;
    };
    // Describes an earlier prompt made at chat 3, so the chats since then are chats minus 3: 22
    // gives 19, which is not due yet, and 23 gives 20, which is.
    const auto prompted = [&](ReviewPromptPolicy::Inputs &in, int chats, int daysAgo, const char *version) {
        in.promptCount = 1;
        in.chatCountAtLastPrompt = 3;
        in.successfulChats = chats;
        in.lastPromptAt = now.addDays(-daysAgo);
        in.lastPromptVersion = QString::fromLatin1(version);
    };
    // The last four cases break at most one rule. Same version has 97 chats and 90 days behind it,
    // so only the version stops it; 23 chats with another version leave the days to decide, 29
    // against 30.
    const std::vector<Case> cases = {
        {"third chat prompts", [](auto &) {}, std::nullopt},
        {"two chats", [](auto &in) { in.successfulChats = 2; }, Reason::notEnoughChats},
        {"unclean beats all",
         [&](auto &in) {
             // All three blockers are set, and the one checked first must be reported.
             in.replyClean = false;
             in.voiceActive = true;
             in.lastErrorAt = now;
         },
         Reason::replyNotClean},
        {"voice beats error",
         [&](auto &in) {
             in.voiceActive = true;
             in.lastErrorAt = now;
         },
         Reason::voiceActive},
        {"error 599 s ago", [&](auto &in) { in.lastErrorAt = now.addSecs(-599); }, Reason::recentError},
        {"error 600 s ago", [&](auto &in) { in.lastErrorAt = now.addSecs(-600); }, std::nullopt},
        {"same version", [&](auto &in) { prompted(in, 100, 90, "2.0"); }, Reason::alreadyPromptedThisVersion},
        {"19 since", [&](auto &in) { prompted(in, 22, 90, "1.0"); }, Reason::notDueYet},
        {"29 days", [&](auto &in) { prompted(in, 23, 29, "1.0"); }, Reason::tooSoonSinceLastPrompt},
        {"30 days", [&](auto &in) { prompted(in, 23, 30, "1.0"); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReviewPromptPolicy::Inputs in = base();
        c.change(in);
        EXPECT_EQ(ReviewPromptPolicy::evaluate(in), c.expected);
    }
}

TEST(ReviewService, RecordsAPromptOnlyWhenThePlatformCouldShowIt)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    // Cleared through a static call: the chat error is not tied to one ReviewService, so a recent
    // one from another test could block the prompt here.
    ReviewService::clearChatErrorForTesting();
    int requested = 0;
    bool available = false;
    // The three functions tell whether a prompt is available, count the requests, and accept a
    // URL; the first reads the flag, so the test can switch it later.
    ReviewService review(prefs, {[&] { return available; }, [&] { ++requested; }, [](QUrl) { return true; }});
    review.recordSuccessfulChat();
    review.recordSuccessfulChat();
    EXPECT_FALSE(review.maybeRequestReview(true, false));
    EXPECT_EQ(review.lastSkipReason(), Reason::notEnoughChats);
    review.recordSuccessfulChat();
    EXPECT_EQ(review.getSuccessfulChatCount(), 3);

    // No in-app review here: nothing is requested and nothing recorded.
    EXPECT_FALSE(review.maybeRequestReview(true, false));
    EXPECT_EQ(requested, 0);
    EXPECT_FALSE(prefs.contains(ReviewService::kPromptCount));

    // The same three chats prompt now, so the attempt above used nothing up.
    available = true;
    EXPECT_TRUE(review.maybeRequestReview(true, false));
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(prefs.getInt(ReviewService::kPromptCount), 1);
    EXPECT_EQ(prefs.getInt(ReviewService::kPromptChatCount), 3);
    EXPECT_TRUE(prefs.getString(ReviewService::kLastPromptVersion).has_value());
    EXPECT_FALSE(review.maybeRequestReview(true, false));
    EXPECT_EQ(review.lastSkipReason(), Reason::alreadyPromptedThisVersion);

    // An unreadable prompt date counts as none.
    prefs.setString(ReviewService::kLastPromptDate, QStringLiteral("yesterday-ish"));
    // The other rules are cleared so that the date alone decides: the recorded version is
    // replaced, and 40 chats against 3 at the last prompt make 37 since.
    prefs.setString(ReviewService::kLastPromptVersion, QStringLiteral("0.0.1"));
    prefs.setInt(ReviewService::kSuccessfulChatCount, 40);
    EXPECT_TRUE(review.maybeRequestReview(true, false));
}

TEST(ShareHelpers, AnchorFallsBackForAControlWithoutABox)
{
    EXPECT_EQ(ShareHelpers::shareOriginFor(nullptr), QRectF(0, 0, 1, 1));
    // One side of zero is enough: 100 wide and 0 high gets the same 1 by 1 rectangle as a null
    // control.
    QQuickItem flat;
    flat.setSize(QSizeF(100, 0));
    EXPECT_EQ(ShareHelpers::shareOriginFor(&flat), QRectF(0, 0, 1, 1));
}

TEST(ShareHelpers, TextGoesToTheClipboardAndAFileIsSavedWhole)
{
    ShareHelpers &share = ShareHelpers::instance();
    ASSERT_TRUE(share.shareTextFromContext(nullptr, QStringLiteral("shared words"), QStringLiteral("Code")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shared words"));

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.srt"));
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("1\n00:00:00,000 --> 00:00:01,000\nhi\n");
    // Closed first, so the buffered bytes are in the file before the share reads it.
    in.close();
    const QString saved = dir.filePath(QStringLiteral("out.srt"));
    ASSERT_TRUE(share.shareFileFromContext(nullptr, source, QUrl::fromLocalFile(saved)))
        << share.lastError().toStdString();
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("1\n00:00:00,000 --> 00:00:01,000\nhi\n"));
    // A missing source leaves no file behind.
    const QString none = dir.filePath(QStringLiteral("none.txt"));
    EXPECT_FALSE(
        share.shareFileFromContext(nullptr, dir.filePath(QStringLiteral("missing")), QUrl::fromLocalFile(none)));
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_FALSE(share.lastError().isEmpty());
}

} // namespace
