// The program as the README's ./run starts it: the built launcher, which loads
// lib/libparvel-host.so and finds the QML modules beside bin/ as an installed
// build does, on a real X server, with a home that has never seen the app.
// The test reads what the window shows (the program's own report of its
// texts and named items) and clicks and types through xdotool as a person.
#include "support/HostProcess.h"
#include "support/ShownHostScreen.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace
{

bool readmeStartHasXServer()
{
    return qEnvironmentVariableIsSet("PARVEL_TEST_OWN_X_SERVER");
}

TEST(ReadmeStart, AFreshHomeShowsTheWizardThenAFileDialogOpensAndClosesAndCtrlQQuits)
{
    if (!readmeStartHasXServer()) GTEST_SKIP() << "runs on an X server of its own (ctest ReadmeStartOnXServer)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) FAIL() << "xdotool is not installed";
    HostProcess host(TestPaths::hostExecutable(), /*freshHome=*/true);
    ASSERT_TRUE(host.isValid());
    // The user's own session: the window system the environment names.
    host.environment().remove(QStringLiteral("QT_QPA_PLATFORM"));
    host.environment().insert(QStringLiteral("PARVEL_REPORT_SHOWN"), QStringLiteral("1"));
    ASSERT_TRUE(host.start());
    ShownScreen screen(host);

    // The welcome wizard's first page.
    EXPECT_TRUE(screen.waitFor(QStringLiteral("shown text: Your setup"))) << host.errorSoFar().toStdString();
    ASSERT_TRUE(screen.waitFor(QStringLiteral("shown text: Download a model"))) << host.errorSoFar().toStdString();
    XdoPointer pointer(host.processId());
    ASSERT_TRUE(pointer.findWindow());

    // Skip both pages: the desktop shell with its rail.
    std::optional<QRect> settings;
    for (int i = 0; i < 4 && !settings; ++i) {
        const std::optional<QRect> skip = screen.waitFor(QStringLiteral("shown item: wizardSkip"), 10000);
        if (skip) ASSERT_TRUE(pointer.click(*skip));
        settings = screen.waitFor(QStringLiteral("shown item: railSettings"), 5000);
    }
    ASSERT_TRUE(settings) << host.outputSoFar().right(4000).toStdString();

    // Settings, Appearance, the wallpaper's picker: the file dialog.
    ASSERT_TRUE(pointer.click(*settings));
    const std::optional<QRect> appearance = screen.waitFor(QStringLiteral("shown item: settingsRow_appearance"));
    ASSERT_TRUE(appearance);
    ASSERT_TRUE(pointer.click(*appearance));
    const std::optional<QRect> pick = screen.waitFor(QStringLiteral("shown item: wallpaperPick"));
    ASSERT_TRUE(pick);
    ASSERT_TRUE(pointer.click(*pick));
    ASSERT_TRUE(screen.waitFor(QStringLiteral("shown item: fileDialogList")))
        << host.errorSoFar().right(4000).toStdString();

    // Escape closes it and the app goes on.
    ASSERT_TRUE(pointer.key(QStringLiteral("Escape")));
    EXPECT_TRUE(screen.waitUntilGone(QStringLiteral("shown item: fileDialogList")));
    EXPECT_TRUE(screen.find(QStringLiteral("shown item: wallpaperPick")));

    // Ctrl+Q quits the ordinary way.
    ASSERT_TRUE(pointer.key(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(host.waitUntilFinished(60000));
    const QString err = host.standardError();
    EXPECT_FALSE(host.crashed()) << err.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("👋 Quit: settings saved"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral(".qml:"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("not found"))) << err.toStdString();
}

} // namespace
