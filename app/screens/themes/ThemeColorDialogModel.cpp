/*
 * Keeps the colour being edited as hue (0 to 360), saturation, lightness and alpha (0 to 1), next
 * to the hex text that goes with it. The setters, start() and choosePreset() store their values
 * and then call updateHex(), which derives the text from color() and emits changed(). submitHex()
 * goes the other way, from text to values.
 */
#include "screens/themes/ThemeColorDialogModel.h"

#include "screens/themes/ThemeEditorState.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{

double unitClamp(double value)
{
    // std::clamp would pass NaN through, so anything not finite becomes 0, infinity included.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

ThemeColorDialogModel::ThemeColorDialogModel(QObject *parent) : QObject(parent)
{
    start(QColor::fromRgba(ThemeEditorState::kDefaultSeed));
}

void ThemeColorDialogModel::setHue(double value)
{
    m_hue = std::isfinite(value) ? std::clamp(value, 0.0, 360.0) : 0.0;
    updateHex();
}

void ThemeColorDialogModel::setSaturation(double value)
{
    m_saturation = unitClamp(value);
    updateHex();
}

void ThemeColorDialogModel::setLightness(double value)
{
    m_lightness = unitClamp(value);
    updateHex();
}

void ThemeColorDialogModel::setAlpha(double value)
{
    m_alpha = unitClamp(value);
    updateHex();
}

QColor ThemeColorDialogModel::color() const
{
    // m_hue may be 360, the far end of its range; the cap keeps the fraction below 1.
    return QColor::fromHslF(std::min(m_hue, 359.999) / 360.0, m_saturation, m_lightness, m_alpha);
}

QString ThemeColorDialogModel::alphaText() const
{
    return QString::number(std::lround(m_alpha * 100)) + QLatin1Char('%');
}

QStringList ThemeColorDialogModel::presets()
{
    return {QStringLiteral("#E91E63"), QStringLiteral("#F44336"), QStringLiteral("#FF9800"), QStringLiteral("#FFC107"),
            QStringLiteral("#4CAF50"), QStringLiteral("#009688"), QStringLiteral("#2196F3"), QStringLiteral("#3F51B5"),
            QStringLiteral("#673AB7"), QStringLiteral("#9C27B0"), QStringLiteral("#795548"), QStringLiteral("#607D8B"),
            QStringLiteral("#000000"), QStringLiteral("#424242"), QStringLiteral("#9E9E9E"), QStringLiteral("#FFFFFF"),
            QStringLiteral("#E8D5F5"), QStringLiteral("#FCE4F3"), QStringLiteral("#D5E8FC"), QStringLiteral("#E8F5E9")};
}

// Unlike a preset or typed hex, this also sets the alpha. An invalid colour starts as opaque
// black.
void ThemeColorDialogModel::start(const QColor &initial)
{
    setHsl(initial);
    m_alpha = initial.isValid() ? initial.alphaF() : 1.0;
    updateHex();
}

void ThemeColorDialogModel::choosePreset(const QColor &preset)
{
    if (!preset.isValid()) return;
    setHsl(preset);
    updateHex();
}

bool ThemeColorDialogModel::submitHex(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    // Every "#" has been removed by now, so "#FF0000" and "FF0000" both pass, while short forms
    // and forms with alpha are refused and change nothing.
    if (digits.size() != 6) return false;
    // Only the digits themselves: the number parser would also take "0x", a sign or spaces.
    const bool hexDigits = std::all_of(digits.cbegin(), digits.cend(),
                                       [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()) != 0; });
    if (!hexDigits) return false;
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok) return false;
    setHsl(QColor::fromRgb(0xFF000000u | rgb));
    // The text stays as typed; updateHex() would replace it with its own form, so the signal is
    // emitted here instead.
    m_hexText = text;
    Q_EMIT changed();
    return true;
}

// Leaves alpha and the hex text alone and emits nothing, so the caller has to do the rest.
void ThemeColorDialogModel::setHsl(const QColor &color)
{
    const QColor hsl = (color.isValid() ? color : QColor(Qt::black)).toHsl();
    // An achromatic colour has no hue; the slider keeps where it was.
    if (hsl.hslHueF() >= 0) m_hue = hsl.hslHueF() * 360.0;
    m_saturation = hsl.hslSaturationF();
    m_lightness = hsl.lightnessF();
}

void ThemeColorDialogModel::updateHex()
{
    m_hexText = ThemeEditorState::hexOf(color().rgba());
    Q_EMIT changed();
}
