#include "ShellView.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

const QString kFrameKey = QStringLiteral("ParvelMainWindowFrame");

QRect storedFrame()
{
    return QSettings().value(kFrameKey).toRect();
}

// The user's settings in a folder of the test's own.
struct OwnSettings {
    QTemporaryDir dir;
    OwnSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings().remove(kFrameKey);
    }
    // Back to the user's folder (Qt's default) for the tests after this one.
    ~OwnSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
};

// A resize by hand: many sizes in a row are written once, after the last.
TEST(ShellViewFrame, ASizeIsWrittenOnceTheWindowRests)
{
    OwnSettings settings;
    ShellView view;
    view.prepareFrame();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int w = 1000; w <= 1100; w += 20) {
        view.resize(w, 760);
        QTest::qWait(30);
    }
    EXPECT_NE(storedFrame().size(), QSize(1100, 760)) << "written while the size still changed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedFrame().size() == QSize(1100, 760); }, 3000));
}

// Closing does not wait for the rest: the last size is kept at once.
TEST(ShellViewFrame, ClosingKeepsTheLastSizeAtOnce)
{
    OwnSettings settings;
    ShellView view;
    view.prepareFrame();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(1040, 780);
    view.close();
    EXPECT_EQ(storedFrame().size(), QSize(1040, 780));
}

} // namespace
