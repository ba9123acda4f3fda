/*
 * Packs a formula's TeX, style, colour and geometry into an image address, then unpacks that
 * address when the picture is requested and paints the finished SVG. urlFor and requestImage must
 * agree on the order and number of the parts. Nothing is typeset here: a formula that the engine's
 * cache does not hold as ready gives a null image.
 */
#include "MathImageProvider.h"

#include "MathEngine.h"

#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

namespace
{

// Pictures are drawn at twice their size so they stay sharp on dense screens.
constexpr double kMathImageScale = 2.0;

} // namespace

MathImageProvider::MathImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void MathImageProvider::installOn(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QLatin1String(kProviderId)))
        engine->addImageProvider(QLatin1String(kProviderId), new MathImageProvider);
}

QString MathImageProvider::urlFor(const QString &tex, bool display, const QColor &color, double em, double top,
                                  double height)
{
    // The URL-safe Base64 alphabet has no slash, so requestImage can split on slashes; TeX "x"
    // ends the address as "eA".
    return QStringLiteral("image://%1/%2/%3/%4/%5/%6/%7")
        .arg(QLatin1String(kProviderId), display ? u"D" : u"T", color.name(QColor::HexArgb).mid(1))
        .arg(em, 0, 'f', 2)
        .arg(top, 0, 'f', 2)
        .arg(height, 0, 'f', 2)
        .arg(
            QString::fromLatin1(tex.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}

QImage MathImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList parts = id.split(u'/');
    if (parts.size() != 6) return {};
    const bool display = parts[0] == u"D";
    const QColor color = QColor::fromString(u'#' + parts[1]);
    const double em = parts[2].toDouble();
    const double top = parts[3].toDouble();
    const double height = parts[4].toDouble();
    const QString tex = QString::fromUtf8(QByteArray::fromBase64(parts[5].toLatin1(), QByteArray::Base64UrlEncoding));
    const std::optional<MathFormula> f = MathEngine::instance().cached(tex, display);
    if (!f || f->state != MathFormula::Ready || em <= 0 || height <= 0) return {};

    QByteArray svg = f->svg;
    // The colour goes in without its alpha, which the painter's opacity adds below.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const double width = f->widthEm * em;
    // Rounding up keeps the last partial pixel: 2.3 em at 16 pixels is 36.8, so 74 after doubling.
    QImage image(QSize(qCeil(width * kMathImageScale), qCeil(height * kMathImageScale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (image.isNull()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kMathImageScale, kMathImageScale);
    painter.setOpacity(color.alphaF());
    // Puts the baseline at top: with top 20, ascent 0.75 em and em 16, the formula starts at 8.
    const double formulaTop = top - f->ascentEm * em;
    renderer.render(&painter, QRectF(0, formulaTop, width, (f->ascentEm + f->descentEm) * em));
    painter.end();
    if (size) *size = image.size();
    return image;
}
