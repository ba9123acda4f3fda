#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The fixed colours of model rows and cards, by the tone names the model
// browser's view model gives its pills and badges.
class ModelBrowserColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "primary", "error", "green", "amber", "lilac" or "blue".
    Q_INVOKABLE static QColor tone(const QString &name, const QColor &primary, const QColor &error);
    // {fill, border, text} of a card badge: "loaded", "selected", "format", "quant", "reasoning" or "neutral".
    Q_INVOKABLE static QVariantMap badge(const QString &name, const QColor &primary, bool dark);
};
