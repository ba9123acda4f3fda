/*
 * Waits for the item to enter a window and then sets up that window's input filter and focus
 * rules; leaving a window does nothing beyond the base class's handling.
 */
#include "widgets/WindowInputGuard.h"

#include "widgets/CoveredInputFilter.h"
#include "widgets/KeyboardFocus.h"

#include <QQuickWindow>

WindowInputGuard::WindowInputGuard(QQuickItem *parent) : QQuickItem(parent) {}

void WindowInputGuard::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && value.window) {
        CoveredInputFilter::ensureFor(value.window);
        KeyboardFocus::ensureFor(value.window);
    }
    QQuickItem::itemChange(change, value);
}
