#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The splash screen's drawing rules, kept out of QML so they can be tested.
class SplashGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Grid points of the neural-dots backdrop outside the clear zone around the centre.
    static QList<QPointF> neuralDots(double width, double height);
    // Lines between points whose distance lies strictly between 0.8 and 1.6 column steps.
    static QList<QLineF> neuralLines(double width, double height);
    // The three shimmer stops for sparkle value v.
    static QList<double> shimmerStops(double v);
    // The background gradient's two colours for the settings' icon theme.
    static QList<QColor> gradientForIconTheme(const QString &iconTheme);
    // A sparkle's pulse: between 0.6 and 1.0 of its size.
    static double sparkleScale(double controllerValue, double phase);
    // The four-pointed star of a sparkle `size` wide: four inward-bent curves
    // between its points, as a polygon around its centre.
    static QList<QPointF> sparkleOutline(double size);
    // The bubble's tail below a body `width` by `bodyHeight`. It starts a
    // little inside the body so that no seam shows where the two meet.
    static QList<QPointF> tailOutline(double width, double bodyHeight);
    // The backdrop's diagonal gradient (top-left to bottom-right) as a turned
    // rectangle with a vertical one: its top edge passes through the top-left
    // corner across the diagonal, and its sides touch the other two corners.
    // Keys: x, y, width, height (before turning) and rotation (degrees).
    static QVariantMap backdropFrame(double width, double height);
    // A soft shadow (a blur of `sigma` pixels of a shape at `peak` opacity)
    // as layers of the shape grown by x pixels (negative: shrunk), each of
    // opacity y, drawn largest first: together they follow the blur's fall-off
    // across an edge in steps of `step` pixels.
    static QList<QPointF> shadowLayers(double sigma, double peak, double step);

    Q_INVOKABLE QVariantList dotsFor(double width, double height) const { return points(neuralDots(width, height)); }
    Q_INVOKABLE QVariantList linesFor(double width, double height) const;
    Q_INVOKABLE QVariantList stopsFor(double v) const;
    Q_INVOKABLE QVariantList gradientFor(const QString &iconTheme) const;
    Q_INVOKABLE QVariantMap backdropFor(double width, double height) const { return backdropFrame(width, height); }
    // The bubble's shadow: a 16 px canvas blur (sigma 8) of the outline at a
    // quarter of a quarter opacity.
    Q_INVOKABLE QVariantList bubbleShadow() const { return points(shadowLayers(8, 0.0625, 2)); }
    Q_INVOKABLE double pulse(double controllerValue, double phase) const
    {
        return sparkleScale(controllerValue, phase);
    }

private:
    static QVariantList points(const QList<QPointF> &list);
};
