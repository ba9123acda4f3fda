// Draws the shipped persona pictures: each pack entry's emoji from Noto Color
// Emoji on a soft gradient, written as WebP, and the assistant persona's
// picture as PNG. Runs at build time; nothing it writes is committed.
//
//   parvel-persona-packs <output folder> <NotoColorEmoji.ttf>

#include "utils/PersonaPackCatalog.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextStream>

#include <cstdio>

namespace
{

// Loads the emoji font, then walks the persona catalogue, painting each entry in memory and saving
// it under the entry's own asset path; the assistant's picture follows last. The first failure
// ends the run with a non-zero exit code, 2 for a wrong argument count and 1 for the rest, so the
// caller can tell that the set is incomplete.
constexpr int kSide = 384;

// Spreads the hues evenly round the colour wheel: index 3 of 12 gives 0.25. The cast keeps the
// division from being cut to 0.
QColor hueColor(int index, int count, double lightness)
{
    return QColor::fromHslF(double(index) / count, 0.55, lightness);
}

QImage drawPicture(const QString &emoji, const QString &family, QColor top, QColor bottom)
{
    // A new QImage has undefined pixels; the opaque gradient fills them all before the glow and
    // the emoji go on top.
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    QLinearGradient ground(0, 0, kSide, kSide);
    ground.setColorAt(0, top);
    ground.setColorAt(1, bottom);
    painter.fillRect(image.rect(), ground);
    QRadialGradient glow(kSide / 2.0, kSide * 0.45, kSide * 0.45);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(image.rect(), glow);
    // The colour glyphs are bitmaps of 109 px: draw them there and scale the
    // painter, so every Qt version takes the same path.
    QFont font(family);
    font.setPixelSize(109);
    painter.setFont(font);
    // 384 * 0.58 / 109 is about 2.04, so the glyph is drawn at roughly twice its size.
    const double zoom = kSide * 0.58 / 109.0;
    // Moving before scaling keeps the offset in picture pixels. The text rectangle is then centred
    // on that point, slightly below the middle.
    painter.translate(kSide / 2.0, kSide * 0.52);
    painter.scale(zoom, zoom);
    painter.drawText(QRectF(-80, -70, 160, 140), Qt::AlignCenter, emoji);
    painter.end();
    return image;
}

bool writePicture(const QImage &image, const QString &path, const char *format)
{
    if (!image.save(path, format, 82)) {
        std::fprintf(stderr, "parvel-persona-packs: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object exists, because Qt picks its platform there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: parvel-persona-packs <output folder> <NotoColorEmoji.ttf>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    // A font that failed to load has the id -1 and yields no families, so one check covers both.
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty()) {
        std::fprintf(stderr, "parvel-persona-packs: cannot load the emoji font %s\n", argv[2]);
        return 1;
    }
    if (!QDir().mkpath(out + QStringLiteral("/assets/images/persona_pack"))) return 1;
    const auto &entries = PersonaPackCatalog::entries();
    for (int i = 0; i < entries.size(); ++i) {
        const PersonaPackEntry &entry = entries.at(i);
        // The lower colour is the hue seven entries on, wrapping at the end: of 20 entries, 15
        // takes hue 2.
        const QImage picture = drawPicture(entry.emoji, families.first(), hueColor(i, entries.size(), 0.62),
                                           hueColor((i + 7) % entries.size(), entries.size(), 0.30));
        if (!writePicture(picture, out + QLatin1Char('/') + entry.assetPath, "WEBP")) return 1;
    }
    const QImage assistant =
        drawPicture(QStringLiteral("🤖"), families.first(), QColor(0x7F, 0xC8, 0xDC), QColor(0x1E, 0x4E, 0x66));
    if (!writePicture(assistant, out + QStringLiteral("/assets/images/parvel_persona.png"), "PNG")) return 1;
    return 0;
}
