/*
 * Turns elapsed time into a progress value, moved from two sides: changes announced by FramePass,
 * and a single-shot timer for when none arrive. Both paths call advance and then arm, so a move
 * made with an announced change also pushes the timer's next wake-up back. Switching between
 * moving and resting happens in follow alone, which the running and period setters and itemChange
 * call after their change.
 */
#include "widgets/PacedMotion.h"

#include "services/display/FramePass.h"

#include <QQuickWindow>

#include <algorithm>

PacedMotion::PacedMotion(QQuickItem *parent) : QQuickItem(parent)
{
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_due, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        advance(now);
        arm(now);
    });
}

void PacedMotion::setRunning(bool running)
{
    if (m_running == running) return;
    m_running = running;
    Q_EMIT runningChanged();
    follow();
}

void PacedMotion::setPeriod(int ms)
{
    if (m_period == ms) return;
    m_period = ms;
    Q_EMIT periodChanged();
    follow();
    // When the motion was already active, follow returns early, so the wake-up has to be reckoned
    // again here from the new period.
    if (m_active) arm(m_clock.elapsed());
}

void PacedMotion::setSteps(int steps)
{
    if (m_steps == steps) return;
    m_steps = std::max(0, steps);
    Q_EMIT stepsChanged();
    if (m_active) arm(m_clock.elapsed());
}

void PacedMotion::setMaxGap(int ms)
{
    if (m_maxGap == ms) return;
    m_maxGap = std::max(1, ms);
    Q_EMIT maxGapChanged();
    if (m_active) arm(m_clock.elapsed());
}

void PacedMotion::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) follow();
}

void PacedMotion::follow()
{
    const bool active = m_running && m_period > 0 && isVisible() && window();
    // Without this return, changing the period from 1000 to 500 during a run would restart the
    // clock and jump back to 0.
    if (active == m_active) return;
    m_active = active;
    if (active) {
        m_announcements = connect(&FramePass::instance(), &FramePass::announced, this, &PacedMotion::onAnnounced);
        m_clock.start();
        m_lastMove = 0;
        setProgress(0);
        arm(0);
    } else {
        QObject::disconnect(m_announcements);
        m_announcements = {};
        m_due.stop();
        setProgress(0);
    }
    Q_EMIT activeChanged();
}

void PacedMotion::onAnnounced()
{
    if (!m_active) return;
    const qint64 now = m_clock.elapsed();
    // With the last move at 100 ms, an announcement at 120 is passed over and one at 130 moves the
    // clock.
    if (now - m_lastMove < kMinStepMs) return;
    advance(now);
    arm(now);
}

void PacedMotion::advance(qint64 now)
{
    m_lastMove = now;
    qreal at = qreal(now % m_period) / qreal(m_period);
    // Rounds down to the step begun: 1600 ms into a 1000 ms period is 0.6, which with 4 steps
    // gives 0.5.
    if (m_steps > 0) at = std::floor(at * m_steps) / m_steps;
    setProgress(at);
}

void PacedMotion::arm(qint64 now)
{
    if (!m_active) return;
    qint64 due = 0;
    if (m_steps > 0) {
        // The start of the next step, and then as long as a frame of another
        // may take to come and show it: alone, every step is that much late,
        // so the steps keep their even beat.
        const qint64 cycleStart = now - now % m_period;
        const qint64 step = (now % m_period) * m_steps / m_period;
        // Rounded up, so the wake-up never falls just before the step: period 1000, 3 steps and
        // now 400 give step 1 and next 667, while at 666 the division would still yield step 1.
        const qint64 next = cycleStart + ((step + 1) * m_period + m_steps - 1) / m_steps;
        due = next + std::min<qint64>(m_maxGap, m_period / m_steps / 2) - now;
    } else {
        due = m_lastMove + m_maxGap - now;
    }
    m_due.start(int(std::max<qint64>(1, due)));
}

void PacedMotion::setProgress(qreal progress)
{
    // The 1 is added because qFuzzyCompare is relative and does not work against 0.
    if (qFuzzyCompare(1 + m_progress, 1 + progress)) return;
    m_progress = progress;
    Q_EMIT progressChanged();
}
