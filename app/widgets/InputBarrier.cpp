/*
 * Swallows the pointer input that reaches the item: the constructor opts in to all buttons and
 * hover, and the handlers accept each event so that it is not passed on to items below. Entering a
 * window also calls CoveredInputFilter::ensureFor for it.
 */
#include "widgets/InputBarrier.h"

#include "widgets/CoveredInputFilter.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

InputBarrier::InputBarrier(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
}

bool InputBarrier::isPage(const QQuickItem *item)
{
    if (!item) return false;
    // Only direct children count: a barrier nested deeper does not make this item a page.
    for (QQuickItem *child : item->childItems())
        if (qobject_cast<InputBarrier *>(child) && child->isEnabled() && child->isVisible()) return true;
    return false;
}

void InputBarrier::itemChange(ItemChange change, const ItemChangeData &value)
{
    // The window is null when the item leaves its scene.
    if (change == ItemSceneChange && value.window) CoveredInputFilter::ensureFor(value.window);
    QQuickItem::itemChange(change, value);
}

void InputBarrier::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void InputBarrier::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void InputBarrier::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void InputBarrier::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void InputBarrier::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void InputBarrier::hoverEnterEvent(QHoverEvent *event)
{
    event->accept();
}

void InputBarrier::hoverMoveEvent(QHoverEvent *event)
{
    event->accept();
}
