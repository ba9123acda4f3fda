#include "utils/AvatarFocus.h"

#include <algorithm>

FocusAlignment AvatarFocus::alignmentFromFocus(std::optional<double> focusX, std::optional<double> focusY)
{
    if (!focusX && !focusY) return {};
    return {std::clamp(focusX.value_or(kDefaultX), -1.0, 1.0), std::clamp(focusY.value_or(kDefaultY), -1.0, 1.0)};
}

double AvatarFocus::scaleFromFocus(std::optional<double> focusScale, double fallback)
{
    if (!focusScale || !(*focusScale > 0.0)) return fallback;
    return clampScale(*focusScale);
}

double AvatarFocus::clampScale(double scale)
{
    if (!(scale == scale)) return kMinScale; // NaN from a broken gesture
    return std::clamp(scale, kMinScale, kMaxScale);
}

AvatarFocusGesture::AvatarFocusGesture(FocusAlignment initial, double initialScale)
    : m_alignment(initial), m_scale(AvatarFocus::clampScale(initialScale))
{
}

void AvatarFocusGesture::start(QPointF focalPoint)
{
    m_startScale = m_scale;
    m_lastFocal = focalPoint;
}

void AvatarFocusGesture::update(double factor, QPointF focalPoint, double diameter)
{
    const double newScale = AvatarFocus::clampScale(m_startScale ? *m_startScale * factor : m_scale);
    if (m_lastFocal && diameter > 0.0) {
        const QPointF delta = focalPoint - *m_lastFocal;
        // Moving by the circle's radius at zoom 1 crosses the whole range (2.2).
        const double k = 2.2 / (newScale * diameter / 2.0);
        m_alignment.x = std::clamp(m_alignment.x - delta.x() * k, -1.0, 1.0);
        m_alignment.y = std::clamp(m_alignment.y - delta.y() * k, -1.0, 1.0);
    }
    m_scale = newScale;
    m_lastFocal = focalPoint;
}

void AvatarFocusGesture::end()
{
    m_startScale.reset();
    m_lastFocal.reset();
}

void AvatarFocusGesture::bump(double delta)
{
    m_scale = AvatarFocus::clampScale(m_scale + delta);
}
