#include "widgets/KeyboardFocus.h"

#include "widgets/InputBarrier.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{

// A popup's own item: a child of the window's overlay made by the popup (the
// items declared inside a popup have it as their QObject parent too).
bool isPopupBody(const QQuickItem *item)
{
    return item && item->parent() && item->parent()->inherits("QQuickPopup") && item->parentItem() &&
           item->parentItem()->inherits("QQuickOverlay");
}

// The popup item (a child of the window's overlay) holding `item`, or null.
QQuickItem *popupBodyHolding(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (isPopupBody(at)) return at;
    return nullptr;
}

bool popupOpened(const QQuickItem *body)
{
    return body && body->isVisible() && body->parent()->property("opened").toBool();
}

// The open popups of `window`, lowest first (by z, then by order of making).
QList<QQuickItem *> openPopupBodies(const QQuickWindow *window)
{
    QList<QQuickItem *> bodies;
    if (!window || !window->contentItem()) return bodies;
    const QList<QQuickItem *> layers = window->contentItem()->childItems();
    for (QQuickItem *child : layers) {
        if (!child->inherits("QQuickOverlay")) continue;
        const QList<QQuickItem *> parts = child->childItems();
        for (QQuickItem *body : parts)
            if (isPopupBody(body) && popupOpened(body)) bodies.append(body);
    }
    std::stable_sort(bodies.begin(), bodies.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    return bodies;
}

// A page covering the whole window: what lies under it is out of reach.
bool coversWindow(const QQuickItem *item)
{
    const QQuickWindow *window = item->window();
    if (!window || !InputBarrier::isPage(item)) return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.left() <= 0.5 && box.top() <= 0.5 && box.right() >= window->width() - 0.5 &&
           box.bottom() >= window->height() - 0.5;
}

double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

void collectFocusables(QQuickItem *item, QList<QQuickItem *> &out)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible() || !child->isEnabled()) continue;
        if (child->activeFocusOnTab()) out.append(child);
        collectFocusables(child, out);
    }
}

bool isTabKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    return event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
}

bool isEnterKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Moves the lists holding `item` along one axis so that its box (in the list's
// coordinates) is in view, with a little room around it.
void scrollAxis(QQuickItem *list, const QRectF &box, bool vertical)
{
    constexpr qreal kRoom = 12;
    const char *position = vertical ? "contentY" : "contentX";
    const qreal extent = vertical ? list->height() : list->width();
    const qreal content = list->property(vertical ? "contentHeight" : "contentWidth").toReal();
    const qreal origin = list->property(vertical ? "originY" : "originX").toReal();
    const qreal before = list->property(vertical ? "topMargin" : "leftMargin").toReal();
    const qreal after = list->property(vertical ? "bottomMargin" : "rightMargin").toReal();
    if (content + before + after <= extent) return;
    const qreal start = vertical ? box.top() : box.left();
    const qreal end = vertical ? box.bottom() : box.right();
    const qreal now = list->property(position).toReal();
    qreal wanted = now;
    if (start < 0)
        wanted = now + start - kRoom;
    else if (end > extent)
        wanted = now + std::min(end - extent + kRoom, start);
    const qreal lowest = origin - before;
    const qreal highest = origin + content + after - extent;
    wanted = std::clamp(wanted, lowest, std::max(lowest, highest));
    if (std::abs(wanted - now) > 0.5) list->setProperty(position, wanted);
}

} // namespace

KeyboardFocus::KeyboardFocus()
{
    setObjectName(QStringLiteral("keyboardFocus"));
}

KeyboardFocus &KeyboardFocus::instance()
{
    static KeyboardFocus *self = new KeyboardFocus;
    return *self;
}

KeyboardFocus *KeyboardFocus::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void KeyboardFocus::ensureFor(QQuickWindow *window)
{
    if (!window || !QCoreApplication::instance()) return;
    instance().watch(window);
}

