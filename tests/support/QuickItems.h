#pragma once

#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QTest>
#include <QWindow>

// Finding and pressing items on a shown screen. They walk the items as drawn:
// list rows and popups are not QObject children of the screen.
namespace QuickItems
{

// A visible item whose property `key` holds `value` (menu rows and list rows have no name).
QQuickItem *findShownWith(QQuickItem *root, const char *key, const QString &value);

// A visible item by object name.
QQuickItem *findShown(QQuickItem *root, const char *name);

// Every visible item under `root` with this object name, in tree order.
QList<QQuickItem *> findAllShown(QQuickItem *root, const QString &name);

// Every object under `root`, itself included: QObject children and, for items,
// child items (what a loader makes is a child item only), each once.
QList<QObject *> allObjects(QObject *root);

// The objects under `root` made from the QML file `type` ("ChangelogDialog").
QList<QObject *> madeFrom(QObject *root, const QString &type);

// A left click on the item's centre.
void click(QWindow &window, QQuickItem *item);

} // namespace QuickItems
