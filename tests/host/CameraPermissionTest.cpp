// The host's camera answer on Linux: access follows the cameras Qt finds.
#include "CameraPermission.h"

#include <gtest/gtest.h>

#include <QCameraDevice>
#include <QMediaDevices>

namespace
{

// Both outcomes are checked through answerFor with a fixed argument, so neither depends on the
// machine's hardware; the live answer is then held against the same function.
TEST(CameraPermission, AccessFollowsWhetherACameraIsThere)
{
    const QVariantMap with = CameraPermission::answerFor(true);
    // toBool would also turn a non-zero number into true, so the type is checked separately.
    EXPECT_EQ(with.value(QStringLiteral("camera")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(with.value(QStringLiteral("camera")).toBool());
    EXPECT_EQ(with.value(QStringLiteral("status")).toString(), QStringLiteral("authorized"));
    const QVariantMap without = CameraPermission::answerFor(false);
    EXPECT_FALSE(without.value(QStringLiteral("camera")).toBool());
    EXPECT_EQ(without.value(QStringLiteral("status")).toString(), QStringLiteral("unavailable"));

    const bool present = !QMediaDevices::videoInputs().isEmpty();
    EXPECT_EQ(CameraPermission::currentAnswer(), CameraPermission::answerFor(present));
}

} // namespace
