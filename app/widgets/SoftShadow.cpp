/*
 * Builds a shadow picture in two stages: grab fetches the source's alpha into m_mask
 * asynchronously, and compose blurs, tints and stacks it into m_picture, which paint only draws.
 * Changes to the source, the revision, the window or the visibility go through scheduleGrab, while
 * a change of layers starts at compose with the mask already held. Sizes in layers are in item
 * units; m_maskScale, stored together with the mask, turns them into device pixels.
 */
#include "widgets/SoftShadow.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

// Three box widths whose repeated blur comes close to a gaussian of `sigma`.
std::array<int, 3> shadowBoxWidths(double sigma)
{
    constexpr int passes = 3;
    // The width one box would need if all three were equal. For sigma 2 it is about 4.12, so lower
    // becomes 3 and upper 5; wantLower is 1.5, rounded to 2, and the widths are 3, 3 and 5.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    // Widths stay odd so that each box has a middle pixel and the blur does not shift the picture;
    // upper, 2 more, is odd as well.
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double wantLower =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(wantLower));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[size_t(i)] = i < lowerCount ? lower : upper;
    return widths;
}

// One box blur of `radius` along lines of `length` values `step` apart, `lines`
// lines starting `lineStep` apart; outside the picture counts as clear.
void shadowBoxPass(const std::vector<int> &from, std::vector<int> &to, int length, int lines, int step, int lineStep,
                   int radius)
{
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = line * lineStep;
        const auto at = [&](int i) { return i < 0 || i >= length ? 0 : from[size_t(base + i * step)]; };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        for (int i = 0; i < length; ++i) {
            // Integer division rounded to nearest: a sum of 5 over a window of 3 gives (10 + 3) /
            // 6 = 2.
            to[size_t(base + i * step)] = (2 * sum + window) / (2 * window);
            // Slides the window by one value, adding the one that enters and dropping the one that
            // leaves, so the cost does not grow with the radius. The reads come from `from`, which
            // therefore must not be the same buffer as `to`.
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

} // namespace

SoftShadow::SoftShadow(QQuickItem *parent) : QQuickPaintedItem(parent) {}

SoftShadow::~SoftShadow() = default;

void SoftShadow::setSource(QQuickItem *source)
{
    if (m_source == source) return;
    // The old source may live on, and its size changes must no longer trigger grabs here.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &QQuickItem::widthChanged, this, &SoftShadow::scheduleGrab);
        connect(m_source, &QQuickItem::heightChanged, this, &SoftShadow::scheduleGrab);
        connect(m_source, &QQuickItem::visibleChanged, this, &SoftShadow::scheduleGrab);
    }
    Q_EMIT sourceChanged();
    scheduleGrab();
}

void SoftShadow::setLayers(const QVariantList &layers)
{
    if (m_layers == layers) return;
    m_layers = layers;
    Q_EMIT layersChanged();
    // The outline is unchanged, so the mask is used again without a new grab.
    compose();
    update();
}

void SoftShadow::setRevision(const QVariant &revision)
{
    if (m_revision == revision) return;
    m_revision = revision;
    Q_EMIT revisionChanged();
    scheduleGrab();
}

double SoftShadow::sigmaForBlur(double blur)
{
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

qreal SoftShadow::reach() const
{
    qreal most = 0;
    for (const QVariant &entry : m_layers) {
        const QVariantMap layer = entry.toMap();
        const qreal offset = std::max(std::abs(layer.value(QStringLiteral("dx")).toReal()),
                                      std::abs(layer.value(QStringLiteral("dy")).toReal()));
        // Three sigma is where a gaussian has all but faded. Blur 10 with dy 4 gives sigma 6.27,
        // so 18.8 + 4, rounded up to 23. The larger offset counts for all four sides, whatever its
        // direction.
        most = std::max(most, 3 * sigmaForBlur(layer.value(QStringLiteral("blur")).toReal()) + offset);
    }
    return std::ceil(most);
}

QImage SoftShadow::blurredAlpha(const QImage &alpha, double sigma)
{
    const QImage in = alpha.format() == QImage::Format_Alpha8 ? alpha : alpha.convertToFormat(QImage::Format_Alpha8);
    const int w = in.width();
    const int h = in.height();
    if (w == 0 || h == 0 || sigma <= 0) return in;
    std::vector<int> a(size_t(w) * size_t(h));
    std::vector<int> b(a.size());
    for (int y = 0; y < h; ++y) {
        const uchar *row = in.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = row[x];
    }
    // Each round goes from a to b and back, so the result ends in a again. A row pass steps by 1
    // and moves on by w; a column pass swaps the two.
    for (int width : shadowBoxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        shadowBoxPass(a, b, w, h, 1, w, radius); // along the rows
        shadowBoxPass(b, a, h, w, w, 1, radius); // down the columns
    }
    QImage out(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::clamp(a[size_t(y * w + x)], 0, 255));
    }
    return out;
}

