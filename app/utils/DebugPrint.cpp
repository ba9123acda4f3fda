/*
 * Writes a line to Qt's info log without quoting it.
 */
#include "utils/DebugPrint.h"

#include <QDebug>

void debugPrint(const QString &text)
{
    qInfo().noquote() << text;
}
