#pragma once

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// Where a glass popup menu opens so that it always fits: next to its trigger,
// above it when there is more room there (or when asked to prefer upwards).
class GlassPopupMenuPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    struct Input {
        QSizeF overlay; // W, H
        QRectF trigger; // x, y, w, h in overlay coordinates
        int itemCount = 0;
        double menuWidth = 210;
        QPointF offset; // callers use (0, 6) or (0, 8)
        bool alignRight = false;
        bool compact = false;
        bool preferUpwards = false;
        double keyboardInset = 0, topInset = 0, bottomInset = 0;
    };
    struct Result {
        double left = 0, top = 0, maxHeight = 0;
        bool upwards = false;
    };
    static Result place(const Input &in);

    using QObject::QObject;
    // QML form: returns {x, y, maxHeight, upwards}.
    Q_INVOKABLE QVariantMap placeMenu(double overlayWidth, double overlayHeight, double triggerX, double triggerY,
                                      double triggerWidth, double triggerHeight, int itemCount, double menuWidth,
                                      double offsetX, double offsetY, bool alignRight, bool compact,
                                      bool preferUpwards) const;
};
