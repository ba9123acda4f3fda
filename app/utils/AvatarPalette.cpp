#include "utils/AvatarPalette.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

bool paletteInSkinBox(const PaletteHsl &c)
{
    const bool warm = c.h >= 8 && c.h <= 55 && c.s >= 0.12 && c.s <= 0.72 && c.l >= 0.22 && c.l <= 0.88;
    const bool muted = c.h >= 5 && c.h <= 45 && c.s >= 0.08 && c.s <= 0.35 && c.l >= 0.15 && c.l <= 0.55;
    return warm || muted;
}

double paletteHueFactor(double h)
{
    if (h >= 75 && h <= 200) return 2.4;
    if (h > 200 && h <= 265) return 2.1;
    if (h > 265 && h <= 320) return 1.35;
    if (h >= 55 && h < 75) return 1.15;
    return 0.45;
}

// Buckets keyed by the top 5 bits of each channel, kept in first-insertion order.
class PaletteBuckets
{
public:
    PaletteBuckets() : m_slot(32768, -1) {}
    void add(int r, int g, int b, double weight)
    {
        const int key = (r / 8) * 1024 + (g / 8) * 32 + (b / 8);
        if (m_slot[key] < 0) {
            m_slot[key] = int(m_entries.size());
            m_entries.push_back({key, 0.0});
        }
        m_entries[m_slot[key]].second += weight;
    }
    bool isEmpty() const { return m_entries.empty(); }
    // Heaviest first; equal weights keep their insertion order.
    std::vector<PaletteColor> byWeight() const
    {
        std::vector<std::pair<int, double>> sorted = m_entries;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        std::vector<PaletteColor> out;
        out.reserve(sorted.size());
        for (const auto &[key, weight] : sorted)
            out.push_back({((key >> 10) & 31) * 8 / 255.0, ((key >> 5) & 31) * 8 / 255.0, (key & 31) * 8 / 255.0, 1.0});
        return out;
    }

private:
    std::vector<int> m_slot;
    std::vector<std::pair<int, double>> m_entries;
};

double paletteCentreDistance(int x, int y, int w, int h)
{
    return std::max(std::abs((x + 0.5) / w - 0.5), std::abs((y + 0.5) / h - 0.5));
}

PaletteHsl paletteHslOf8(int r, int g, int b)
{
    return AvatarPalette::toHsl({r / 255.0, g / 255.0, b / 255.0, 1.0});
}

} // namespace

PaletteColor PaletteColor::fromArgb(quint32 argb)
{
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            ((argb >> 24) & 0xFF) / 255.0};
}

