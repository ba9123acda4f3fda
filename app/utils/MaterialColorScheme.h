#pragma once

#include <QColor>
#include <QHash>
#include <QString>

// Material 3 colours from a seed: CAM16/HCT colour science, tonal palettes and
// the tonal-spot scheme (standard contrast). Written once here; the theme
// object and every screen read the result.
namespace MaterialColor
{

struct Hct {
    double hue = 0;
    double chroma = 0;
    double tone = 0;
};

Hct hctFromArgb(QRgb argb);
// The sRGB colour closest to the given hue, chroma and tone (tone is exact
// within rounding; chroma is reduced when the colour would leave the gamut).
QRgb argbFromHct(double hue, double chroma, double tone);
double lstarFromArgb(QRgb argb);

// A palette of one hue and chroma over tones 0..100.
struct TonalPalette {
    double hue = 0;
    double chroma = 0;
    QRgb tone(int t) const;
};

// The role names of the scheme, in the toolkit's naming.
struct ColorScheme {
    bool dark = false;
    QHash<QString, QRgb> roles;
    QRgb role(const QString &name) const { return roles.value(name); }
};

ColorScheme tonalSpotScheme(QRgb seed, bool dark);

} // namespace MaterialColor
