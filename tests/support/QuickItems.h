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
inline QQuickItem *findShownWith(QQuickItem *root, const char *key, const QString &value)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->property(key).toString() == value && root->width() > 0) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findShownWith(child, key, value)) return found;
    return nullptr;
}

// A visible item by object name.
inline QQuickItem *findShown(QQuickItem *root, const char *name)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findShown(child, name)) return found;
    return nullptr;
}

// Every visible item under `root` with this object name, in tree order.
inline QList<QQuickItem *> findAllShown(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (!root || !root->isVisible()) return out;
    if (root->objectName() == name) out.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        out.append(findAllShown(child, name));
    return out;
}

// Every object under `root`, itself included: QObject children and, for items,
// child items (what a loader makes is a child item only), each once.
inline QList<QObject *> allObjects(QObject *root)
{
    QList<QObject *> out;
    QSet<QObject *> seen;
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeLast();
        if (!object || seen.contains(object)) continue;
        seen.insert(object);
        out.append(object);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            const QList<QQuickItem *> children = item->childItems();
            for (QQuickItem *child : children)
                pending.append(child);
        }
        for (QObject *child : object->children())
            pending.append(child);
    }
    return out;
}

// The objects under `root` made from the QML file `type` ("ChangelogDialog").
inline QList<QObject *> madeFrom(QObject *root, const QString &type)
{
    QList<QObject *> found;
    for (QObject *object : allObjects(root)) {
        const QString name = QString::fromLatin1(object->metaObject()->className());
        if (name == type || name.startsWith(type + QLatin1String("_QMLTYPE_"))) found.append(object);
    }
    return found;
}

// A left click on the item's centre.
inline void click(QWindow &window, QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace QuickItems
