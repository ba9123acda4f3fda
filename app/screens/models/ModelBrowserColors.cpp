/*
 * Turns the names of tones and badges into colours. Both lookups keep no state: the caller passes
 * in its own colours and the dark flag, and an unknown name gets a default instead of an error.
 */
#include "screens/models/ModelBrowserColors.h"

using namespace Qt::StringLiterals;

namespace
{

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QVariantMap badgeColors(const QColor &base, const QColor &text)
{
    // Fill and border share one base at 14% and 28% opacity, so the edge stands out from the fill.
    return {{u"fill"_s, withAlpha(base, 0.14)}, {u"border"_s, withAlpha(base, 0.28)}, {u"text"_s, text}};
}

} // namespace

QColor ModelBrowserColors::tone(const QString &name, const QColor &primary, const QColor &error)
{
    if (name == u"green") return QColor(0x3D, 0xDC, 0x84);
    if (name == u"amber") return QColor(0xFF, 0xB7, 0x4D);
    if (name == u"lilac") return QColor(0xB3, 0x9D, 0xDB);
    if (name == u"blue") return QColor(0x64, 0xB5, 0xF6);
    if (name == u"error") return error;
    return primary;
}

QVariantMap ModelBrowserColors::badge(const QString &name, const QColor &primary, bool dark)
{
    if (name == u"loaded") return badgeColors(QColor(0x34, 0xD3, 0x99), QColor(0x6E, 0xE7, 0xB7));
    if (name == u"selected") return badgeColors(primary, primary);
    if (name == u"format" || name == u"reasoning")
        return badgeColors(QColor(0xA7, 0x8B, 0xFA), QColor(0xC4, 0xB5, 0xFD));
    if (name == u"quant") return badgeColors(QColor(0xFB, 0xBF, 0x24), QColor(0xFC, 0xD3, 0x4D));
    // Any other badge name ends here, in light grey for dark mode and dark grey otherwise.
    const QColor ink = dark ? QColor(0xE5, 0xE7, 0xEB) : QColor(0x37, 0x41, 0x51);
    return badgeColors(ink, ink);
}
