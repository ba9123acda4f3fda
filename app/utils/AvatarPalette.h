#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

// Two colours taken from an avatar picture: the colour of its surroundings
// (`primary`) and a clearly different accent (`secondary`). Channels are reals
// 0..1; extracted colours are opaque.
struct PaletteColor {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;

    static PaletteColor fromArgb(quint32 argb);
    // 8 bits per channel, alpha on top.
    quint32 toArgb() const;
    bool operator==(const PaletteColor &) const = default;
};

struct PaletteHsl {
    double h = 0.0; // degrees 0..360, 0 without chroma
    double s = 0.0;
    double l = 0.0;
};

class AvatarPalette
{
public:
    static constexpr quint32 kDefaultPrimary = 0xFF5CE1FF;
    static constexpr quint32 kDefaultSecondary = 0xFF2B6CFF;
    // Pictures are read at this size whatever their own, so the cost is fixed.
    static constexpr int kSampleSize = 96;
    // A second colour closer than this to the first is not distinct enough.
    static constexpr double kMinAccentDistance = 48.0;

    PaletteColor primary;
    PaletteColor secondary;

    static AvatarPalette defaults(quint32 primary = kDefaultPrimary, quint32 secondary = kDefaultSecondary);

    // Reads the file scaled to 96 x 96 and extracts; any failure (missing,
    // empty, undecodable, over Qt's allocation limit) gives the defaults.
    // Blocking: run it off the UI thread.
    static AvatarPalette fromFile(const QString &path, quint32 defaultPrimary = kDefaultPrimary,
                                  quint32 defaultSecondary = kDefaultSecondary);
    // The extraction over an already scaled picture (any size works).
    static AvatarPalette fromImage(const QImage &image, quint32 defaultPrimary = kDefaultPrimary,
                                   quint32 defaultSecondary = kDefaultSecondary);

    static PaletteHsl toHsl(const PaletteColor &c);
    static PaletteColor fromHsl(const PaletteHsl &hsl, double alpha = 1.0);
    // Saturation and lightness moved to the middle so the colour shows through glass.
    static PaletteColor _liftForGlass(const PaletteColor &c);
    // A cool complement: hue + 140 (an orange-yellow result becomes 195), S 0.55, L 0.48.
    static PaletteColor _complementCool(const PaletteColor &c);
    // Euclidean RGB distance on the 0..255 scale.
    static double _colorDistance(const PaletteColor &a, const PaletteColor &b);
    // Whether `candidate` is far enough from `primary` to be the accent.
    static bool isDistinctAccent(const PaletteColor &primary, const PaletteColor &candidate);
    // `c` moved 45 % of the way toward the default secondary, channel by channel.
    static quint32 towardDefaultSecondary(quint32 argb);

    bool operator==(const AvatarPalette &) const = default;

private:
    static AvatarPalette _fallbackFromLooseSample(const QImage &rgba, const AvatarPalette &fallback);
};
