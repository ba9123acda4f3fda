/*
 * Works out the main window's first frame, and when a restored frame is too small to keep.
 */
#include "WindowSizing.h"

#include <algorithm>

namespace WindowSizing
{

QRectF defaultFrame(const std::optional<QRectF> &visibleFrame)
{
    if (!visibleFrame) {
        return QRectF(QPointF(0, 0), QSizeF(fallbackSize));
    }
    const QRectF &v = *visibleFrame;
    // A 1920 × 1080 area gives 1766.4 × 972, cut to 1280 × 860 at (320, 110).
    const qreal w = std::min(v.width() * 0.92, qreal(fallbackSize.width()));
    const qreal h = std::min(v.height() * 0.9, qreal(fallbackSize.height()));
    return QRectF(v.center().x() - w / 2, v.center().y() - h / 2, w, h);
}

bool needsDefaultSize(bool defaultApplied, const QRectF &restored)
{
    return !defaultApplied || restored.width() < minimumSize.width() || restored.height() < minimumSize.height();
}

} // namespace WindowSizing
