/*
 * Paints the newest camera frame of a scanner it does not own: setScanner subscribes to
 * frameChanged, which schedules a repaint, and paint then pulls lastFrame.
 */
#include "remote/screens/QrScannerView.h"

#include "remote/QrCodeScanner.h"

#include <QPainter>

QrScannerView::QrScannerView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // The fill stays visible whenever paint returns early, so a missing scanner or frame shows
    // black.
    setFillColor(Qt::black);
}

QObject *QrScannerView::scanner() const
{
    return m_scanner;
}

void QrScannerView::setScanner(QObject *scanner)
{
    // An object of another type casts to null and is treated as no scanner.
    auto *typed = qobject_cast<QrCodeScanner *>(scanner);
    if (typed == m_scanner) return;
    disconnect(m_frameConnection);
    m_scanner = typed;
    if (typed) m_frameConnection = connect(typed, &QrCodeScanner::frameChanged, this, [this] { update(); });
    update();
    Q_EMIT scannerChanged();
}

void QrScannerView::paint(QPainter *painter)
{
    if (!m_scanner) return;
    const QImage frame = m_scanner->lastFrame();
    if (frame.isNull() || width() <= 0 || height() <= 0) return;
    // Cover: the frame fills the item and its overflow is cut.
    const QSizeF target = QSizeF(frame.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatioByExpanding);
    // A 640x480 frame in a 300x300 item scales to 400x300 and starts at x = -50, losing 50 on both
    // sides.
    const QRectF placed((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(),
                        target.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(placed, frame);
}