void SoftShadow::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        watchWindow();
        scheduleGrab();
    } else if (change == ItemVisibleHasChanged && value.boolValue) {
        scheduleGrab();
    }
}

void SoftShadow::watchWindow()
{
    // Drops the connection to the former window first; when the item has left its scene, window()
    // is null and nothing is connected in its place.
    disconnect(m_windowShown);
    if (QQuickWindow *shownIn = window())
        m_windowShown = connect(shownIn, &QWindow::visibleChanged, this, [this](bool shown) {
            if (shown) scheduleGrab();
        });
}

void SoftShadow::scheduleGrab()
{
    // Several changes in one turn, such as width and height together, share one grab.
    if (m_grabQueued) return;
    m_grabQueued = true;
    // Once per turn of the event loop, after the layout has settled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the grab, so a change that arrives while it runs can queue the next
            // one.
            m_grabQueued = false;
            grab();
        },
        Qt::QueuedConnection);
}

void SoftShadow::grab()
{
    // A grab needs a shown window and something to grab; it comes again when they are there.
    QQuickWindow *shownIn = window();
    if (!m_source || !shownIn || !shownIn->isVisible() || !isVisible() || !m_source->isVisible()) return;
    if (m_source->width() < 1 || m_source->height() < 1) return;
    const qreal scale = shownIn->effectiveDevicePixelRatio();
    // Rounded up to whole device pixels: 200 by 50.5 at scale 1.5 asks for 300 by 76.
    const QSize size(int(std::ceil(m_source->width() * scale)), int(std::ceil(m_source->height() * scale)));
    QSharedPointer<QQuickItemGrabResult> result = m_source->grabToImage(size);
    if (!result) return;
    // The older grab, if any, is let go here, outside its own signal.
    m_pending = result;
    QQuickItemGrabResult *asked = result.data();
    // The lambda holds a plain pointer because a shared one, stored in the result's own
    // connection, would keep the result alive. m_pending owns it until a newer grab takes its
    // place. The scale is captured as well, since the window's ratio may differ by the time the
    // image arrives.
    connect(asked, &QQuickItemGrabResult::ready, this, [this, asked, scale] {
        if (m_pending.data() != asked) return; // a newer grab is on its way
        m_mask = asked->image().convertToFormat(QImage::Format_Alpha8);
        m_maskScale = scale;
        compose();
        update();
    });
}

void SoftShadow::compose()
{
    // Remembered so that readyChanged is sent only when a picture appears or goes away, not when
    // one replaces another.
    const bool wasReady = ready();
    m_picture = QImage();
    if (!m_mask.isNull() && !m_layers.isEmpty()) {
        const int pad = int(std::ceil(reach() * m_maskScale));
        const QSize size(m_mask.width() + 2 * pad, m_mask.height() + 2 * pad);
        // The clear margin must be there before the blur, which cannot spread beyond the image it
        // is given.
        QImage padded(size, QImage::Format_Alpha8);
        padded.fill(0);
        // Copied row by row because QImage pads its scan lines to 4 bytes, so a row can be longer
        // than its width.
        for (int y = 0; y < m_mask.height(); ++y)
            std::copy_n(m_mask.constScanLine(y), m_mask.width(), padded.scanLine(y + pad) + pad);
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter composed(&picture);
        for (const QVariant &entry : m_layers) {
            const QVariantMap layer = entry.toMap();
            const QColor colour = layer.value(QStringLiteral("color")).value<QColor>();
            const double sigma = sigmaForBlur(layer.value(QStringLiteral("blur")).toReal()) * m_maskScale;
            QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
            tinted.fill(colour);
            QPainter cut(&tinted);
            // DestinationIn keeps the tint only in proportion to the blurred alpha, so the
            // colour's own opacity is multiplied in too.
            cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            cut.drawImage(0, 0, blurredAlpha(padded, sigma));
            cut.end();
            composed.drawImage(QPointF(layer.value(QStringLiteral("dx")).toReal() * m_maskScale,
                                       layer.value(QStringLiteral("dy")).toReal() * m_maskScale),
                               tinted);
        }
        composed.end();
        m_picture = picture;
    }
    if (ready() != wasReady) Q_EMIT readyChanged();
}

void SoftShadow::paint(QPainter *painter)
{
    if (m_picture.isNull()) return;
    // Scales the device-pixel picture to the item's bounds; it lines up with the source only if
    // the item is the source's size plus reach on each side.
    painter->drawImage(QRectF(0, 0, width(), height()), m_picture);
}
