#pragma once

#include <QList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

struct ChatFolder;

// Data for the home-screen extension of the phone edition. On the desktop nothing
// receives it, so the calls only build the entries.
class WidgetDataService
{
public:
    // The four fullest non-empty folders as {"id", "name", "count", "color"} maps.
    static QList<QVariantMap> topFolderEntries(const QList<ChatFolder> &folders);
    static QCoro::Task<void> updateTopFolders(QList<ChatFolder> folders);
};
