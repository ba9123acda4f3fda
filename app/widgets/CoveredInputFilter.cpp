#include "widgets/CoveredInputFilter.h"

#include "widgets/InputBarrier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPointerEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace
{

QQuickItem *itemOfGrabber(QObject *grabber)
{
    if (!grabber) return nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(grabber)) return item;
    // A pointer handler: the item it sits on.
    return grabber->property("parent").value<QQuickItem *>();
}

bool isPopupItem(const QQuickItem *item)
{
    return item && item->parent() && item->parent()->inherits("QQuickPopup");
}

QQuickItem *overlayOf(QQuickWindow *window)
{
    if (!window || !window->contentItem()) return nullptr;
    const QList<QQuickItem *> layers = window->contentItem()->childItems();
    for (QQuickItem *child : layers)
        if (child->inherits("QQuickOverlay")) return child;
    return nullptr;
}

// The open popups on the overlay, lowest first (by z, then by order of making).
QList<QQuickItem *> openPopupItems(QQuickItem *overlay)
{
    QList<QQuickItem *> popups;
    if (!overlay) return popups;
    const QList<QQuickItem *> children = overlay->childItems();
    for (QQuickItem *child : children)
        if (isPopupItem(child) && child->isVisible()) popups.append(child);
    std::stable_sort(popups.begin(), popups.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    return popups;
}

bool isModal(const QQuickItem *popupItem)
{
    return popupItem->parent()->property("modal").toBool();
}

} // namespace

CoveredInputFilter::CoveredInputFilter(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("coveredInputFilter"));
}

void CoveredInputFilter::ensureFor(QQuickWindow *window)
{
    auto *app = QCoreApplication::instance();
    if (!window || !app) return;
    static QPointer<CoveredInputFilter> filter;
    if (!filter) {
        filter = new CoveredInputFilter(app);
        app->installEventFilter(filter);
    }
    if (filter->m_windows.contains(window)) return;
    filter->m_windows.insert(window);
    connect(window, &QObject::destroyed, filter, [f = filter.data()](QObject *gone) { f->m_windows.remove(gone); });
}

QQuickItem *CoveredInputFilter::layerFor(QQuickWindow *window, QObject *landed)
{
    QQuickItem *overlay = overlayOf(window);
    const QList<QQuickItem *> popups = openPopupItems(overlay);
    QQuickItem *topModal = nullptr;
    for (QQuickItem *popup : popups)
        if (isModal(popup)) topModal = popup;

    QQuickItem *item = itemOfGrabber(landed);
    QQuickItem *page = nullptr;
    QQuickItem *popup = nullptr;
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (!page && InputBarrier::isPage(at)) page = at;
        if (isPopupItem(at)) {
            popup = at;
            break;
        }
    }
    if (topModal) {
        // A press in a popup at or above the top modal one stays in that popup;
        // any other (on the dimmed backdrop, on a popup below) belongs to the modal one.
        if (popup && popups.indexOf(popup) >= popups.indexOf(topModal)) return page ? page : popup;
        return topModal;
    }
    return page ? page : popup;
}

void CoveredInputFilter::dropCoveredGrabs(QQuickWindow *window, QPointerEvent *event)
{
    for (const QEventPoint &point : event->points()) {
        QObject *taker = event->exclusiveGrabber(point);
        const QList<QPointer<QObject>> passive = event->passiveGrabbers(point);
        // Where the press landed: what took it, else the topmost handler that
        // watches it (a TapHandler marks the press taken, so the items under it
        // never see it, while the handlers under it still do).
        QObject *landed = taker;
        for (qsizetype i = 0; !landed && i < passive.size(); ++i)
            landed = passive.at(i);
        QQuickItem *layer = layerFor(window, landed);
        if (!layer) continue;
        // A page keeps the handlers of the items it sits in (a handler on an
        // ancestor sees taps on its children); a popup keeps only its own.
        const bool popupLayer = isPopupItem(layer);
        for (const QPointer<QObject> &grabber : passive) {
            if (!grabber) continue;
            QQuickItem *owner = itemOfGrabber(grabber);
            const bool inside = owner && (owner == layer || layer->isAncestorOf(owner));
            const bool around = !popupLayer && owner && owner->isAncestorOf(layer);
            if (inside || around) continue;
            if (!taker || taker == layer || qobject_cast<InputBarrier *>(taker)) {
                // Nothing but the layer took the press (a popup's backdrop or
                // body, a page's background): the handler is handed the press
                // and the layer takes it back, which cancels the handler (a
                // TapHandler then neither taps nor long-presses). The layer
                // keeps the press, so the release is not handed to whatever
                // lies under it either.
                QObject *keeper = taker ? taker : layer;
                event->setExclusiveGrabber(point, grabber);
                event->setExclusiveGrabber(point, keeper);
                taker = keeper;
            }
            event->removePassiveGrabber(point, grabber);
        }
    }
}

void CoveredInputFilter::dropOuterTaps(QPointerEvent *event)
{
    for (const QEventPoint &point : event->points()) {
        QObject *taker = event->exclusiveGrabber(point);
        QList<QObject *> taps;
        for (const QPointer<QObject> &grabber : event->passiveGrabbers(point))
            if (grabber && grabber->inherits("QQuickTapHandler")) taps.append(grabber);
        if (taps.isEmpty()) continue;
        // What takes the press for itself: a button that took it, or a tap
        // handler inside another one.
        QList<QQuickItem *> inner;
        // A page's barrier and a list that took a press on nothing else are no buttons.
        QQuickItem *takerItem = itemOfGrabber(taker);
        if (takerItem && !qobject_cast<InputBarrier *>(takerItem) && !takerItem->inherits("QQuickFlickable") &&
            !isPopupItem(takerItem))
            inner.append(takerItem);
        for (QObject *tap : taps)
            if (QQuickItem *item = itemOfGrabber(tap)) inner.append(item);
        QObject *innermost = nullptr;
        QList<QObject *> outer;
        for (QObject *tap : taps) {
            QQuickItem *owner = itemOfGrabber(tap);
            if (!owner) continue;
            const bool holdsAnother =
                std::any_of(inner.cbegin(), inner.cend(), [owner](QQuickItem *i) { return owner->isAncestorOf(i); });
            if (holdsAnother)
                outer.append(tap);
            else if (!innermost)
                innermost = tap;
        }
        if (outer.isEmpty()) continue;
        // Each outer handler is handed the press and gives it back, which
        // cancels it (no tap, no long press); the press stays with what took
        // it, or with the innermost handler.
        QObject *keeper = taker ? taker : innermost;
        for (QObject *tap : outer) {
            if (keeper) {
                event->setExclusiveGrabber(point, tap);
                event->setExclusiveGrabber(point, keeper);
            }
            event->removePassiveGrabber(point, tap);
        }
    }
}

bool CoveredInputFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    if (m_delivering || !m_windows.contains(watched)) return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window) return false;
    if (type == QEvent::MouseButtonRelease) {
        // A layer opened between press and release (the press opened a dialog).
        dropCoveredGrabs(window, static_cast<QPointerEvent *>(event));
        return false;
    }
    // The press is delivered first (through the window's own filters), so that
    // the handlers under the layer have taken their passive grabs, which are
    // then dropped.
    m_delivering = true;
    QCoreApplication::sendEvent(window, event);
    m_delivering = false;
    dropCoveredGrabs(window, static_cast<QPointerEvent *>(event));
    dropOuterTaps(static_cast<QPointerEvent *>(event));
    return true;
}
