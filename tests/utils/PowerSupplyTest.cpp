/*
 * Builds temporary folders laid out like Linux's power supply directory, one subfolder per supply
 * holding a type file and sometimes a scope file, and passes each root to machineHasBattery.
 */
#include "utils/PowerSupply.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// A failed ASSERT_TRUE leaves just this helper: the failure is recorded, but the calling test runs
// on.
void writeSupply(const QTemporaryDir &root, const QString &name, const QByteArray &type, const QByteArray &scope = {})
{
    QDir(root.path()).mkpath(name);
    QFile file(root.filePath(name + QStringLiteral("/type")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(type + '\n');
    if (scope.isEmpty()) return;
    QFile scopeFile(root.filePath(name + QStringLiteral("/scope")));
    ASSERT_TRUE(scopeFile.open(QIODevice::WriteOnly));
    scopeFile.write(scope + '\n');
}

} // namespace

// A laptop's battery counts; mains power, a mouse's battery or no folder at all do not.
TEST(PowerSupply, OnlyASystemBatteryCounts)
{
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    writeSupply(desktop, QStringLiteral("AC"), "Mains");
    // The type alone would read as a battery; the Device scope is what rules it out.
    writeSupply(desktop, QStringLiteral("hidpp_battery_0"), "Battery", "Device");
    EXPECT_FALSE(machineHasBattery(desktop.path()));

    QTemporaryDir laptop;
    ASSERT_TRUE(laptop.isValid());
    writeSupply(laptop, QStringLiteral("AC"), "Mains");
    // No scope file is written, so a battery without one has to count.
    writeSupply(laptop, QStringLiteral("BAT0"), "Battery");
    EXPECT_TRUE(machineHasBattery(laptop.path()));

    EXPECT_FALSE(machineHasBattery(desktop.filePath(QStringLiteral("missing"))));
}
