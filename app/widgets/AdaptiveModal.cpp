/*
 * Opens a QML panel over a window, drawn as a sheet or a dialog depending on the window's width.
 * Options pass from a QML map through optionsFromMap() and layoutFor() into a layout map, which
 * showAdaptiveModal() gives to a newly created popup along with the builder and the callback. The
 * popup is tied to both the window's content item and the calling item, and is deleted after its
 * answer or when either goes away.
 */
#include "widgets/AdaptiveModal.h"

#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "widgets/AdaptiveLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

AdaptiveModal::AdaptiveModal(QObject *parent) : QObject(parent) {}

// A missing or unusable entry leaves the default in place. The limits must be above zero, so a
// dialogMaxWidth of -5 keeps 600, while a corner radius of 0 is accepted and gives square corners.
AdaptiveModal::Options AdaptiveModal::optionsFromMap(const QVariantMap &map)
{
    Options o;
    if (const QVariant v = map.value(QStringLiteral("backgroundColor")); v.isValid() && !v.isNull()) {
        const QColor c = v.value<QColor>();
        if (c.isValid()) o.backgroundColor = c;
    }
    if (const QVariant v = map.value(QStringLiteral("dialogBorderRadius")); v.isValid() && !v.isNull())
        o.dialogBorderRadius = v.toDouble();
    if (const QVariant v = map.value(QStringLiteral("dialogMaxHeightFraction")); v.isValid() && v.toDouble() > 0)
        o.dialogMaxHeightFraction = v.toDouble();
    if (const QVariant v = map.value(QStringLiteral("dialogMaxWidth")); v.isValid() && v.toDouble() > 0)
        o.dialogMaxWidth = v.toDouble();
    if (const QVariant v = map.value(QStringLiteral("shape")); v.isValid() && !v.isNull()) o.shape = v.toDouble();
    o.showDragHandle = map.value(QStringLiteral("showDragHandle"), false).toBool();
    return o;
}

AdaptiveModal::Layout AdaptiveModal::layoutFor(QSizeF window, const Options &o, const QColor &surface,
                                               const QColor &sheetDefault)
{
    Layout l;
    // A width of exactly 760 is already a dialog.
    l.sheet = !AdaptiveLayout::isTabletClassLayout(window.width());
    if (l.sheet) {
        // Full width, up to the full height; the dialog's limits do not apply.
        l.dragHandle = o.showDragHandle;
        // Unlike a dialog, a sheet keeps a transparent colour it was given, and without a colour
        // or a drag handle it is transparent too.
        l.background =
            o.backgroundColor ? *o.backgroundColor : (o.showDragHandle ? sheetDefault : QColor(Qt::transparent));
        l.radius = o.shape.value_or(kSheetRadius);
        l.minWidth = l.maxWidth = window.width();
        l.maxHeight = window.height();
        return l;
    }
    // A dialog is never see-through: no colour or a transparent one gives the surface colour.
    l.background = (o.backgroundColor && o.backgroundColor->alpha() > 0) ? *o.backgroundColor : surface;
    l.radius = o.dialogBorderRadius.value_or(kDialogRadius);
    l.marginX = kDialogMarginX;
    l.marginY = kDialogMarginY;
    // For a window of 800 by 600 with default options, the room is 720, the width runs from 320 to
    // 600, and the height stops at min(510, 544) = 510. In a window 300 high the margins decide
    // instead: min(255, 244) = 244. A dialogMaxWidth below 320 lowers the minimum as well, so the
    // minimum never exceeds the maximum.
    const double room = std::max(0.0, window.width() - 2 * kDialogMarginX);
    l.maxWidth = std::min(o.dialogMaxWidth, room);
    l.minWidth = std::min(kDialogMinWidth, l.maxWidth);
    l.maxHeight =
        std::min(window.height() * o.dialogMaxHeightFraction, std::max(0.0, window.height() - 2 * kDialogMarginY));
    return l;
}

QVariantMap AdaptiveModal::layout(double windowWidth, double windowHeight, const QVariantMap &options,
                                  const QColor &surface, const QColor &sheetDefault) const
{
    const Layout l = layoutFor(QSizeF(windowWidth, windowHeight), optionsFromMap(options), surface, sheetDefault);
    // These keys are what QML reads. marginX and marginY are not among them; the size limits
    // already allow for the margins.
    return {
        {QStringLiteral("sheet"), l.sheet},           {QStringLiteral("background"), l.background},
        {QStringLiteral("dragHandle"), l.dragHandle}, {QStringLiteral("radius"), l.radius},
        {QStringLiteral("minWidth"), l.minWidth},     {QStringLiteral("maxWidth"), l.maxWidth},
        {QStringLiteral("maxHeight"), l.maxHeight},
    };
}

QObject *AdaptiveModal::showAdaptiveModal(QQuickItem *context, QQmlComponent *builder, const QVariantMap &options,
                                          const QJSValue &onClosed)
{
    QQmlEngine *engine = qmlEngine(this);
    // qmlEngine() finds an engine only for an object made by QML, and an item has a window only
    // while it is in a scene; otherwise nothing opens and the caller gets null.
    if (!context || !builder || !engine || !context->window()) return nullptr;
    QQuickItem *host = context->window()->contentItem();
    const AppThemeData *theme = ThemeProvider::instance().theme();
    const QVariantMap layoutMap =
        layout(host->width(), host->height(), options, theme->surface(), theme->surfaceContainerLow());

    QQmlComponent popupType(engine);
    popupType.setData("import Parvel.App\nAdaptiveModalPopup {}\n",
                      QUrl(QStringLiteral("qrc:/parvel/AdaptiveModalHost.qml")));
    // Initial properties are set before creation completes, so the popup's bindings and completion
    // handlers already see them.
    QObject *popup =
        popupType.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(host)},
                                               {QStringLiteral("layout"), layoutMap},
                                               {QStringLiteral("builder"), QVariant::fromValue(builder)},
                                               {QStringLiteral("callback"), QVariant::fromValue(onClosed)}});
    if (!popup) {
        for (const auto &e : popupType.errors())
            qWarning("%s", qPrintable(e.toString()));
        return nullptr;
    }
    // The `parent` property above is set for QML; this QObject parent makes the popup die with the
    // window's content item. Explicit C++ ownership keeps the JavaScript garbage collector from
    // deleting it when the caller drops the returned value.
    popup->setParent(host);
    QJSEngine::setObjectOwnership(popup, QJSEngine::CppOwnership);
    // One panel, one answer: the popup goes away once it has delivered it.
    connect(popup, SIGNAL(finished(QVariant)), popup, SLOT(deleteLater()));
    // A screen that goes away takes its panel with it, without calling back into it.
    connect(context, &QObject::destroyed, popup, [popup] {
        // deleteLater() waits for the event loop, so the callback is cleared first for the time in
        // between. With the popup as the connection's context, this never runs after the popup is
        // gone.
        popup->setProperty("callback", QVariant());
        popup->setProperty("delivered", true);
        popup->deleteLater();
    });
    // Called by name since the popup is known here only as a QObject, and last, so that an answer
    // given while opening finds the connections in place.
    QMetaObject::invokeMethod(popup, "open");
    return popup;
}
