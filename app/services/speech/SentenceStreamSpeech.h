#pragma once

#include "services/speech/AudioClipPlayer.h"
#include "services/speech/SpeechWakeLock.h"
#include "services/speech/TtsEngine.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// The playback machine of the engines that get one audio file per request
// (the remote speech server and the cloud voices): a one-shot path for a whole
// text, and a sentence stream that cuts arriving reply text into sentences,
// sends them in chunks (1, 1, then 2 or 3 sentences), writes each answer to a
// temporary file and plays the files in order on one player while the next
// chunk is generated. Each engine supplies its generate step. A clip is
// deleted once it has played (or could not be), and whatever a stream or an
// utterance wrote is deleted when it ends or stops. The screen stays on from
// the start of speech until it ends, stops or fails.
class SentenceStreamSpeech : public SpeechEngine
{
    Q_OBJECT
public:
    struct Files {
        QString oneShotPrefix; // "elevenlabs_"
        QString streamPrefix;  // "elevenlabs_stream_"
        QString extension;     // ".mp3"
        int safetyMs = 45000;  // a clip that plays longer is taken as finished
        QString logName;       // "ElevenLabsTtsService"
    };

    // The player is owned by the engine; folder is where clips are written.
    SentenceStreamSpeech(Files files, AudioClipPlayer *player, QString folder, QObject *parent = nullptr);
    ~SentenceStreamSpeech() override;

    bool isSpeaking() const override { return m_token != 0; }
    UtteranceToken speak(const QString &text) override;
    UtteranceToken startStreaming() override;
    void feedText(UtteranceToken token, const QString &text) override;
    void finishStreaming(UtteranceToken token) override;
    void stop() override;

    // Where this engine writes its clips.
    QString clipFolder() const { return m_folder; }

    // One-shot cleaning: the reply cleaning, then * _ ~ > | removed, line
    // feeds and runs of white space made single spaces, at most 2000 characters.
    static QString cleanForSpeech(const QString &text);
    // Cuts complete sentences (a mark . ! ? ; followed by white space) off the
    // front of buffer.
    static QStringList takeSentences(QString &buffer);
    // How many pending sentences the chunk with this number (from 1) carries.
    static int chunkSize(int chunkNumber, int pending);

protected:
    // The audio of the text, or nothing (refused, failed, stopped). Never throws.
    virtual QCoro::Task<std::optional<QByteArray>> generate(QString text) = 0;
    // Aborts the request in flight, if any.
    virtual void abortGeneration() = 0;
    const Files &files() const { return m_files; }

    // What an engine may do its own way; the defaults are the cloud and
    // remote engines' behaviour.
    // Whether speech can be produced now (an engine may set itself up here).
    virtual QCoro::Task<bool> ensureReady();
    // The text a one-shot speak sends, or empty for nothing to say.
    virtual QString cleanOneShot(const QString &text) const { return cleanForSpeech(text); }
    // Complete sentences cut off the front of the stream's buffer.
    virtual QStringList cutSentences(QString &buffer) const { return takeSentences(buffer); }
    // How long the clip at path may play before it counts as finished.
    virtual int safetyMsFor(const QString &path) const
    {
        Q_UNUSED(path);
        return m_files.safetyMs;
    }
    // Why a one-shot speak produced no audio.
    virtual QString noAudioMessage() const { return QStringLiteral("No audio came back"); }

private:
    QCoro::Task<void> speakOnce(UtteranceToken token, QString text);
    QCoro::Task<void> generateAndEnqueue(UtteranceToken token, QString text);
    void generateNext();
    void playNext();
    void playQueued(const QString &path);
    void onClipCompleted();
    void onClipFailed(const QString &message);
    void onSafetyTimer();
    void endStream();
    void cleanUpOneShotFiles(const QString &keep);
    QString writeClip(const QString &name, const QByteArray &bytes);
    // The clip just heard (or refused by the player) is of no further use.
    void dropPlayedClip();
    void dropOneShotClip();

    Files m_files;
    AudioClipPlayer *m_player;
    QString m_folder;
    QTimer m_safety;
    SpeechWakeLock m_wake;

    UtteranceToken m_nextToken = 0;
    UtteranceToken m_token = 0;
    bool m_oneShot = false;
    bool m_streamOpen = false;
    bool m_inputFinished = false;
    QString m_buffer;
    QStringList m_pending;
    QStringList m_playQueue;
    QStringList m_streamFiles;
    // The stream clip in the player, and the one-shot utterance's clip.
    QString m_playingPath;
    QString m_oneShotPath;
    bool m_generating = false;
    bool m_queuePlaying = false;
    bool m_playing = false;
    bool m_startedPlayback = false;
    int m_fileCounter = 0;
    int m_chunkCounter = 0;
    quint64 m_streamSerial = 0;
};
