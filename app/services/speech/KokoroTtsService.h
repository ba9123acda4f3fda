#pragma once

#include "services/speech/SentenceStreamSpeech.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;
class SpeechWorkerClient;

// What the synthesis worker loads: one voice pack for one language group.
struct KokoroWorkerConfig {
    QString engine; // "kokoro" or "vits"
    QString model;
    QString voices; // empty for VITS
    QString tokens;
    QString dataDir;
    QString lexicon;  // comma-separated, or empty
    QString lang;     // espeak language, or empty
    QString ruleFsts; // comma-separated, or empty
    QString group;
    // The worker's command line (after --role tts).
    QStringList arguments(int threads) const;
};

// The "kokoro" engine: the voice packs on this machine (Kokoro and Piper VITS),
// synthesised by parvel-speech-worker, one worker process per language group,
// so a pack that crashes the native library costs only that process. Clips
// are WAV files played through the sentence-streaming machine.
//
// Crash guard: before a pack loads, its signature is stored as pending; a
// clean success or refusal clears it. A worker that dies while loading leaves
// it set, and after two such loads in a row the pack is refused until it
// changes (size or modification time).
class KokoroTtsService : public SentenceStreamSpeech
{
    Q_OBJECT
public:
    static constexpr const char *kPendingKey = "kokoro.init_pending";
    static constexpr const char *kStrikesKey = "kokoro.init_strikes";
    static constexpr const char *kCrashingPackText =
        "This voice pack keeps crashing while loading, so Parvel stopped using it. Delete and re-download it in "
        "Voice settings, or switch Speaking voice to Built-in.";

    static KokoroTtsService &instance();
    // preferences: the crash guard's store; nullptr means the App's, read when first needed.
    KokoroTtsService(AudioClipPlayer *player, QString folder, Preferences *preferences = nullptr,
                     QObject *parent = nullptr);
    ~KokoroTtsService() override;

    QString engineId() const override { return QString::fromLatin1(TtsEngine::kokoro); }
    bool isInitialized() const override { return m_initialized; }
    // True when a voice pack is ready; a given language becomes the preferred one.
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override;
    void applyVoice(const SpeechVoiceSetup &voice) override;

    // 0.5..2.0; 0..52. Both apply to audio generated afterwards.
    void setSpeed(double speed);
    void setSpeakerId(int id);
    double speed() const { return m_speed; }
    int speakerId() const { return m_speakerId; }
    std::optional<QString> preferredLanguage() const { return m_preferredLanguage; }
    // The last preparation or generation failure (the texts meant for the user
    // when a pack is incomplete or keeps crashing).
    QString lastError() const { return m_lastError; }

    // One WAV file for the desktop speech server; touches no playback state. A
    // given language serves this request only.
    QCoro::Task<std::optional<QByteArray>> synthesizeWav(std::optional<QString> language, int speakerId, QString text,
                                                         double speed);
    // Stops speech and ends the worker; the engine is not ready until the
    // next initialize finds a pack.
    void dispose() override;

    // The cleaning of replies for this engine: code, Markdown marks, links,
    // images, rules, app tags and emoji removed; white space collapsed.
    static QString cleanForTts(const QString &text);
    // Where a sentence ends in text still arriving, or none.
    static std::optional<qsizetype> findSentenceEnd(const QString &text);
    // The worker configuration of a ready pack for the language, or none.
    static std::optional<KokoroWorkerConfig> workerConfigFor(const QString &language);
    // The first missing or damaged file of the configuration, or none.
    static std::optional<QString> missingPackFile(const KokoroWorkerConfig &config);
    static QString packSignature(const KokoroWorkerConfig &config);
    static QString incompletePackText(const QString &file);

    // Tests: the running worker's process id (0 when none), and another worker
    // program in its place (empty restores parvel-speech-worker).
    qint64 workerPid() const;
    QString workerGroup() const { return m_group; }
    void setWorkerProgramForTesting(const QString &program) { m_workerProgram = program; }
    // Tests: the shared audio area of workers started from now on, in bytes (0: none).
    void setSharedAudioBytesForTesting(qsizetype bytes) { m_sharedAudioBytes = bytes; }

Q_SIGNALS:
    void workerFree();

protected:
    QCoro::Task<std::optional<QByteArray>> generate(QString text) override;
    void abortGeneration() override {}
    QCoro::Task<bool> ensureReady() override;
    QString cleanOneShot(const QString &text) const override { return cleanForTts(text); }
    QStringList cutSentences(QString &buffer) const override;
    int safetyMsFor(const QString &path) const override;
    QString noAudioMessage() const override;

private:
    QCoro::Task<std::optional<QByteArray>> synthesize(std::optional<QString> language, QString text, int speakerId,
                                                      double speed);
    QCoro::Task<std::optional<QString>> prepareLanguage(QString text, std::optional<QString> language);
    QCoro::Task<bool> ensureWorkerForLanguage(QString language);
    QCoro::Task<std::optional<QByteArray>> generateInWorker(QString text, int speakerId, double speed);
    QSet<QString> readyLanguages() const;
    void killWorker();

    Preferences &prefs();

    Preferences *m_prefs;
    QString m_folder;
    bool m_initialized = false;
    std::optional<QString> m_preferredLanguage;
    int m_speakerId = 0;
    double m_speed = 1.0;
    QString m_lastError;
    QPointer<SpeechWorkerClient> m_worker;
    QString m_group;
    // The language the running worker was started for: asked for again, it
    // is spoken at once, without looking through every pack on disk.
    std::optional<QString> m_workerLanguage;
    QString m_workerProgram;
    // Clips come back through an area shared with the worker, up to some 45 s
    // of 24 kHz speech (a streamed chunk is a few seconds); longer ones come
    // through the pipe. Pages are taken only as clips fill them.
    qsizetype m_sharedAudioBytes = 4 * 1024 * 1024;
    // One synthesis at a time: the worker serves requests in order, and a
    // request for another group replaces it.
    bool m_workerBusy = false;
};
