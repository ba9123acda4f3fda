#pragma once

// Input as a person sends it, delivered to a window: wheel turns, drags,
// clicks on an item's centre and keys. Everything goes through the window's
// own event delivery (what lies on top gets the event), never through
// property writes or calls on the items. Positions are in window coordinates;
// `centreOf` turns an item into one.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>

namespace WindowInput
{

// One clock for the times of the events sent here.
inline const QElapsedTimer &clock()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}

// The item's box, in window coordinates (scaling included).
inline QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The centre of the item, in window coordinates.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// `notches` turns of a mouse wheel at `at` (120 eighths of a degree each, a
// pause of `pauseMs` after each, as a hand turns it): positive turns away from
// the user, which scrolls a list towards its top.
inline void wheel(QWindow &window, QPoint at, int notches, int pauseMs = 30)
{
    const int step = notches > 0 ? 120 : -120;
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(QPointF(at), QPointF(window.mapToGlobal(at)), QPoint(), QPoint(0, step), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized);
        // Lists read the speed of a turn from the events' times.
        event.setTimestamp(ulong(clock().elapsed()));
        QCoreApplication::sendEvent(&window, &event);
        QTest::qWait(pauseMs);
    }
}

// A left-button drag from `from` to `to` in `steps` moves of `stepMs` each, and
// a still moment before the release, so the drag does not end in a flick.
inline void drag(QWindow &window, QPoint from, QPoint to, int steps = 12, int stepMs = 16)
{
    // The pointer gets there first, as a hand moves it (controls wake on hover).
    QTest::mouseMove(&window, from, 50);
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        QTest::mouseMove(&window, at, stepMs);
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to, 300);
}

// A left click on the item's centre.
inline void click(QWindow &window, const QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(item));
}

// One key press and release to the window's focus item.
inline void key(QWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(&window, key, modifiers);
}

} // namespace WindowInput
