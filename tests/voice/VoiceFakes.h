#pragma once

#include "services/speech/PcmPlayer.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/TtsEngine.h"

#include <QStringList>

#include <optional>

// A PCM player on a virtual clock: samples count as heard only when the test
// advances it.
class VirtualClockPcmPlayer : public PcmPlayer
{
    Q_OBJECT
public:
    // Resets everything for the new playback except the count of starts, which goes on rising so
    // that a test can see restarts.
    void start(int sampleRate) override
    {
        rate = sampleRate;
        written = 0;
        played = 0;
        open = true;
        finishing = false;
        ++starts;
    }
    // Only the amount is kept. A sample is two bytes, so 4410 bytes count as 2205 samples.
    void write(const QByteArray &samples) override { written += samples.size() / 2; }
    void finish() override
    {
        finishing = true;
        // If everything written has already been played, or nothing was written, no later advance
        // is needed and drained comes from within this call.
        drainIfDone();
    }
    // Emits no drained, since the audio was cut off. The sample counts stay readable until the
    // next start.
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
        // At a rate of 22050, 50 ms add 1102 samples, the fraction being dropped. The position
        // cannot pass what was written, and the 64-bit product keeps long steps from overflowing.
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
            // Closing before the signal makes it come once for each start and lets a slot start
            // the player again.
            open = false;
            finishing = false;
            Q_EMIT drained();
        }
    }
};

// An engine that records what callers do and finishes speech when told.
class RecordingSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    explicit RecordingSpeechEngine(QString id, bool streams) : m_id(std::move(id)), m_streams(streams) {}

    QString engineId() const override { return m_id; }
    bool isInitialized() const override { return initialized; }
    bool isSpeaking() const override { return current != 0; }
    // Nothing is awaited, so the task is finished when the call returns. Setup and count are
    // recorded even if the test has chosen failure.
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override
    {
        lastSetup = setup;
        ++initializeCalls;
        initialized = initializeSucceeds;
        co_return initialized;
    }
    void applyVoice(const SpeechVoiceSetup &voice) override { lastVoice = voice; }
    UtteranceToken speak(const QString &text) override
    {
        // Blank text is turned away before replace(), so an utterance in progress goes on
        // undisturbed.
        if (text.trimmed().isEmpty()) return 0;
        replace();
        spoken.append(text);
        current = ++next;
        return current;
    }
    UtteranceToken startStreaming() override
    {
        // Returns 0 for an engine that does not stream or is not initialised, again without
        // stopping what is current.
        if (!m_streams || !initialized) return 0;
        replace();
        streamOpen = true;
        fed.clear();
        current = ++next;
        return current;
    }
    void feedText(UtteranceToken token, const QString &text) override
    {
        // Text for a replaced utterance or a finished stream is dropped, so fed holds only what
        // belongs to the current one.
        if (token == current && streamOpen) fed.append(text);
    }
    void finishStreaming(UtteranceToken token) override
    {
        // Closes the input only. The utterance stays current until the test calls finish() or
        // fail(), or it is stopped.
        if (token == current && streamOpen) {
            streamOpen = false;
            ++finishedStreams;
        }
    }
    void stop() override
    {
        // Counts calls made while idle too, though stopped is emitted only if something was
        // current.
        ++stopCalls;
        replace();
    }

    // The engine's audio starts / ends.
    void startPlayback() { Q_EMIT playbackStarted(current); }
    void finish()
    {
        const UtteranceToken t = current;
        // Cleared before the signal, so a slot finds the engine idle and can speak again. Call
        // this only during an utterance, as the signal would otherwise carry token 0.
        current = 0;
        Q_EMIT completed(t);
    }
    void fail()
    {
        const UtteranceToken t = current;
        current = 0;
        Q_EMIT failed(t, QStringLiteral("no audio"));
    }

    bool initialized = false;
    bool initializeSucceeds = true;
    int initializeCalls = 0;
    int stopCalls = 0;
    int finishedStreams = 0;
    bool streamOpen = false;
    std::optional<SpeechEngineSetup> lastSetup;
    std::optional<SpeechVoiceSetup> lastVoice;
    QStringList spoken;
    QStringList fed;
    UtteranceToken current = 0;
    // Counts up before use, so the first token is 1 and 0 stays free to mean none. Tokens are
    // unique within one engine but not between engines.
    UtteranceToken next = 0;

private:
    void replace()
    {
        if (!current) return;
        const UtteranceToken t = current;
        current = 0;
        streamOpen = false;
        Q_EMIT stopped(t);
    }
    QString m_id;
    bool m_streams;
};

// Puts recording engines into the process-wide registry for one test.
struct ScopedSpeechEngines {
    RecordingSpeechEngine native{QStringLiteral("native"), false};
    RecordingSpeechEngine kokoro{QStringLiteral("kokoro"), true};
    RecordingSpeechEngine eleven{QStringLiteral("elevenlabs"), true};
    ScopedSpeechEngines()
    {
        // The system voice is ready from the outset, while the other two refuse streams until they
        // have been initialised.
        native.initialized = true;
        SpeechEngines::instance().setEngine(QStringLiteral("native"), &native);
        SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), &kokoro);
        SpeechEngines::instance().setEngine(QStringLiteral("elevenlabs"), &eleven);
    }
    ~ScopedSpeechEngines()
    {
        // The registry holds plain pointers to the members, so they are taken out here, before the
        // members are destroyed.
        SpeechEngines::instance().setEngine(QStringLiteral("native"), nullptr);
        SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), nullptr);
        SpeechEngines::instance().setEngine(QStringLiteral("elevenlabs"), nullptr);
    }
};
