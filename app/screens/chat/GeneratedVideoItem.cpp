/*
 * Plays a video by asking a decoder on its own thread for one picture at a time and painting each
 * when it is due. requestFrame() asks, onFrame() receives and works out the wait, and
 * showPending() displays the picture and asks for the next, so decoding stays at most one picture
 * ahead. m_clock and m_clockBasePts tie video time to real time. m_generation changes with each
 * new source or seek, which lets late answers be told apart. The item's own state is touched on
 * its own thread only; the worker gets copies.
 */
#include "GeneratedVideoItem.h"

#include "services/imagegen/VideoDecodeWorker.h"

#include <QFileInfo>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace
{
// The pause before a looped video starts again.
constexpr int kLoopGapMs = 40;
} // namespace

GeneratedVideoItem::GeneratedVideoItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    m_showTimer.setSingleShot(true);
    m_showTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_showTimer, &QTimer::timeout, this, &GeneratedVideoItem::showPending);
}

GeneratedVideoItem::~GeneratedVideoItem()
{
    stopWorker();
}

void GeneratedVideoItem::stopWorker()
{
    m_showTimer.stop();
    if (!m_thread) return;
    m_thread->quit();
    // Blocks until the decoder's running call returns. Destroying a QThread that still runs would
    // abort the program.
    m_thread->wait();
    // The thread has ended: its worker can go from here.
    delete m_worker;
    m_worker = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void GeneratedVideoItem::setStatus(Status status)
{
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

void GeneratedVideoItem::setSource(const QString &source)
{
    if (source == m_source) return;
    stopWorker();
    m_source = source;
    // A frame the old worker sent before it ended may still wait in this thread's event queue; the
    // new number makes onFrame() drop it.
    ++m_generation;
    m_requested = false;
    m_hasPending = false;
    m_current = QImage();
    m_position = 0;
    m_duration = 0;
    m_videoSize = QSize();
    m_clockRunning = false;
    Q_EMIT sourceChanged();
    Q_EMIT positionChanged();
    Q_EMIT durationChanged();
    update();
    if (source.isEmpty()) {
        // No source is not a failure: the item stays in Loading without a thread.
        setStatus(Status::Loading);
        return;
    }
    if (!QFileInfo(source).isFile()) {
        setStatus(Status::Failed);
        return;
    }
    setStatus(Status::Loading);
    m_thread = new QThread;
    m_thread->setObjectName(u"video decoder"_s);
    // Created without a parent, because an object with one cannot be moved to another thread;
    // stopWorker() deletes it.
    m_worker = new VideoDecodeWorker;
    m_worker->moveToThread(m_thread);
    connect(m_worker, &VideoDecodeWorker::opened, this, &GeneratedVideoItem::onOpened);
    connect(m_worker, &VideoDecodeWorker::failed, this, [this](const QString &) {
        m_requested = false;
        setStatus(Status::Failed);
    });
    connect(m_worker, &VideoDecodeWorker::frameReady, this, &GeneratedVideoItem::onFrame);
    connect(m_worker, &VideoDecodeWorker::ended, this, &GeneratedVideoItem::onEnded);
    m_thread->start();
    VideoDecodeWorker *worker = m_worker;
    // With the worker as context the call runs on its thread. Calls posted there run in order, so
    // the file is opened before the first picture is asked for.
    QMetaObject::invokeMethod(worker, [worker, source]() { worker->open(source); });
    // The first picture shows even when the video starts paused.
    m_requested = true;
    const quint64 generation = m_generation;
    const bool loops = m_loops;
    QMetaObject::invokeMethod(worker, [worker, generation, loops]() { worker->nextFrame(generation, loops); });
}

void GeneratedVideoItem::setPlaying(bool playing)
{
    if (playing == m_playing) return;
    m_playing = playing;
    Q_EMIT playingChanged();
    if (!playing) {
        m_showTimer.stop();
        m_clockRunning = false;
        return;
    }
    // Resume from the picture on screen.
    m_clockBasePts = m_position;
    m_clock.start();
    // Before the first picture the clock stays stopped, which makes onFrame() show that picture
    // without a wait.
    m_clockRunning = m_status == Status::Ready;
    // A picture held back by the pause is shown now, and showPending() then carries on the chain
    // of requests.
    if (m_hasPending) {
        showPending();
        return;
    }
    requestFrame();
}

void GeneratedVideoItem::setCover(bool cover)
{
    if (cover == m_cover) return;
    m_cover = cover;
    Q_EMIT coverChanged();
    update();
}

void GeneratedVideoItem::seek(qint64 positionMs)
{
    if (!m_worker || m_status == Status::Failed) return;
    ++m_generation;
    // Holds even if a request was already under way: its answer carries the old number and is
    // ignored, so this one is the request that counts.
    m_requested = true;
    m_hasPending = false;
    m_showTimer.stop();
    // With the clock stopped the picture found is shown at once, even while paused. If playing,
    // showPending() restarts the clock from its time.
    m_clockRunning = false;
    VideoDecodeWorker *worker = m_worker;
    const quint64 generation = m_generation;
    const bool loops = m_loops;
    QMetaObject::invokeMethod(worker, [worker, positionMs, generation, loops]() {
        worker->seekTo(positionMs);
        worker->nextFrame(generation, loops);
    });
}

void GeneratedVideoItem::onOpened(QSize size, qint64 durationMs)
{
    m_videoSize = size;
    m_duration = durationMs;
    Q_EMIT durationChanged();
}

void GeneratedVideoItem::requestFrame()
{
    // One request at a time, and none while a picture waits to be shown. A pause ends the chain
    // here, and setPlaying() starts it again.
    if (m_requested || !m_worker || !m_playing || m_hasPending || m_status == Status::Failed) return;
    m_requested = true;
    VideoDecodeWorker *worker = m_worker;
    const quint64 generation = m_generation;
    const bool loops = m_loops;
    QMetaObject::invokeMethod(worker, [worker, generation, loops]() { worker->nextFrame(generation, loops); });
}

void GeneratedVideoItem::onFrame(const QImage &image, qint64 ptsMs, quint64 generation)
{
    // Leaves m_requested alone, because that flag now belongs to the newer request.
    if (generation != m_generation) return;
    m_requested = false;
    m_pending = image;
    m_pendingPts = ptsMs;
    m_hasPending = true;
    if (!m_clockRunning) {
        // The first picture, or the first after a seek or a pause: at once.
        showPending();
        return;
    }
    if (!m_playing) return;
    qint64 delay = 0;
    if (ptsMs < m_position) {
        // The loop started again.
        delay = kLoopGapMs;
        m_clock.start();
        // The base lies one gap before the picture, so later ones keep their distance: with a
        // first pts of 0 the base is -40, and a picture at 33 is due 73 ms after the restart.
        m_clockBasePts = ptsMs - kLoopGapMs;
    } else {
        // With base 1000 and 150 ms elapsed, a picture at 1200 waits 50 ms. After 230 ms the delay
        // is -30, and the late picture is shown at once rather than skipped.
        delay = (ptsMs - m_clockBasePts) - m_clock.elapsed();
    }
    if (delay <= 0) {
        showPending();
        return;
    }
    // A jump in the timestamps holds the picture back for one second at most.
    m_showTimer.start(int(std::min<qint64>(delay, 1000)));
}

void GeneratedVideoItem::showPending()
{
    if (!m_hasPending) return;
    // Cleared before requestFrame() below, which asks for nothing while a picture is waiting.
    m_hasPending = false;
    m_current = m_pending;
    m_pending = QImage();
    m_position = m_pendingPts;
    ++m_framesShown;
    if (!m_clockRunning && m_playing) {
        m_clockBasePts = m_position;
        m_clock.start();
        m_clockRunning = true;
    }
    setStatus(Status::Ready);
    Q_EMIT positionChanged();
    update();
    requestFrame();
}

void GeneratedVideoItem::onEnded(quint64 generation)
{
    if (generation != m_generation) return;
    m_requested = false;
    m_clockRunning = false;
    // The last picture stays on screen, since m_current is kept.
    if (m_playing) {
        m_playing = false;
        Q_EMIT playingChanged();
    }
}

void GeneratedVideoItem::paint(QPainter *painter)
{
    // Also keeps the divisions below away from zero.
    if (m_current.isNull() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF picture = m_current.size();
    const double sx = width() / picture.width();
    const double sy = height() / picture.height();
    if (m_cover) {
        // The larger scale fills the item and the overflow is cropped evenly. A 200x100 picture in
        // a 100x100 item gives scale 1 and draws the middle 100x100, from x = 50.
        const double scale = std::max(sx, sy);
        const QSizeF shown(width() / scale, height() / scale);
        const QRectF sourceRect(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2),
                                shown);
        painter->drawImage(QRectF(0, 0, width(), height()), m_current, sourceRect);
        return;
    }
    // The smaller scale fits the whole picture: the same 200x100 picture gets scale 0.5 and is
    // drawn 100x50, starting at y = 25.
    const double scale = std::min(sx, sy);
    const QSizeF shown(picture.width() * scale, picture.height() * scale);
    painter->drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
                       m_current);
}
