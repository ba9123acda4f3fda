#include "SplashBackdrop.h"
#include "WindowSizing.h"
#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

namespace
{

TEST(HostStart, OpensTheWindowAndTheAppAnswersOnTheMenuChannel)
{
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().insert(QStringLiteral("PARVEL_CHANNEL_PROBE"), QStringLiteral("1"));
    host.environment().insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    ASSERT_TRUE(host.run(120000)) << "host did not quit after the probe";
    const QString &out = host.standardOutput();
    const QString &err = host.standardError();
    EXPECT_EQ(host.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("first frame after"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("channel parvel/macos_menu answered: success"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("channel parvel/desktop_tray answered: success"))) << out.toStdString();
    // The App's QML must load cleanly inside the real host.
    EXPECT_FALSE(err.contains(QStringLiteral("qrc:")) || err.contains(QStringLiteral(".qml:"))) << err.toStdString();
    // The first start has stored that the default size was given (written
    // once the first frame showed), so later starts keep the user's own size.
    const QSettings stored(QDir(host.dataDir()).filePath(QStringLiteral("../../../config/Parvel/Parvel.conf")),
                           QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("ParvelDefaultWindowSize_v1280")).toBool());
}

struct FrameCase {
    std::optional<QRectF> visible;
    QRectF expected;
};

TEST(WindowSizing, DefaultFrameIsCappedAndCentred)
{
    const FrameCase cases[] = {
        {std::nullopt, QRectF(0, 0, 1280, 860)},
        {QRectF(0, 0, 1440, 875), QRectF(80, 43.75, 1280, 787.5)},
        {QRectF(0, 0, 2560, 1400), QRectF(640, 270, 1280, 860)},
        {QRectF(100, 25, 1000, 700), QRectF(140, 60, 920, 630)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WindowSizing::defaultFrame(c.visible), c.expected);
    }
}

TEST(WindowSizing, DefaultAppliesOnFirstLaunchOrBelowMinimum)
{
    EXPECT_TRUE(WindowSizing::needsDefaultSize(false, QRectF(0, 0, 1200, 800)));
    EXPECT_FALSE(WindowSizing::needsDefaultSize(true, QRectF(0, 0, 900, 640)));
    EXPECT_TRUE(WindowSizing::needsDefaultSize(true, QRectF(0, 0, 800, 700)));
    EXPECT_TRUE(WindowSizing::needsDefaultSize(true, QRectF(0, 0, 1000, 600)));
}

// The first frame's gradient runs along the diagonal: each corner takes the
// colour of its position on it, so the drawn quad matches the splash's
// gradient, which the App then draws over it.
TEST(SplashBackdrop, CornersTakeTheirPlaceOnTheDiagonal)
{
    const QColor a(0x818CF8), b(0x4F46E5);
    struct Case {
        QSizeF size;
        double rightT, bottomT;
    };
    const Case cases[] = {{{100, 100}, 0.5, 0.5}, {{300, 100}, 0.9, 0.1}, {{100, 300}, 0.1, 0.9}, {{0, 0}, 0, 0}};
    const auto at = [&](double t) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    for (const Case &c : cases) {
        const auto corners = SplashBackdrop::cornerColours(a, b, c.size);
        EXPECT_EQ(corners[0], a);
        EXPECT_EQ(corners[3], b);
        EXPECT_EQ(corners[1].rgb(), at(c.rightT).rgb()) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(corners[2].rgb(), at(c.bottomT).rgb()) << c.size.width() << "x" << c.size.height();
    }
    // The first frame's clear is the colour the square window's centre gets.
    EXPECT_EQ(SplashBackdrop::middleColour(a, b).rgb(), at(0.5).rgb());
}

} // namespace
