// The home-sync question after pairing: when storing the answer fails, the
// question is over all the same, so it can come again, and the user is told.
#include "screens/homesync/HomeSyncOptInModel.h"
#include "screens/homesync/HomeSyncScreenActions.h"
#include "services/homesync/HomeSyncService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace
{

// Runs the opt-in question through one answer that fails to store and one that succeeds, with the
// shared action table supplying both the paired settings and the setter. offerNow opens the
// question, answerNow meets the throwing setter, and the checks then look at what is left: no
// escaped exception, no open question, one toast and a model that is no longer busy. A second
// offer must then be accepted.
TEST(HomeSyncOptIn, AnAnswerThatCannotBeStoredEndsTheQuestionAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppPaths::setRootForTesting(dir.path());
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    HomeSyncService sync(prefs);
    AppSettings paired;
    paired.remoteServerUrl = QStringLiteral("http://127.0.0.1:%1/relay").arg(TestUtil::closedPort());
    paired.remoteAuthToken = QStringLiteral("token");
    paired.remoteBackends = {QStringLiteral("parvelDesktop")};
    HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    // current() gives a reference to shared state, so this copy is what the end of the test puts
    // back.
    const HomeSyncScreenActions before = actions;
    actions.settings = [&paired]() -> std::optional<AppSettings> { return paired; };
    actions.setHomeSyncEnabled = [](bool) -> QCoro::Task<void> {
        throw std::runtime_error("the settings cannot be written");
        // Unreachable, but it makes the lambda a coroutine: the throw then surfaces when the task
        // is awaited, not when it is called.
        co_return;
    };

    {
        HomeSyncOptInModel model;
        model.setService(&sync);
        ASSERT_TRUE(TestUtil::await(model.offerNow()));
        ASSERT_TRUE(HomeSyncOptInModel::isShowing());
        QSignalSpy toasts(&model, &HomeSyncOptInModel::toast);
        const QString failure = TestUtil::await(TestUtil::catchFailure(model.answerNow(true)));
        EXPECT_EQ(failure, QStringLiteral("<no failure>")) << "the failure escaped the answer";
        EXPECT_FALSE(HomeSyncOptInModel::isShowing()) << "the question stays open until a restart";
        ASSERT_EQ(toasts.count(), 1);
        EXPECT_EQ(toasts.first().at(0).toString(), QStringLiteral("the settings cannot be written"));
        EXPECT_FALSE(model.busy());
        // Not stored: the next offer asks again.
        EXPECT_TRUE(TestUtil::await(model.offerNow()));
        // Answering with a working setter closes the question before the shared actions are
        // restored.
        actions.setHomeSyncEnabled = [](bool) -> QCoro::Task<void> { co_return; };
        TestUtil::await(model.answerNow(false));
    }
    actions = before;
    AppPaths::setRootForTesting(QString());
}

} // namespace
