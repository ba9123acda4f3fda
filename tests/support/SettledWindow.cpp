/*
 * Tells when a window has stopped moving, and names the animations that still run. Objects are
 * gathered from both the content item and the window, then filtered by class name and by their
 * running or moving property. The wait repeats these checks as frames are swapped and succeeds
 * after enough quiet frames in a row.
 */
#include "support/SettledWindow.h"

namespace SettledWindow
{

QStringList runningAmong(const QList<QObject *> &objects)
{
    QStringList out;
    for (QObject *object : objects) {
        if (!object->inherits("QQuickAbstractAnimation") || !object->property("running").toBool()) continue;
        QStringList chain;
        // At most four ancestors are named, nearest first, each with its QML file when it has a
        // context, as in "QQuickNumberAnimation in QQuickRectangle (Card.qml) < QQuickItem
        // (Home.qml)".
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

QList<QObject *> windowObjects(QQuickWindow &window)
{
    QList<QObject *> objects = QuickItems::allObjects(window.contentItem());
    // A set, not the list: a window holds thousands of objects, and the tests
    // ask on every frame while they wait for it to settle.
    QSet<QObject *> seen(objects.cbegin(), objects.cend());
    for (QObject *object : QuickItems::allObjects(&window))
        if (!seen.contains(object)) objects.append(object);
    return objects;
}

QStringList runningAnimations(QQuickWindow &window)
{
    return runningAmong(windowObjects(window));
}

QStringList movingAnimations(QQuickWindow &window)
{
    QList<QObject *> moving;
    for (QObject *object : windowObjects(window)) {
        bool inSpinner = false;
        // A busy indicator animates for as long as it spins, so anything below one, at whatever
        // depth, is left out; otherwise a screen showing one would not count as settled.
        for (QObject *up = object->parent(); up && !inSpinner; up = up->parent())
            inSpinner = up->inherits("QQuickBusyIndicator");
        if (!inSpinner) moving.append(object);
    }
    return runningAmong(moving);
}

bool anyFlickableMoving(QQuickWindow &window)
{
    // Flickable movement is read from its own property, as it does not show up as a running
    // animation object.
    for (QObject *object : QuickItems::allObjects(window.contentItem()))
        if (object->inherits("QQuickFlickable") && object->property("moving").toBool()) return true;
    return false;
}

bool waitSettled(QQuickWindow &window, int frames, int timeoutMs)
{
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    int quiet = 0;
    window.update();
    return QTest::qWaitFor(
        [&] {
            // Only a new frame counts, so polling again between frames cannot raise the count.
            // Several swaps since the last poll count once.
            if (swapped.isEmpty()) return false;
            swapped.clear();
            // With frames at 3, two quiet frames followed by a moving one go 1, 2, 0, and three
            // more quiet ones are then needed.
            quiet = movingAnimations(window).isEmpty() && !anyFlickableMoving(window) ? quiet + 1 : 0;
            // Asks for the next frame; an idle window would otherwise stop drawing and the wait
            // would run into its timeout.
            window.update();
            return quiet >= frames;
        },
        timeoutMs);
}

} // namespace SettledWindow
