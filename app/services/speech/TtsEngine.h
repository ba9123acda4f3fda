#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// Identifies one utterance or sentence stream of an engine. Callbacks of every
// engine carry it, so a caller (a read-aloud button, the auto read-aloud of the
// chat screen) reacts only to speech it started itself. 0 means "nothing".
using UtteranceToken = quint64;

// The engine ids of the setting voiceTtsProvider.
class TtsEngine
{
public:
    static constexpr const char *native = "native";
    static constexpr const char *kokoro = "kokoro";
    static constexpr const char *kokoroRemote = "kokoro_remote";
    static constexpr const char *elevenLabs = "elevenlabs";
    static constexpr const char *grok = "grok";

    // True for the engines that accept a reply sentence by sentence while it is
    // still being generated.
    static bool usesSentenceStreaming(const QString &engineId);
};

// What initialize takes; each engine reads the fields it knows.
struct SpeechEngineSetup {
    std::optional<QString> language{};
    std::optional<QString> apiKey{};
    std::optional<QString> voiceId{};
    std::optional<QString> modelId{};
    std::optional<QString> serverUrl{};
    std::optional<QString> authToken{};
    std::optional<double> speed{};
};

// The voice of one use, set before speaking; each engine reads the fields it knows.
struct SpeechVoiceSetup {
    // System voices
    double speechRate = 0.45;
    double pitch = 1.0;
    QString language = QStringLiteral("en-US");
    std::optional<QString> voiceName{};
    // Voice packs and the remote speech server (English speaker ids 0..10)
    int speakerId = 0;
    // Voice packs, remote and cloud voices: 0.5..2.0, 1.0 normal
    double speed = 1.0;
    // Cloud voices
    std::optional<QString> voiceId{};
    std::optional<QString> modelId{};
};

// One speech-synthesis engine, a single process-wide instance. Everything runs
// on the interface thread; the outcome of speech comes through the signals with
// the token that speak or startStreaming returned.
class SpeechEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString engineId() const = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isSpeaking() const = 0;
    // True when the engine can speak after it.
    virtual QCoro::Task<bool> initialize(SpeechEngineSetup setup) = 0;
    virtual void applyVoice(const SpeechVoiceSetup &voice) = 0;
    // Starts speaking the whole text (cleaned by the engine); 0 when there is
    // nothing to speak. Whatever was speaking is stopped first and reports
    // `stopped` to its owner.
    virtual UtteranceToken speak(const QString &text) = 0;
    // A sentence stream; 0 when the engine does not stream or is not ready.
    virtual UtteranceToken startStreaming() { return 0; }
    // Fed text is already cleaned for speech; ignored unless the token's stream is open.
    virtual void feedText(UtteranceToken token, const QString &text)
    {
        Q_UNUSED(token);
        Q_UNUSED(text);
    }
    virtual void finishStreaming(UtteranceToken token) { Q_UNUSED(token); }
    // Ends whatever is speaking; its owner gets `stopped`.
    virtual void stop() = 0;
    // Stops, then lets go of what the engine keeps loaded (a worker process
    // and its model): until the next initialize succeeds it is not ready.
    virtual void dispose() { stop(); }

Q_SIGNALS:
    // The audio is about to play (the system voice: the utterance started).
    void playbackStarted(UtteranceToken token);
    // All audio of the utterance or stream has played.
    void completed(UtteranceToken token);
    // Stopped by `stop` or replaced by newer speech.
    void stopped(UtteranceToken token);
    // Nothing could be produced or played; the utterance is over.
    void failed(UtteranceToken token, const QString &message);
    // The word at [start, end) of the spoken text is being heard.
    void progress(UtteranceToken token, int start, int end);
    // How much of a one-shot utterance's audio has played, 0 to 1 (engines that play a clip).
    void playbackProgress(UtteranceToken token, double share);
};
