#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// WCAG contrast ratio (1 to 21) of `front` drawn over the opaque `back`; a
// see-through front is blended onto the back first.
inline double contrastRatio(const QColor &front, const QColor &back)
{
    const double a = front.alphaF();
    const QColor shown =
        QColor::fromRgbF(front.redF() * a + back.redF() * (1 - a), front.greenF() * a + back.greenF() * (1 - a),
                         front.blueF() * a + back.blueF() * (1 - a));
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double x = luminance(shown), y = luminance(back);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
