#pragma once

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlComponent;
class QQuickItem;

Q_MOC_INCLUDE(<QQmlComponent>)
Q_MOC_INCLUDE(<QQuickItem>)

// `showAdaptiveModal`: opens a panel as a bottom sheet on layouts narrower than
// tablet class and as a centred dialog on wider ones, and hands back the value
// the panel was closed with (undefined when it was dismissed).
class AdaptiveModal : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The named options; unset ones take the defaults below.
    struct Options {
        std::optional<QColor> backgroundColor;
        std::optional<double> dialogBorderRadius; // 24 on all corners
        double dialogMaxHeightFraction = 0.85;
        double dialogMaxWidth = 600;
        std::optional<double> shape; // the sheet's top corner radius
        bool showDragHandle = false;
    };
    // Where and how the panel is drawn.
    struct Layout {
        bool sheet = false;
        QColor background;
        bool dragHandle = false;
        double radius = 0; // sheet: top corners; dialog: all corners
        double minWidth = 0;
        double maxWidth = 0; // the window width for a sheet
        double maxHeight = 0;
        double marginX = 0;
        double marginY = 0;
    };
    static constexpr double kDialogMinWidth = 320;
    static constexpr double kDialogMarginX = 40;
    static constexpr double kDialogMarginY = 28;
    static constexpr double kDialogRadius = 24;
    static constexpr double kSheetRadius = 28;

    explicit AdaptiveModal(QObject *parent = nullptr);

    static Options optionsFromMap(const QVariantMap &map);
    // `surface` is the theme's surface colour (dialogs), `sheetDefault` the sheet's default.
    static Layout layoutFor(QSizeF window, const Options &options, const QColor &surface, const QColor &sheetDefault);

    Q_INVOKABLE QVariantMap layout(double windowWidth, double windowHeight, const QVariantMap &options,
                                   const QColor &surface, const QColor &sheetDefault) const;

    // Opens the panel built by `builder` over the window of `context`. The
    // returned popup emits `finished(value)` once; `onClosed`, when callable,
    // is called with the same value. A panel closes itself with
    // `modal.finish(value)` when it declares a `modal` property.
    Q_INVOKABLE QObject *showAdaptiveModal(QQuickItem *context, QQmlComponent *builder, const QVariantMap &options = {},
                                           const QJSValue &onClosed = {});
};
