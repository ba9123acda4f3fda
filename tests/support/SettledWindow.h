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
QStringList runningAmong(const QList<QObject *> &objects);

// The objects of the window's items and of the window itself (an animation
// can hang off the window), each once.
QList<QObject *> windowObjects(QQuickWindow &window);

// The running animations of the window.
QStringList runningAnimations(QQuickWindow &window);

// The running animations of the window that move what a person taps: a busy
// indicator's spinner turns for as long as its work goes on and moves nothing.
QStringList movingAnimations(QQuickWindow &window);

// Whether a list or other flickable of the window still moves (a wheel turn
// or a flick glides on without an animation object).
bool anyFlickableMoving(QQuickWindow &window);

// Waits until no animation moves anything and nothing glides in the window on `frames`
// frames in a row (an animation a tap starts may start only on the next
// frame); false when that does not come within `timeoutMs`.
bool waitSettled(QQuickWindow &window, int frames = 2, int timeoutMs = 15000);

} // namespace SettledWindow
