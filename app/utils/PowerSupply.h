#pragma once

#include <QString>

// Whether this machine runs on a battery: one of the kernel's power supplies
// (a folder of `root`, by default /sys/class/power_supply) says its type is
// "Battery". Desktops without one get no battery-saving settings.
bool machineHasBattery(const QString &root = QStringLiteral("/sys/class/power_supply"));
