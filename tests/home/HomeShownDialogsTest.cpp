// The home screen's dialogs are made when first asked for, not with the
// screen: each dialog a screen names by type loads with every start.
#include "HomeScreenViewFixture.h"
#include "screens/home/HomeScreenModel.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>

namespace
{

// Adds nothing to the window fixture; it gives these tests their own suite name.
class HomeShownDialogs : public HomeScreenView
{
};

TEST_F(HomeShownDialogs, AreMadeWhenFirstAskedForAndShowWhatTheModelGives)
{
    store({.id = QStringLiteral("a"), .title = QStringLiteral("Alpha trip"), .minutesAgo = 1});
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    // Waiting for the row first means that the list is up, so the dialogs are absent because
    // nothing asked for them, not because the screen is still loading.
    ASSERT_NE(rowOf(root, QStringLiteral("a")), nullptr);
    for (const char *name : {"homeConnectingDialog", "homeConnectionFailedDialog", "homeLinkConfirmDialog"})
        EXPECT_EQ(root->findChild<QObject *>(QLatin1String(name)), nullptr) << name;
    // The delete dialog is looked for by its title among all descendants, since no object name is
    // at hand for it here.
    for (QObject *o : root->findChildren<QObject *>())
        EXPECT_NE(o->property("title").toString(), QStringLiteral("Delete Conversation"));

    // What the model asks for is made then, and shows the model's text.
    auto *model = root->property("viewModel").value<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    // Emitting the model's signal from outside skips the model's own readiness check, so just the
    // screen's answer to it is tested.
    Q_EMIT model->readinessDialogRequested(QStringLiteral("connectionFailed"), QStringLiteral("Connection refused"));
    // Existence is not enough: openedDialog gives null until the dialog reports itself opened, so
    // the wait covers both creation and opening.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openedDialog(root, QStringLiteral("homeConnectionFailedDialog")); }, 5000));
    auto *text = root->findChild<QQuickItem *>(QStringLiteral("homeConnectionFailedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Connection refused"));
    Q_EMIT model->deepLinkConfirmRequested(QStringLiteral("persona"), QStringLiteral("Ada"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openedDialog(root, QStringLiteral("homeLinkConfirmDialog")); }, 5000));
    // A broken binding in a newly made dialog may show up as nothing but a QML warning, hence this
    // last check.
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

// The folders tab and the error banner are made the first time they show,
// then kept; before that the screen holds only their loaders.
TEST_F(HomeShownDialogs, TheFoldersTabAndTheErrorBannerAreMadeWhenTheyFirstShow)
{
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    auto *model = root->property("viewModel").value<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(QuickItems::madeFrom(root, QStringLiteral("HomeFolderView")).isEmpty());
    EXPECT_TRUE(QuickItems::madeFrom(root, QStringLiteral("CompactErrorBanner")).isEmpty());

    model->toggleFoldersView();
    ASSERT_TRUE(model->showFoldersView());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::madeFrom(root, QStringLiteral("HomeFolderView")).size() == 1; }, 5000));
    // This local hides the fixture's folder provider of the same name. The pointer stays usable
    // after the second toggle because the view is then hidden, not destroyed.
    auto *folders = qobject_cast<QQuickItem *>(QuickItems::madeFrom(root, QStringLiteral("HomeFolderView")).first());
    EXPECT_TRUE(folders->isVisible());
    EXPECT_GT(folders->height(), 0);
    model->toggleFoldersView();
    EXPECT_FALSE(folders->isVisible());
    EXPECT_EQ(QuickItems::madeFrom(root, QStringLiteral("HomeFolderView")).size(), 1) << "kept, not made again";

    // The failure goes in at the engine's end, so the check on errorText shows that it reached the
    // model before the banner is waited for.
    chat.images().reportImageGenerationFailure(QStringLiteral("the image server fell over"));
    ASSERT_FALSE(model->errorText().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::madeFrom(root, QStringLiteral("CompactErrorBanner")).size() == 1; }, 5000));
    auto *banner = qobject_cast<QQuickItem *>(QuickItems::madeFrom(root, QStringLiteral("CompactErrorBanner")).first());
    EXPECT_EQ(banner->property("message").toString(), model->errorText());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(banner->height(), 0);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
