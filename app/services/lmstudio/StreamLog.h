#pragma once

#include <QDebug>
#include <QString>

// Debug lines of the reply streams. They go through Qt's message handler,
// where the app's log hook redacts them before they are shown or kept.
inline void streamLog(const QString &line)
{
    qInfo().noquote() << line;
}
