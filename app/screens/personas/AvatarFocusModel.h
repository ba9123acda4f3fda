/*
 * Exposes the alignment and scale of an avatar focus gesture to QML as read-only properties. The
 * getters read the gesture object directly, so there is no second copy to keep in step, and one
 * signal announces all three values. A drag or pinch runs as gestureStarted, gestureUpdated, then
 * gestureEnded.
 */
#pragma once

#include "utils/AvatarFocus.h"

#include <QObject>
#include <QQmlEngine>

// The focus screen's state: pinch and drag move the face inside the circle.
class AvatarFocusModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double focusX READ focusX NOTIFY focusChanged)
    Q_PROPERTY(double focusY READ focusY NOTIFY focusChanged)
    Q_PROPERTY(double scale READ scale NOTIFY focusChanged)

public:
    explicit AvatarFocusModel(QObject *parent = nullptr);

    double focusX() const { return m_gesture.alignment().x; }
    double focusY() const { return m_gesture.alignment().y; }
    double scale() const { return m_gesture.scale(); }

    Q_INVOKABLE void reset(double x, double y, double scale);
    Q_INVOKABLE void gestureStarted(double x, double y);
    Q_INVOKABLE void gestureUpdated(double factor, double x, double y, double diameter);
    Q_INVOKABLE void gestureEnded();
    Q_INVOKABLE void bump(double delta);

Q_SIGNALS:
    void focusChanged();

private:
    // Holds the default alignment and kPickScale until reset brings other values.
    AvatarFocusGesture m_gesture{{}, AvatarFocus::kPickScale};
};
