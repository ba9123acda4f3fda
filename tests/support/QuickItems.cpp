/*
 * Searches a live item tree for tests and clicks what it finds. The shown-item searches go depth
 * first and skip a whole subtree once its top item is invisible. The object walk ignores
 * visibility and follows both QObject children and child items, and the search by QML type filters
 * its result.
 */
#include "support/QuickItems.h"

namespace QuickItems
{

QQuickItem *findShownWith(QQuickItem *root, const char *key, const QString &value)
{
    if (!root || !root->isVisible()) return nullptr;
    // An item without the property reads as an empty string, so an empty value matches it too. A
    // match of zero width is passed over, but its children are still searched.
    if (root->property(key).toString() == value && root->width() > 0) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findShownWith(child, key, value)) return found;
    return nullptr;
}

QQuickItem *findShown(QQuickItem *root, const char *name)
{
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findShown(child, name)) return found;
    return nullptr;
}

QList<QQuickItem *> findAllShown(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (!root || !root->isVisible()) return out;
    // A match does not end the descent, so matching items nested inside it are listed as well.
    if (root->objectName() == name) out.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        out.append(findAllShown(child, name));
    return out;
}

QList<QObject *> allObjects(QObject *root)
{
    QList<QObject *> out;
    // An item is often reachable both as a QObject child and as a child item; the set keeps it
    // from being listed twice.
    QSet<QObject *> seen;
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        // Taking from the end visits the latest additions first, so the result is not in tree
        // order.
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

QList<QObject *> madeFrom(QObject *root, const QString &type)
{
    QList<QObject *> found;
    for (QObject *object : allObjects(root)) {
        const QString name = QString::fromLatin1(object->metaObject()->className());
        // QML types get a generated class name: ChangelogDialog matches ChangelogDialog_QMLTYPE_12
        // but not ChangelogDialogRow_QMLTYPE_3.
        if (name == type || name.startsWith(type + QLatin1String("_QMLTYPE_"))) found.append(object);
    }
    return found;
}

// The item must not be null. The press goes to the window at that point, so an item lying on top
// can receive it instead.
void click(QWindow &window, QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace QuickItems
