#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The clock of a small decorative motion (a pulse, dots that count up): it
// moves with the changes that are drawn anyway (a streaming reply's display
// refresh announces each through FramePass) and asks for a frame of its own
// only when none came for `maxGap` ms (stepped: `maxGap` ms after a step fell
// due, at most half a step). Beside a streaming reply, which draws up to 30
// frames a second, it adds no frame; alone it draws at most 1000 / maxGap
// frames a second. A render-thread animator instead keeps the whole window
// redrawing at the display's rate (on a display without vsync, as fast as it
// can) for as long as it runs, and a move made while a frame is being
// prepared (QQuickWindow::afterAnimating) draws a frame of its own after it.
//
// `progress` runs from 0 to 1 over `period` ms (in `steps` equal steps when
// given) and starts again; it moves only while `running` and shown in a
// window, and rests at 0 otherwise.
class PacedMotion : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int maxGap READ maxGap WRITE setMaxGap NOTIFY maxGapChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    // Whether the clock moves now (running, shown, in a window).
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    static constexpr int kDefaultMaxGapMs = 100;
    // An announced change moves the clock only this long after its last move.
    static constexpr int kMinStepMs = 30;

    explicit PacedMotion(QQuickItem *parent = nullptr);

    bool running() const { return m_running; }
    void setRunning(bool running);
    int period() const { return m_period; }
    void setPeriod(int ms);
    int steps() const { return m_steps; }
    void setSteps(int steps);
    int maxGap() const { return m_maxGap; }
    void setMaxGap(int ms);
    qreal progress() const { return m_progress; }
    bool active() const { return m_active; }

Q_SIGNALS:
    void runningChanged();
    void periodChanged();
    void stepsChanged();
    void maxGapChanged();
    void progressChanged();
    void activeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void follow();
    void onAnnounced();
    void advance(qint64 now);
    void arm(qint64 now);
    void setProgress(qreal progress);

    bool m_running = false;
    bool m_active = false;
    int m_period = 1000;
    int m_steps = 0;
    int m_maxGap = kDefaultMaxGapMs;
    qreal m_progress = 0;
    qint64 m_lastMove = 0;
    QElapsedTimer m_clock;
    QTimer m_due;
    QMetaObject::Connection m_announcements;
};
