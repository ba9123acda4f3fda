#pragma once

#include <QRect>
#include <QSize>
#include <optional>

// Sizing rules of the main window, kept apart from the window so they can be tested.
namespace WindowSizing
{

inline constexpr QSize minimumSize{900, 640};
inline constexpr QSize fallbackSize{1280, 860};

// The first-run frame: 92 % × 90 % of the screen's visible area, at most
// 1280 × 860, centred in it; without a screen only the size is known.
QRectF defaultFrame(const std::optional<QRectF> &visibleFrame);

// Whether the default frame must replace the restored one.
bool needsDefaultSize(bool defaultApplied, const QRectF &restored);

} // namespace WindowSizing
