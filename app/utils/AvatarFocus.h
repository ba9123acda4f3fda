#pragma once

#include <QPointF>

#include <optional>

// Where a round avatar shows its picture: an image alignment (x, y in -1..1,
// -1 the left or top edge) and a zoom (1.0 just covers the circle .. 3.5).
struct FocusAlignment {
    double x = 0.0;
    double y = -0.28;
    bool operator==(const FocusAlignment &) const = default;
};

class AvatarFocus
{
public:
    static constexpr double kDefaultX = 0.0;
    static constexpr double kDefaultY = -0.28;
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 3.5;
    // The zoom the focus screen starts a fresh pick with.
    static constexpr double kPickScale = 1.35;

    // (0, -0.28) when both are absent; a missing one takes its default; each clamped to -1..1.
    static FocusAlignment alignmentFromFocus(std::optional<double> focusX, std::optional<double> focusY);
    // `fallback` for an absent, zero or negative value, else clamped to 1.0..3.5.
    static double scaleFromFocus(std::optional<double> focusScale, double fallback = 1.0);
    static double clampScale(double scale);
};

// The pinch-and-drag state of the focus screen. A one-finger drag is a gesture
// with the scale factor 1; a pinch zooms and moves by its centre's movement.
class AvatarFocusGesture
{
public:
    AvatarFocusGesture(FocusAlignment initial, double initialScale);

    const FocusAlignment &alignment() const { return m_alignment; }
    double scale() const { return m_scale; }

    void start(QPointF focalPoint);
    // `factor` is the gesture's cumulative scale factor, `diameter` the preview circle's.
    void update(double factor, QPointF focalPoint, double diameter);
    void end();
    // The zoom buttons: +-0.2, clamped; the alignment stays.
    void bump(double delta);

private:
    FocusAlignment m_alignment;
    double m_scale;
    std::optional<double> m_startScale;
    std::optional<QPointF> m_lastFocal;
};
