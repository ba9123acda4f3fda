#include "widgets/GlassPopupMenuPlacement.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

GlassPopupMenuPlacement::Result GlassPopupMenuPlacement::place(const Input &in)
{
    const double W = in.overlay.width(), H = in.overlay.height();
    const double x = in.trigger.x(), y = in.trigger.y(), w = in.trigger.width(), h = in.trigger.height();
    const double T = in.topInset + 8;
    const double B = in.keyboardInset + in.bottomInset + (in.preferUpwards ? 108 : 12);
    const double M = std::clamp(H - T - B, 120.0, 420.0);
    const double P = std::clamp(in.itemCount * (in.compact ? 36.0 : 54.0) + 10.0, 80.0, M);
    double left = (in.alignRight ? x + w - in.menuWidth : x) + in.offset.x();
    left = (W - in.menuWidth - 8 > 8) ? std::clamp(left, 8.0, W - in.menuWidth - 8) : 8.0;
    const double G = std::clamp(std::abs(in.offset.y()), 4.0, 12.0);
    const double above = y - T - G;
    const double below = H - B - (y + h) - G;
    const bool upwards = in.preferUpwards ? above >= 80 : (below < P && below < above);
    double top = upwards ? y - G - P : y + h + G;
    if (top > H - B - P) top = H - B - P;
    if (top < T) top = T;
    return Result{left, top, P, upwards};
}

QVariantMap GlassPopupMenuPlacement::placeMenu(double overlayWidth, double overlayHeight, double triggerX,
                                               double triggerY, double triggerWidth, double triggerHeight,
                                               int itemCount, double menuWidth, double offsetX, double offsetY,
                                               bool alignRight, bool compact, bool preferUpwards) const
{
    Input in;
    in.overlay = QSizeF(overlayWidth, overlayHeight);
    in.trigger = QRectF(triggerX, triggerY, triggerWidth, triggerHeight);
    in.itemCount = itemCount;
    in.menuWidth = menuWidth;
    in.offset = QPointF(offsetX, offsetY);
    in.alignRight = alignRight;
    in.compact = compact;
    in.preferUpwards = preferUpwards;
    const Result r = place(in);
    return {{QStringLiteral("x"), r.left},
            {QStringLiteral("y"), r.top},
            {QStringLiteral("maxHeight"), r.maxHeight},
            {QStringLiteral("upwards"), r.upwards}};
}
