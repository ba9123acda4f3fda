#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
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

    Q_INVOKABLE QVariantList dotsFor(double width, double height) const;
    Q_INVOKABLE QVariantList linesFor(double width, double height) const;
    Q_INVOKABLE QVariantList stopsFor(double v) const;
    Q_INVOKABLE QVariantList gradientFor(const QString &iconTheme) const;
    Q_INVOKABLE double pulse(double controllerValue, double phase) const
    {
        return sparkleScale(controllerValue, phase);
    }
};
