/*
 * Scales a byte count by 1024 and rounds it to a whole number, except that sizes from 1 MB to
 * under 10 MB keep one decimal.
 */
#include "utils/ByteSizeText.h"

#include <cmath>

QString formatBytes(qint64 bytes)
{
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1048576) {
        return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    }
    const double mb = double(bytes) / 1048576.0;
    if (mb >= 10) {
        return QString::number(qRound64(mb)) + QStringLiteral(" MB");
    }
    return QString::number(std::round(mb * 10.0) / 10.0, 'f', 1) + QStringLiteral(" MB");
}
