#pragma once

// The focus ring a control draws while it holds the keyboard focus.
#include <QQuickItem>

namespace KeyRing
{

// Its own child named "focusRing" (or that of the KeyTap inside it), or one in
// its background, indicator or handle (the styled controls draw theirs there).
inline QQuickItem *of(QQuickItem *item)
{
    if (!item) return nullptr;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == QLatin1String("focusRing")) return child;
        if (child->objectName() == QLatin1String("keyTap"))
            if (QQuickItem *ring = of(child)) return ring;
    }
    for (const char *part : {"background", "indicator", "handle"})
        if (auto *inner = item->property(part).value<QQuickItem *>()) {
            const QList<QQuickItem *> innerChildren = inner->childItems();
            for (QQuickItem *child : innerChildren)
                if (child->objectName() == QLatin1String("focusRing")) return child;
        }
    return nullptr;
}

inline bool shown(const QQuickItem *ring)
{
    return ring && ring->isVisible() && ring->width() > 4 && ring->height() > 4 && ring->opacity() > 0;
}

} // namespace KeyRing
