/*
 * Encodes a text into an image of one pixel per module, keeps it, and enlarges it by a whole
 * factor when painting. The setter encodes once per new text, so repaints and resizes reuse the
 * kept image. The static functions touch no item state.
 */
#include "desktop/homehost/ui/QrCodeItem.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    // Encoded before the signal, so a handler reading moduleCount gets the new text's size.
    m_modules = modules(text);
    Q_EMIT textChanged();
    update();
}

QImage QrCodeItem::modules(const QString &text)
{
    if (text.isEmpty()) return {};
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    const int width = code->width;
    QImage image(width, width, QImage::Format_Grayscale8);
    for (int y = 0; y < width; ++y) {
        // QImage pads rows to four bytes (21 modules take 24), so each row is fetched by itself.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = (code->data[y * width + x] & 1) ? 0 : 255;
    }
    return image;
}

QImage QrCodeItem::render(const QString &text, int modulePixels)
{
    const QImage code = modules(text);
    if (code.isNull() || modulePixels < 1) return {};
    const int side = (code.width() + 2 * kQuietModules) * modulePixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.drawImage(QRect(kQuietModules * modulePixels, kQuietModules * modulePixels, code.width() * modulePixels,
                            code.width() * modulePixels),
                      code);
    return image;
}

void QrCodeItem::paint(QPainter *painter)
{
    const int side = int(std::min(width(), height()));
    painter->fillRect(boundingRect(), Qt::white);
    if (m_modules.isNull() || side <= 0) return;
    const int total = m_modules.width() + 2 * kQuietModules;
    // For 21 modules plus margin, 29 in all, a side of 100 gives 3 pixels each, 63 drawn. Below 29
    // it stays at 1, eating into the margin.
    const int pixels = std::max(1, side / total);
    const int drawn = m_modules.width() * pixels;
    const int x = int(width() - drawn) / 2;
    const int y = int(height() - drawn) / 2;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRect(x, y, drawn, drawn), m_modules);
}