void KeyboardFocus::watch(QQuickWindow *window)
{
    if (m_windows.isEmpty()) QCoreApplication::instance()->installEventFilter(this);
    if (watchedFor(window)) return;
    m_windows.append(Watched{.window = window, .last = window->activeFocusItem(), .returns = {}});
    connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] { focusChanged(window); });
    connect(window, &QObject::destroyed, this, [this](QObject *gone) {
        m_windows.removeIf([gone](const Watched &w) { return !w.window || w.window == gone; });
    });
}

KeyboardFocus::Watched *KeyboardFocus::watchedFor(QObject *window)
{
    for (Watched &w : m_windows)
        if (w.window && w.window == window) return &w;
    return nullptr;
}

void KeyboardFocus::setShown(bool shown)
{
    if (m_shown == shown) return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

QColor KeyboardFocus::ringColor(const QColor &accent, const QColor &background) const
{
    if (contrast(accent, background) >= 3.0) return accent;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(black, background) >= contrast(white, background) ? black : white;
}

QColor KeyboardFocus::haloColor(const QColor &ring) const
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(black, ring) >= contrast(white, ring) ? black : white;
}

double KeyboardFocus::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<QQuickItem *> KeyboardFocus::focusablesWithin(QQuickItem *container)
{
    QList<QQuickItem *> found;
    if (container) collectFocusables(container, found);
    return found;
}

QQuickItem *KeyboardFocus::firstWithin(QQuickItem *container) const
{
    const QList<QQuickItem *> items = focusablesWithin(container);
    return items.isEmpty() ? nullptr : items.first();
}

bool KeyboardFocus::moveWithin(QQuickItem *container, int step)
{
    const QList<QQuickItem *> items = focusablesWithin(container);
    if (items.isEmpty() || step == 0) return false;
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i)->hasActiveFocus()) at = i;
    const qsizetype last = items.size() - 1;
    const qsizetype next = at < 0 ? (step > 0 ? 0 : last) : std::clamp<qsizetype>(at + step, 0, last);
    if (next == at) return false;
    setShown(true);
    items.at(next)->forceActiveFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void KeyboardFocus::reveal(QQuickItem *item) const
{
    if (!item) return;
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable")) continue;
        const QRectF box = item->mapRectToItem(at, QRectF(0, 0, item->width(), item->height()));
        scrollAxis(at, box, true);
        scrollAxis(at, item->mapRectToItem(at, QRectF(0, 0, item->width(), item->height())), false);
    }
}

void KeyboardFocus::orderForTab(QQuickItem *parent, const QString &key) const
{
    if (!parent) return;
    const QByteArray name = key.toUtf8();
    QList<std::pair<int, QQuickItem *>> rows;
    const QList<QQuickItem *> children = parent->childItems();
    for (QQuickItem *child : children) {
        const QVariant value = child->property(name.constData());
        if (child->isVisible() && value.isValid()) rows.append({value.toInt(), child});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 1; i < rows.size(); ++i)
        rows.at(i).second->stackAfter(rows.at(i - 1).second);
}

QQuickItem *KeyboardFocus::tabLayerOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (isPopupBody(at)) return at;
        if (coversWindow(at)) return at;
    }
    return nullptr;
}

