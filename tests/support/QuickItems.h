#pragma once

#include <QLatin1String>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QWindow>

// Finding and pressing items on a shown screen. They walk the items as drawn:
// list rows and popups are not QObject children of the screen.
namespace QuickItems
{

// A visible item whose property `key` holds `value` (menu rows and list rows have no name).
inline QQuickItem *findShownWith(QQuickItem *root, const char *key, const QString &value)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->property(key).toString() == value && root->width() > 0) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findShownWith(child, key, value)) return found;
    return nullptr;
}

// A visible item by object name.
inline QQuickItem *findShown(QQuickItem *root, const char *name)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findShown(child, name)) return found;
    return nullptr;
}

// A left click on the item's centre.
inline void click(QWindow &window, QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace QuickItems
