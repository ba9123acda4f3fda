#include "screens/splash/SplashGeometry.h"

#include "utils/SplashPalette.h"

#include <algorithm>
#include <cmath>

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
            if (d > 0.8 * a && d < 1.6 * a) lines.append(QLineF(points[i], points[k]));
        }
    }
    return lines;
}

QList<double> SplashGeometry::shimmerStops(double v)
{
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
    return std::sin(std::fmod(controllerValue + phase, 1.0) * pi) * 0.4 + 0.6;
}

QVariantList SplashGeometry::dotsFor(double width, double height) const
{
    QVariantList out;
    for (const auto &p : neuralDots(width, height))
        out.append(p);
    return out;
}

QVariantList SplashGeometry::linesFor(double width, double height) const
{
    QVariantList out;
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
