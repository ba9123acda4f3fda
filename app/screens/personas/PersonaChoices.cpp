/*
 * Builds two lists of plain values for pickers: a fixed run of colours, and the on-device models
 * that are ready at the moment of the call. Both are made afresh each time, so a caller that wants
 * newly ready models has to ask again.
 */
#include "screens/personas/PersonaChoices.h"

#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QColor>
#include <QVariantMap>

QVariantList PersonaChoices::accentColors()
{
    static const quint32 shades[] = {0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3,
                                     0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39,
                                     0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF607D8B};
    QVariantList out;
    // fromRgba keeps the top byte as alpha: 0xFFF44336 becomes an opaque colour with red 0xF4,
    // green 0x43 and blue 0x36.
    for (quint32 argb : shades)
        out.append(QColor::fromRgba(argb));
    return out;
}

QVariantList PersonaChoices::readyOnDeviceModels()
{
    QVariantList out;
    for (const LocalModelEntry &e : LocalModelDownloadService::instance().readyEntries()) {
        // An engine other than mlx gets the GGUF kind, so a further engine would need its own case
        // here.
        const QString kind =
            e.info.engine == LocalEngine::mlx ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf");
        QVariantMap row;
        row.insert(QStringLiteral("id"), e.info.id);
        row.insert(QStringLiteral("title"), e.info.displayName);
        row.insert(QStringLiteral("kind"), kind);
        row.insert(QStringLiteral("subtitle"),
                   QString(toString(e.info.engine).toUpper() + QStringLiteral(" \u2022 ") + e.info.quantization));
        out.append(row);
    }
    return out;
}
