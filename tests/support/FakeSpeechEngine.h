#pragma once

#include "services/speech/SpeechEngines.h"
#include "services/speech/TtsEngine.h"

#include <QList>
#include <QStringList>

#include <optional>

// A speech engine that records what it is asked and ends speech when the test
// says so. A new utterance replaces the one in progress (which reports
// `stopped`); only an engine made with `streams` takes streamed text.
class FakeSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    FakeSpeechEngine(QString id, bool streams) : m_id(std::move(id)), m_streams(streams) {}

    QString engineId() const override { return m_id; }
    bool isInitialized() const override { return initialized; }
    bool isSpeaking() const override { return current != 0; }
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override
    {
        languages.append(setup.language.value_or(QString()));
        lastSetup = std::move(setup);
        ++initializeCalls;
        initialized = initializeAnswer;
        co_return initialized;
    }
    void applyVoice(const SpeechVoiceSetup &voice) override
    {
        lastVoice = voice;
        ++voicesApplied;
    }
    UtteranceToken speak(const QString &text) override
    {
        if (refuses || text.trimmed().isEmpty()) return 0;
        replace();
        spoken.append(text);
        voices.append(lastVoice.speakerId);
        current = ++next;
        return current;
    }
    UtteranceToken startStreaming() override
    {
        if (!m_streams || !initialized) return 0;
        replace();
        streamOpen = true;
        current = ++next;
        return current;
    }
    void feedText(UtteranceToken token, const QString &text) override
    {
        if (token == current && streamOpen) fed.append(text);
    }
    void finishStreaming(UtteranceToken token) override
    {
        if (token == current && streamOpen) {
            streamOpen = false;
            ++finishedStreams;
        }
    }
    void stop() override
    {
        ++stops;
        replace();
    }

    // The utterance's audio begins to play.
    void play() { Q_EMIT playbackStarted(current); }
    // The utterance's audio reaches its end.
    void finish() { Q_EMIT completed(std::exchange(current, 0)); }
    void fail(const QString &message = QStringLiteral("no audio"))
    {
        Q_EMIT failed(std::exchange(current, 0), message);
    }

    bool initialized = false;
    bool initializeAnswer = true; // what initialize gives
    bool refuses = false;         // speak gives no utterance
    int initializeCalls = 0;
    int voicesApplied = 0;
    int stops = 0;
    int finishedStreams = 0;
    bool streamOpen = false;
    std::optional<SpeechEngineSetup> lastSetup;
    QStringList languages; // the language of every initialize, "" for none
    SpeechVoiceSetup lastVoice;
    QStringList spoken;
    QList<int> voices; // the speaker of every utterance spoken
    QStringList fed;
    UtteranceToken current = 0;
    UtteranceToken next = 0;

private:
    void replace()
    {
        if (!current) return;
        streamOpen = false;
        Q_EMIT stopped(std::exchange(current, 0));
    }
    QString m_id;
    bool m_streams;
};

// The registry's engines replaced by fakes for one test: the system voice
// ("native", ready at once and not streaming) and the streaming ones. Given
// engine ids, only those are replaced; the others stay the registry's own.
struct ScopedSpeechEngines {
    FakeSpeechEngine native{QStringLiteral("native"), false};
    FakeSpeechEngine kokoro{QStringLiteral("kokoro"), true};
    FakeSpeechEngine remote{QStringLiteral("kokoro_remote"), true};
    FakeSpeechEngine eleven{QStringLiteral("elevenlabs"), true};
    FakeSpeechEngine grok{QStringLiteral("grok"), true};
    explicit ScopedSpeechEngines(const QStringList &ids = {})
    {
        native.initialized = true;
        for (FakeSpeechEngine *e : {&native, &kokoro, &remote, &eleven, &grok})
            if (ids.isEmpty() || ids.contains(e->engineId())) placed.append(e);
        for (FakeSpeechEngine *e : std::as_const(placed))
            SpeechEngines::instance().setEngine(e->engineId(), e);
    }
    ~ScopedSpeechEngines()
    {
        for (FakeSpeechEngine *e : std::as_const(placed))
            SpeechEngines::instance().setEngine(e->engineId(), nullptr);
    }
    ScopedSpeechEngines(const ScopedSpeechEngines &) = delete;
    ScopedSpeechEngines &operator=(const ScopedSpeechEngines &) = delete;

    QList<FakeSpeechEngine *> placed;
};
