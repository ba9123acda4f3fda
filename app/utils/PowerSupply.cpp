/*
 * Looks through the folders below the given root for a supply of type "Battery" that is not a
 * peripheral's; a missing root has no folders and gives false.
 */
#include "utils/PowerSupply.h"

#include <QDir>
#include <QFile>

bool machineHasBattery(const QString &root)
{
    const QDir supplies(root);
    for (const QString &name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile type(supplies.filePath(name + QStringLiteral("/type")));
        if (!type.open(QIODevice::ReadOnly)) continue;
        // A peripheral's battery (a mouse, a headset) says so in its scope.
        QFile scope(supplies.filePath(name + QStringLiteral("/scope")));
        // A supply without a scope file is still considered. Trimming removes the newline that
        // would defeat the comparison.
        if (scope.open(QIODevice::ReadOnly) && scope.read(64).trimmed() == "Device") continue;
        if (type.read(64).trimmed() == "Battery") return true;
    }
    return false;
}
