#pragma once

#include <QString>

#include <memory>

class ScreenWakeLock;

// Keeps the screen on while a voice speaks: one engine's hold on the desktop's
// screen wake lock. The engines share one lock, taken by the first hold and
// given back by the last release, so one voice handing over to another never
// lets the screen blank. A lock that cannot be taken or given back is logged
// and changes nothing else: speech goes on without it.
class SpeechWakeLock
{
public:
    // name goes into the log lines ("Kokoro TTS could not enable wake lock: ...").
    explicit SpeechWakeLock(QString name);
    ~SpeechWakeLock();
    SpeechWakeLock(const SpeechWakeLock &) = delete;
    SpeechWakeLock &operator=(const SpeechWakeLock &) = delete;

    // Both are idempotent per holder.
    void hold();
    void release();
    bool isHeld() const { return m_held; }

    // The desktop's lock is used unless tests give another (nullptr: none).
    static void setLockForTesting(std::shared_ptr<ScreenWakeLock> lock);
    // How many holders hold the lock now.
    static int holders();

private:
    QString m_name;
    bool m_held = false;
};
