/*
 * Computes the splash's points, lines, colours and opacities from the arguments alone, with no
 * state kept between calls. The static functions return typed lists, which SplashFan uses directly
 * for its outlines; the instance methods repack such results as variant lists for QML.
 */
#include "screens/splash/SplashGeometry.h"

#include "utils/SplashPalette.h"

#include <algorithm>
#include <cmath>

// The grid has 5 columns and 7 rows. The middle 3 by 3 points fall in the clear zone, which leaves
// 26 of 35.
QList<QPointF> SplashGeometry::neuralDots(double width, double height)
{
    QList<QPointF> points;
    const double a = width / 6.0, f = height / 8.0;
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 7; ++j) {
            const double x = i * a, y = j * f;
            if (std::abs(x - width / 2) < 1.2 * a && std::abs(y - height / 2) < 1.2 * f) continue;
            points.append(QPointF(x, y));
        }
    }
    return points;
}

QList<QLineF> SplashGeometry::neuralLines(double width, double height)
{
    const QList<QPointF> points = neuralDots(width, height);
    const double a = width / 6.0;
    QList<QLineF> lines;
    for (int i = 0; i < points.size(); ++i) {
        for (int k = i + 1; k < points.size(); ++k) {
            const double d = QLineF(points[i], points[k]).length();
            // The limits follow the column step alone. At 360 by 640 they are 48 and 96, so
            // neighbours in a row (60) and in a column (80) are joined, but diagonal ones (100)
            // are not.
            if (d > 0.8 * a && d < 1.6 * a) lines.append(QLineF(points[i], points[k]));
        }
    }
    return lines;
}

QList<double> SplashGeometry::shimmerStops(double v)
{
    // The middle stop is not clamped, so the stops ascend only for v from 0 to 1; 0.1 gives 0, 0.1
    // and 0.4.
    return {std::clamp(v - 0.3, 0.0, 1.0), v, std::clamp(v + 0.3, 0.0, 1.0)};
}

QList<QColor> SplashGeometry::gradientForIconTheme(const QString &iconTheme)
{
    const auto [top, bottom] = SplashPalette::gradientFor(iconTheme);
    return {top, bottom};
}

double SplashGeometry::sparkleScale(double controllerValue, double phase)
{
    constexpr double pi = 3.14159265358979323846;
    // The sum wraps at 1 and runs through half a sine wave: 0.9 + 0.35 becomes 0.25 and gives
    // about 0.88. fmod keeps the sign, so a negative sum would fall below 0.6.
    return std::sin(std::fmod(controllerValue + phase, 1.0) * pi) * 0.4 + 0.6;
}

QList<QPointF> SplashGeometry::sparkleOutline(double size)
{
    const double c = size / 2, r = size / 2, k = 0.18 * r;
    // Point, control point, next point: the four curves clockwise from the top.
    const QPointF curves[4][3] = {{{c, c - r}, {c + k, c - k}, {c + r, c}},
                                  {{c + r, c}, {c + k, c + k}, {c, c + r}},
                                  {{c, c + r}, {c - k, c + k}, {c - r, c}},
                                  {{c - r, c}, {c - k, c - k}, {c, c - r}}};
    constexpr int steps = 8;
    QList<QPointF> outline;
    for (const auto &curve : curves) {
        // Each curve stops short of its end point, which the next curve adds as its start; the 32
        // points thus hold no duplicates.
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / steps, u = 1 - t;
            outline.append(u * u * curve[0] + 2 * u * t * curve[1] + t * t * curve[2]);
        }
    }
    return outline;
}

QList<QPointF> SplashGeometry::tailOutline(double width, double bodyHeight)
{
    const double inside = 2;
    // SplashFan passes 0.85 of the item's height, so the tip at 1.18 of that lands almost exactly
    // on the item's bottom edge.
    return {QPointF(0.42 * width, bodyHeight - inside), QPointF(0.30 * width, 1.18 * bodyHeight),
            QPointF(0.36 * width, bodyHeight - inside)};
}

QVariantMap SplashGeometry::backdropFrame(double width, double height)
{
    const double diagonal = std::hypot(width, height);
    // Across the diagonal the window spans 2wh/d; a pixel more on each side
    // keeps the two side corners covered whatever the rounding.
    const double across = diagonal > 0 ? 2 * width * height / diagonal + 2 : 0;
    constexpr double degrees = 180 / 3.14159265358979323846;
    return {{QStringLiteral("x"), (width - across) / 2},
            {QStringLiteral("y"), (height - diagonal) / 2},
            {QStringLiteral("width"), across},
            {QStringLiteral("height"), diagonal},
            {QStringLiteral("rotation"), -std::atan2(width, height) * degrees}};
}

QList<QPointF> SplashGeometry::shadowLayers(double sigma, double peak, double step)
{
    // Across a straight edge the blurred shape's opacity at distance d outside
    // it is peak * (1 - Phi(d / sigma)). Layer k covers everything within its
    // offset; its opacity is chosen so that the layers over the middle of each
    // band between two offsets add up to that curve.
    const auto target = [&](double d) { return peak * 0.5 * std::erfc(d / (sigma * std::sqrt(2.0))); };
    QList<double> offsets;
    // `step` must be positive or the loop would not end. The tiny slack keeps the last offset
    // despite rounding: sigma 8 and step 2 give 21 layers, from -16 to 24.
    for (double d = -2 * sigma; d <= 3 * sigma + 1e-9; d += step)
        offsets.append(d);
    // From the outermost (largest) layer in.
    QList<QPointF> layers;
    double outside = 0; // the opacity of the layers so far
    for (qsizetype k = offsets.size() - 1; k >= 0; --k) {
        const double middle = k > 0 ? (offsets[k - 1] + offsets[k]) / 2 : offsets[k] - step / 2;
        const double want = target(middle);
        // Solves 1 - (1 - outside) * (1 - alpha) = want for alpha: from 0.02 to 0.03 takes about
        // 0.0102, a little more than the difference.
        const double alpha = want > outside ? 1 - (1 - want) / (1 - outside) : 0;
        layers.append(QPointF(offsets[k], alpha));
        outside = 1 - (1 - outside) * (1 - alpha);
    }
    return layers;
}

QVariantList SplashGeometry::points(const QList<QPointF> &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QPointF &p : list)
        out.append(p);
    return out;
}

QVariantList SplashGeometry::linesFor(double width, double height) const
{
    QVariantList out;
    // Appending a list to a list joins them, so the result is flat: four numbers per line, not one
    // nested list per line.
    for (const auto &l : neuralLines(width, height))
        out.append(QVariantList{l.x1(), l.y1(), l.x2(), l.y2()});
    return out;
}

QVariantList SplashGeometry::stopsFor(double v) const
{
    QVariantList out;
    for (double s : shimmerStops(v))
        out.append(s);
    return out;
}

QVariantList SplashGeometry::gradientFor(const QString &iconTheme) const
{
    QVariantList out;
    for (const auto &c : gradientForIconTheme(iconTheme))
        out.append(c);
    return out;
}