void KeyboardFocus::focusChanged(QQuickWindow *window)
{
    Watched *w = watchedFor(window);
    if (!w) return;
    QQuickItem *now = window->activeFocusItem();
    // The window's own root holds the focus only between two items (or when
    // none has it): what the focus came from is the last item that held it.
    QQuickItem *before = w->last;
    const bool fellBack = !now || now == window->contentItem();
    if (!fellBack) w->last = now;
    QQuickItem *nowPopup = popupBodyHolding(now);
    QQuickItem *beforePopup = popupBodyHolding(before);

    // Focus entering a popup from outside it: where it goes back to.
    if (nowPopup && nowPopup != beforePopup) {
        const bool known = std::any_of(w->returns.cbegin(), w->returns.cend(),
                                       [nowPopup](const Return &r) { return r.popup == nowPopup; });
        // A popup opened by one that is closing (a menu's entry opening a
        // dialog) returns where the closing one would have.
        QPointer<QQuickItem> to = before;
        if (beforePopup && !popupOpened(beforePopup))
            for (const Return &r : std::as_const(w->returns))
                if (r.popup == beforePopup) to = r.to;
        if (!known) w->returns.append(Return{.popup = nowPopup, .to = to});
    }

    // A popup that closed while it held the focus leaves it to the window.
    QPointer<QQuickItem> target;
    if (fellBack) {
        // The popup the focus has just left (it is closing), else the last
        // one that closed.
        for (qsizetype i = w->returns.size() - 1; i >= 0; --i) {
            const Return &r = w->returns.at(i);
            if (!r.popup || (r.popup != beforePopup && popupOpened(r.popup))) continue;
            target = r.to;
            w->returns.removeAt(i);
            // The focus is on its way back there: a popup that takes it
            // before it arrives returns there too.
            if (target) w->last = target;
            break;
        }
    }
    // Popups that closed are forgotten (one that is opening may not show yet).
    w->returns.removeIf(
        [nowPopup](const Return &r) { return !r.popup || (r.popup != nowPopup && !r.popup->isVisible()); });
    if (target && target != window->contentItem()) {
        QPointer<QQuickWindow> guarded(window);
        QTimer::singleShot(0, this, [guarded, target] {
            if (!guarded || !target || target->window() != guarded) return;
            QQuickItem *focus = guarded->activeFocusItem();
            if (focus && focus != guarded->contentItem()) return;
            if (!target->isVisible() || !target->isEnabled()) return;
            QQuickItem *popup = popupBodyHolding(target);
            if (popup && !popupOpened(popup)) return;
            target->forceActiveFocus(Qt::PopupFocusReason);
        });
    }

    if (m_shown && now && now != window->contentItem()) reveal(now);
}

bool KeyboardFocus::keyPressed(QQuickWindow *window, QKeyEvent *event)
{
    if (isNavigationKey(event->key())) setShown(true);

    // Keys go into the topmost modal popup when the focus lies outside it.
    QQuickItem *focus = window->activeFocusItem();
    const QList<QQuickItem *> popups = openPopupBodies(window);
    qsizetype topModal = -1;
    for (qsizetype i = 0; i < popups.size(); ++i)
        if (popups.at(i)->parent()->property("modal").toBool()) topModal = i;
    if (topModal >= 0) {
        QQuickItem *holder = popupBodyHolding(focus);
        if (!holder || popups.indexOf(holder) < topModal) {
            popups.at(topModal)->forceActiveFocus(Qt::PopupFocusReason);
            focus = window->activeFocusItem();
        }
    }

    if (!isTabKey(event)) return false;
    QQuickItem *layer = tabLayerOf(focus);
    if (!layer) return false;
    m_delivering = true;
    QCoreApplication::sendEvent(window, event);
    m_delivering = false;
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    QQuickItem *after = window->activeFocusItem();
    if (after == focus || (after && (after == layer || layer->isAncestorOf(after)))) return true;
    // Tab left the layer: it comes round to the layer's other end.
    const QList<QQuickItem *> inside = focusablesWithin(layer);
    if (!inside.isEmpty())
        (forward ? inside.first() : inside.last())
            ->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    else
        layer->forceActiveFocus(Qt::PopupFocusReason);
    return true;
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (watchedFor(watched)) setShown(false);
        return false;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (auto *item = qobject_cast<QQuickItem *>(watched); item && isPopupBody(item)) {
            // Enter that came up to the popup itself (nothing inside took it; a
            // text field passes it on) runs the popup's main action, when it
            // names one.
            QObject *popup = item->parent();
            if (!isEnterKey(key) || popup->metaObject()->indexOfMethod("submit()") < 0) return false;
            if (!key->isAutoRepeat() && item->window() && watchedFor(item->window()))
                QMetaObject::invokeMethod(popup, "submit");
            key->accept();
            return true;
        }
        if (m_delivering) return false;
        if (Watched *w = watchedFor(watched)) return keyPressed(w->window, key);
        return false;
    }
    default:
        return false;
    }
}
