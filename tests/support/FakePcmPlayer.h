#pragma once

#include "services/speech/PcmPlayer.h"

#include <QTimer>

// A PCM player on a virtual clock: samples count as heard only when the test
// advances it. One made with `hearsAtOnce` hears every sample as it is written
// and drains one event loop turn after finish().
class FakePcmPlayer : public PcmPlayer
{
    Q_OBJECT
public:
    explicit FakePcmPlayer(bool hearsAtOnce = false) : m_hearsAtOnce(hearsAtOnce) {}

    void start(int sampleRate) override
    {
        rate = sampleRate;
        written = 0;
        played = 0;
        open = true;
        finishing = false;
        ++starts;
    }
    void write(const QByteArray &samples) override
    {
        written += samples.size() / 2;
        if (m_hearsAtOnce) played = written;
    }
    void finish() override
    {
        finishing = true;
        if (m_hearsAtOnce)
            QTimer::singleShot(0, this, [this] { drainIfDone(); });
        else
            drainIfDone();
    }
    void stop() override
    {
        open = false;
        finishing = false;
    }
    qint64 playedSamples() const override { return played; }

    // Plays this many milliseconds of what was written.
    void advance(int ms)
    {
        if (!open) return;
        played = qMin(written, played + qint64(ms) * rate / 1000);
        drainIfDone();
    }

    int rate = 0;
    qint64 written = 0;
    qint64 played = 0;
    bool open = false;
    bool finishing = false;
    int starts = 0;

private:
    void drainIfDone()
    {
        if (open && finishing && played >= written) {
            open = false;
            finishing = false;
            Q_EMIT drained();
        }
    }
    bool m_hearsAtOnce;
};
