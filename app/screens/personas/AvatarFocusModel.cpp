/*
 * Passes pinch and drag calls from QML on to one gesture object, emitting focusChanged after the
 * calls that may move the focus or change the zoom.
 */
#include "screens/personas/AvatarFocusModel.h"

AvatarFocusModel::AvatarFocusModel(QObject *parent) : QObject(parent) {}

void AvatarFocusModel::reset(double x, double y, double scale)
{
    // A fresh gesture replaces the old one, so no half-finished drag carries over.
    m_gesture = AvatarFocusGesture(AvatarFocus::alignmentFromFocus(x, y), scale);
    Q_EMIT focusChanged();
}

void AvatarFocusModel::gestureStarted(double x, double y)
{
    m_gesture.start({x, y});
}

void AvatarFocusModel::gestureUpdated(double factor, double x, double y, double diameter)
{
    m_gesture.update(factor, {x, y}, diameter);
    Q_EMIT focusChanged();
}

void AvatarFocusModel::gestureEnded()
{
    m_gesture.end();
}

void AvatarFocusModel::bump(double delta)
{
    m_gesture.bump(delta);
    Q_EMIT focusChanged();
}
