#pragma once

#include <QElapsedTimer>

// A monotonic clock in milliseconds from an arbitrary origin. The app reads the
// system's steady clock; tests move a manual one by hand, so the arena's timing
// formulas are checked exactly without waiting.
class ArenaClock
{
public:
    virtual ~ArenaClock() = default;
    virtual double nowMs() const = 0;

    // The steady clock the app uses.
    static const ArenaClock &steady();
};

class SteadyArenaClock : public ArenaClock
{
public:
    SteadyArenaClock() { m_timer.start(); }
    double nowMs() const override { return double(m_timer.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_timer;
};

// Elapsed time since it was made, on a given clock.
class ArenaStopwatch
{
public:
    explicit ArenaStopwatch(const ArenaClock &clock) : m_clock(&clock), m_start(clock.nowMs()) {}
    double elapsedMs() const { return m_clock->nowMs() - m_start; }

private:
    const ArenaClock *m_clock;
    double m_start;
};