quint32 PaletteColor::toArgb() const
{
    const auto byte = [](double v) { return quint32(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

AvatarPalette AvatarPalette::defaults(quint32 primary, quint32 secondary)
{
    return {PaletteColor::fromArgb(primary), PaletteColor::fromArgb(secondary)};
}

PaletteHsl AvatarPalette::toHsl(const PaletteColor &c)
{
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double l = (mx + mn) / 2.0;
    const double chroma = mx - mn;
    if (chroma <= 0.0) return {0.0, 0.0, l};
    const double s = chroma / (1.0 - std::abs(2.0 * l - 1.0));
    double h;
    if (mx == c.r)
        h = 60.0 * std::fmod((c.g - c.b) / chroma, 6.0);
    else if (mx == c.g)
        h = 60.0 * ((c.b - c.r) / chroma + 2.0);
    else
        h = 60.0 * ((c.r - c.g) / chroma + 4.0);
    if (h < 0) h += 360.0;
    return {h, std::clamp(s, 0.0, 1.0), l};
}

PaletteColor AvatarPalette::fromHsl(const PaletteHsl &hsl, double alpha)
{
    const double chroma = (1.0 - std::abs(2.0 * hsl.l - 1.0)) * hsl.s;
    const double hp = std::fmod(hsl.h, 360.0) / 60.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = chroma, g = x;
    else if (hp < 2)
        r = x, g = chroma;
    else if (hp < 3)
        g = chroma, b = x;
    else if (hp < 4)
        g = x, b = chroma;
    else if (hp < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    const double m = hsl.l - chroma / 2.0;
    return {r + m, g + m, b + m, alpha};
}

PaletteColor AvatarPalette::_liftForGlass(const PaletteColor &c)
{
    PaletteHsl hsl = toHsl(c);
    hsl.s = std::clamp(1.15 * hsl.s, 0.35, 0.92);
    hsl.l = std::clamp(0.92 * hsl.l + 0.08, 0.28, 0.72);
    return fromHsl(hsl, c.a);
}

PaletteColor AvatarPalette::_complementCool(const PaletteColor &c)
{
    double h = std::fmod(toHsl(c).h + 140.0, 360.0);
    if (h >= 20 && h <= 60) h = 195;
    return fromHsl({h, 0.55, 0.48}, 1.0);
}

double AvatarPalette::_colorDistance(const PaletteColor &a, const PaletteColor &b)
{
    const double dr = (a.r - b.r) * 255.0, dg = (a.g - b.g) * 255.0, db = (a.b - b.b) * 255.0;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

bool AvatarPalette::isDistinctAccent(const PaletteColor &primary, const PaletteColor &candidate)
{
    return _colorDistance(primary, candidate) > kMinAccentDistance;
}

quint32 AvatarPalette::towardDefaultSecondary(quint32 argb)
{
    quint32 out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const double c = (argb >> shift) & 0xFF;
        const double t = (kDefaultSecondary >> shift) & 0xFF;
        out |= quint32(std::lround(c + (t - c) * 0.45)) << shift;
    }
    return out;
}

AvatarPalette AvatarPalette::fromFile(const QString &path, quint32 defaultPrimary, quint32 defaultSecondary)
{
    const AvatarPalette fallback = defaults(defaultPrimary, defaultSecondary);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() <= 0) return fallback;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Decoding straight at 96 x 96 keeps a 12 MP picture cheap; what Qt still
    // refuses (its allocation limit) simply yields the defaults.
    reader.setScaledSize(QSize(kSampleSize, kSampleSize));
    QImage image = reader.read();
    if (image.isNull()) return fallback;
    if (image.size() != QSize(kSampleSize, kSampleSize))
        image = image.scaled(kSampleSize, kSampleSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return fromImage(image, defaultPrimary, defaultSecondary);
}

AvatarPalette AvatarPalette::fromImage(const QImage &source, quint32 defaultPrimary, quint32 defaultSecondary)
{
    const AvatarPalette fallback = defaults(defaultPrimary, defaultSecondary);
    if (source.isNull() || source.width() < 1 || source.height() < 1) return fallback;
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return fallback;
    const int w = rgba.width(), h = rgba.height();
    PaletteBuckets buckets;
    for (int y = 0; y < h; ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2], a = row[x * 4 + 3];
            if (a < 200) continue;
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            if (mx < 24 || mn > 235 || mx - mn < 22) continue;
            const PaletteHsl hsl = paletteHslOf8(r, g, b);
            if (paletteInSkinBox(hsl)) continue;
            const double d = paletteCentreDistance(x, y, w, h);
            const double weight = (0.35 + 1.65 * 2.0 * d) * paletteHueFactor(hsl.h) * (0.4 + 1.8 * hsl.s) *
                                  (1.0 - std::min(0.85, 1.2 * std::abs(hsl.l - 0.45)));
            buckets.add(r, g, b, weight);
        }
    }
    if (buckets.isEmpty()) return _fallbackFromLooseSample(rgba, fallback);

    const std::vector<PaletteColor> ordered = buckets.byWeight();
    AvatarPalette out{_liftForGlass(ordered.front()), fallback.secondary};
    for (size_t i = 1; i < ordered.size(); ++i) {
        const PaletteColor lifted = _liftForGlass(ordered[i]);
        if (isDistinctAccent(out.primary, lifted)) {
            out.secondary = lifted;
            break;
        }
    }
    if (!isDistinctAccent(out.primary, out.secondary)) out.secondary = _complementCool(out.primary);
    return out;
}

AvatarPalette AvatarPalette::_fallbackFromLooseSample(const QImage &rgba, const AvatarPalette &fallback)
{
    const int w = rgba.width(), h = rgba.height();
    PaletteBuckets buckets;
    for (int y = 0; y < h; ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2], a = row[x * 4 + 3];
            if (a < 200 || paletteInSkinBox(paletteHslOf8(r, g, b))) continue;
            buckets.add(r, g, b, 0.5 + 2.0 * paletteCentreDistance(x, y, w, h));
        }
    }
    if (buckets.isEmpty()) return fallback;
    const std::vector<PaletteColor> ordered = buckets.byWeight();
    const PaletteColor primary = _liftForGlass(ordered.front());
    return {primary, ordered.size() < 2 ? _complementCool(primary) : _liftForGlass(ordered[1])};
}
