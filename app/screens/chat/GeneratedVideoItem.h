#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class VideoDecodeWorker;

// A generated video drawn in place: decoded off the UI thread, each picture shown
// at its time, looping when asked. Without sound (the tiles under messages are
// muted anyway). The picture covers the item (cropped) or fits inside it.
class GeneratedVideoItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(GeneratedVideo)

    // A local file path.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool loops MEMBER m_loops NOTIFY loopsChanged)
    // Cover (cropped to fill) rather than fit.
    Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY coverChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    // The video's own size (empty until it opened).
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY durationChanged)
    // Pictures shown so far (tests and the frame counters read it).
    Q_PROPERTY(int framesShown READ framesShown NOTIFY positionChanged)

public:
    // Ready once a picture is shown.
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit GeneratedVideoItem(QQuickItem *parent = nullptr);
    ~GeneratedVideoItem() override;

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    bool cover() const { return m_cover; }
    void setCover(bool cover);
    Status status() const { return m_status; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QSize videoSize() const { return m_videoSize; }
    int framesShown() const { return m_framesShown; }

    Q_INVOKABLE void togglePlaying() { setPlaying(!m_playing); }
    Q_INVOKABLE void seek(qint64 positionMs);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void playingChanged();
    void loopsChanged();
    void coverChanged();
    void statusChanged();
    void positionChanged();
    void durationChanged();

private:
    void stopWorker();
    void setStatus(Status status);
    void onOpened(QSize size, qint64 durationMs);
    void onFrame(const QImage &image, qint64 ptsMs, quint64 generation);
    void onEnded(quint64 generation);
    void showPending();
    void requestFrame();

    QString m_source;
    bool m_playing = true;
    bool m_loops = true;
    bool m_cover = true;
    Status m_status = Status::Loading;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QSize m_videoSize;
    int m_framesShown = 0;

    QThread *m_thread = nullptr;
    VideoDecodeWorker *m_worker = nullptr;
    quint64 m_generation = 0; // frames of an older request are dropped
    bool m_requested = false;
    QImage m_current;
    QImage m_pending;
    qint64 m_pendingPts = -1;
    bool m_hasPending = false;
    QElapsedTimer m_clock;
    qint64 m_clockBasePts = 0; // the pts shown when the clock was (re)started
    bool m_clockRunning = false;
    QTimer m_showTimer;
};
