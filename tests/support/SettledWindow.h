#pragma once

// Waiting until a window has settled: no animation runs in it (a page sliding
// in, a sheet opening) and no list glides, over frames drawn one after another.
// What a person taps next then stands where they see it; a fixed pause instead
// is too short on a loaded machine and too long on an idle one.
#include <QList>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include "support/QuickItems.h"

namespace SettledWindow
{

// The animations among `objects` that report themselves running, with where
// each was declared.
inline QStringList runningAmong(const QList<QObject *> &objects)
{
    QStringList out;
    for (QObject *object : objects) {
        if (!object->inherits("QQuickAbstractAnimation") || !object->property("running").toBool()) continue;
        QStringList chain;
        for (QObject *up = object->parent(); up && chain.size() < 4; up = up->parent()) {
            const QQmlContext *context = qmlContext(up);
            chain.append(QString::fromLatin1(up->metaObject()->className()) +
                         (context ? QStringLiteral(" (%1)").arg(context->baseUrl().fileName()) : QString()));
        }
        out.append(QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(" in ") +
                   chain.join(QStringLiteral(" < ")));
    }
    return out;
}

// The objects of the window's items and of the window itself (an animation
// can hang off the window), each once.
inline QList<QObject *> windowObjects(QQuickWindow &window)
{
    QList<QObject *> objects = QuickItems::allObjects(window.contentItem());
    // A set, not the list: a window holds thousands of objects, and the tests
    // ask on every frame while they wait for it to settle.
    QSet<QObject *> seen(objects.cbegin(), objects.cend());
    for (QObject *object : QuickItems::allObjects(&window))
        if (!seen.contains(object)) objects.append(object);
    return objects;
}

// The running animations of the window.
inline QStringList runningAnimations(QQuickWindow &window)
{
    return runningAmong(windowObjects(window));
}

// The running animations of the window that move what a person taps: a busy
// indicator's spinner turns for as long as its work goes on and moves nothing.
inline QStringList movingAnimations(QQuickWindow &window)
{
    QList<QObject *> moving;
    for (QObject *object : windowObjects(window)) {
        bool inSpinner = false;
        for (QObject *up = object->parent(); up && !inSpinner; up = up->parent())
            inSpinner = up->inherits("QQuickBusyIndicator");
        if (!inSpinner) moving.append(object);
    }
    return runningAmong(moving);
}

// Whether a list or other flickable of the window still moves (a wheel turn
// or a flick glides on without an animation object).
inline bool anyFlickableMoving(QQuickWindow &window)
{
    for (QObject *object : QuickItems::allObjects(window.contentItem()))
        if (object->inherits("QQuickFlickable") && object->property("moving").toBool()) return true;
    return false;
}

// Waits until no animation moves anything and nothing glides in the window on `frames`
// frames in a row (an animation a tap starts may start only on the next
// frame); false when that does not come within `timeoutMs`.
inline bool waitSettled(QQuickWindow &window, int frames = 2, int timeoutMs = 15000)
{
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    int quiet = 0;
    window.update();
    return QTest::qWaitFor(
        [&] {
            if (swapped.isEmpty()) return false;
            swapped.clear();
            quiet = movingAnimations(window).isEmpty() && !anyFlickableMoving(window) ? quiet + 1 : 0;
            window.update();
            return quiet >= frames;
        },
        timeoutMs);
}

} // namespace SettledWindow
