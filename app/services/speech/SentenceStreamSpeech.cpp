/*
 * Speaks text by having a subclass turn it into audio clips, writing these to files and playing
 * them one after another. speak() handles a whole text as a single clip, while startStreaming(),
 * feedText() and finishStreaming() cut arriving text into sentences and play early clips while
 * later ones are generated. Both modes share one player, one safety timer and m_token, which names
 * the current utterance and is 0 when there is none. Work resumed after a wait compares its token
 * with m_token and gives up if they differ, so stop() needs just to clear it. State is reset
 * before an outcome is signalled, because a slot may start the next utterance at once.
 */
#include "SentenceStreamSpeech.h"

#include "services/speech/AudioSessionBusyError.h"

#include "utils/ResponseParser.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

SentenceStreamSpeech::SentenceStreamSpeech(Files files, AudioClipPlayer *player, QString folder, QObject *parent)
    : SpeechEngine(parent), m_files(std::move(files)), m_player(player), m_folder(std::move(folder)),
      m_wake(m_files.logName)
{
    // The player now belongs to this object and is deleted with it.
    m_player->setParent(this);
    m_safety.setSingleShot(true);
    connect(&m_safety, &QTimer::timeout, this, &SentenceStreamSpeech::onSafetyTimer);
    connect(m_player, &AudioClipPlayer::completed, this, &SentenceStreamSpeech::onClipCompleted);
    connect(m_player, &AudioClipPlayer::failed, this, &SentenceStreamSpeech::onClipFailed);
    // A one-shot clip tells how far it has played once its length is known.
    connect(m_player, &AudioClipPlayer::positionChanged, this, [this](qint64 positionMs) {
        const qint64 length = m_player->durationMs();
        if (!m_oneShot || !m_token || !m_playing || length <= 0) return;
        // Clamped because the position can run past the reported length: 1200 ms of 1000 ms gives
        // 1.0.
        Q_EMIT playbackProgress(m_token, qBound(0.0, double(positionMs) / double(length), 1.0));
    });
}

SentenceStreamSpeech::~SentenceStreamSpeech()
{
    // Clips still queued or playing would otherwise stay on disk, as their normal removal follows
    // playback.
    for (const QString &path : std::as_const(m_streamFiles))
        QFile::remove(path);
    if (!m_oneShotPath.isEmpty()) QFile::remove(m_oneShotPath);
}

QString SentenceStreamSpeech::cleanForSpeech(const QString &text)
{
    static const QRegularExpression marks(u"[*_~>|]"_s);
    static const QRegularExpression lineFeeds(u"\\n+"_s);
    static const QRegularExpression spaces(u"\\s+"_s);
    QString s = ResponseParser::cleanForTts(text);
    s.remove(marks);
    s.replace(lineFeeds, u" "_s);
    s.replace(spaces, u" "_s);
    s = s.trimmed();
    // Cut last, so the limit counts the characters left after markup and extra spaces are gone.
    if (s.size() > 2000) s.truncate(2000);
    return s;
}

QStringList SentenceStreamSpeech::takeSentences(QString &buffer)
{
    // The mark must be followed by white space, so "3.14" is not split. From "It is 3.14. Go on"
    // this takes "It is 3.14." and leaves "Go on" in the buffer, where it waits for more text or
    // for finishStreaming().
    static const QRegularExpression end(u"[.!?;]\\s"_s);
    QStringList out;
    for (QRegularExpressionMatch m = end.match(buffer); m.hasMatch(); m = end.match(buffer)) {
        const QString sentence = buffer.left(m.capturedEnd()).trimmed();
        buffer.remove(0, m.capturedEnd());
        if (!sentence.isEmpty()) out.append(sentence);
    }
    return out;
}

int SentenceStreamSpeech::chunkSize(int chunkNumber, int pending)
{
    // The first two chunks hold one sentence each so that sound starts early; later ones are
    // larger and need fewer requests. With 5 sentences waiting, chunk 1 takes 1 and chunk 3 takes
    // 3; with 2 waiting, chunk 3 takes 2.
    const int size = chunkNumber <= 2 ? 1 : (pending >= 3 ? 3 : 2);
    return qMin(size, pending);
}

QString SentenceStreamSpeech::writeClip(const QString &name, const QByteArray &bytes)
{
    // A clip lives for one utterance: written whole before the player sees
    // it, never synced to disk (a sync cost milliseconds before each clip).
    const QString path = QDir(m_folder).filePath(name);
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    file.close();
    if (written && file.error() == QFileDevice::NoError) return path;
    // A partly written clip is removed, and the empty path tells the caller that there is nothing
    // to play.
    QFile::remove(path);
    return {};
}

QCoro::Task<bool> SentenceStreamSpeech::ensureReady()
{
    co_return isInitialized();
}

UtteranceToken SentenceStreamSpeech::speak(const QString &text)
{
    const QString cleaned = cleanOneShot(text);
    // Tested before stop(), so text with nothing to say leaves a running utterance alone. The 0
    // returned is no valid token.
    if (cleaned.isEmpty()) return 0;
    stop();
    const UtteranceToken token = ++m_nextToken;
    m_token = token;
    m_oneShot = true;
    m_wake.hold();
    // Started from the event loop, so the caller holds the token before any
    // outcome (a refusal can come without waiting for anything).
    QMetaObject::invokeMethod(
        this, [this, token, cleaned] { speakOnce(token, cleaned); }, Qt::QueuedConnection);
    return token;
}

QCoro::Task<void> SentenceStreamSpeech::speakOnce(UtteranceToken token, QString text)
{
    QPointer<SentenceStreamSpeech> self(this);
    // The call was queued, so stop() or another speak() may have come first.
    if (m_token != token) co_return; // stopped before it began
    const bool ready = co_await ensureReady();
    if (!self || m_token != token) co_return;
    if (!ready) {
        m_token = 0;
        m_oneShot = false;
        m_wake.release();
        Q_EMIT failed(token, u"The voice is not set up"_s);
        co_return;
    }
    const std::optional<QByteArray> audio = co_await generate(text);
    if (!self || m_token != token) co_return; // stopped meanwhile
    // Missing audio, empty audio and a failed write all give an empty path and share the failure
    // branch below.
    const QString path = audio && !audio->isEmpty()
                             ? writeClip(m_files.oneShotPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                             m_files.extension,
                                         *audio)
                             : QString();
    QString error;
    if (path.isEmpty() || !m_player->load(path, &error)) {
        if (!error.isEmpty()) qWarning().noquote() << m_files.logName + u": Speak failed: "_s + error;
        if (!path.isEmpty()) QFile::remove(path);
        m_token = 0;
        m_oneShot = false;
        m_wake.release();
        Q_EMIT failed(token, noAudioMessage());
        co_return;
    }
    m_oneShotPath = path;
    m_playing = true;
    Q_EMIT playbackStarted(token);
    // A slot on playbackStarted may have called stop(), which has then already deleted the clip.
    if (m_token != token) co_return;
    m_safety.start(safetyMsFor(path));
    m_player->play();
    // Clears one-shot clips left behind earlier; the one now playing is kept.
    cleanUpOneShotFiles(path);
}

void SentenceStreamSpeech::cleanUpOneShotFiles(const QString &keep)
{
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        const QString path = dir.filePath(name);
        if (path == keep || !name.startsWith(m_files.oneShotPrefix) || !name.endsWith(m_files.extension)) continue;
        // A stream's files belong to it until it ends.
        if (m_streamFiles.contains(path)) continue;
        QFile::remove(path);
    }
}

UtteranceToken SentenceStreamSpeech::startStreaming()
{
    // Unlike speak(), which reports a missing setup through failed(), this refuses at once with 0.
    if (!isInitialized()) return 0;
    stop();
    const UtteranceToken token = ++m_nextToken;
    m_token = token;
    m_oneShot = false;
    m_streamOpen = true;
    m_inputFinished = false;
    m_buffer.clear();
    m_pending.clear();
    m_playQueue.clear();
    m_streamFiles.clear();
    m_generating = false;
    m_queuePlaying = false;
    m_startedPlayback = false;
    m_fileCounter = 0;
    m_chunkCounter = 0;
    // Not reset between streams, unlike the file counter: the first clip of stream 4 ends in "4_0"
    // and that of stream 5 in "5_0".
    ++m_streamSerial;
    m_wake.hold();
    return token;
}

void SentenceStreamSpeech::feedText(UtteranceToken token, const QString &text)
{
    // Text for an ended or replaced stream is dropped, as is text that comes after
    // finishStreaming().
    if (token != m_token || !m_streamOpen || m_inputFinished) return;
    m_buffer += text;
    m_pending += cutSentences(m_buffer);
    generateNext();
}

void SentenceStreamSpeech::finishStreaming(UtteranceToken token)
{
    if (token != m_token || !m_streamOpen) return;
    m_inputFinished = true;
    const QString rest = m_buffer.trimmed();
    m_buffer.clear();
    // The last sentence often has no white space after its mark, so what remains in the buffer is
    // spoken as it is.
    if (!rest.isEmpty()) m_pending.append(rest);
    generateNext();
}

void SentenceStreamSpeech::generateNext()
{
    // One request runs at a time. Sentences that arrive meanwhile gather in m_pending and are
    // taken together by the next chunk.
    if (!m_streamOpen || m_generating) return;
    if (!m_pending.isEmpty()) {
        m_generating = true;
        const int size = chunkSize(++m_chunkCounter, int(m_pending.size()));
        const QString text = m_pending.mid(0, size).join(u' ');
        m_pending.remove(0, size);
        generateAndEnqueue(m_token, text);
        return;
    }
    // The stream ends when input, generation and playback are all done. Whichever finishes last
    // finds this out, here or in playNext(), so a stream finished without any text completes
    // straight away.
    if (m_inputFinished && m_playQueue.isEmpty() && !m_queuePlaying) endStream();
}

QCoro::Task<void> SentenceStreamSpeech::generateAndEnqueue(UtteranceToken token, QString text)
{
    QPointer<SentenceStreamSpeech> self(this);
    const std::optional<QByteArray> audio = co_await generate(text);
    if (!self || token != m_token || !m_streamOpen) co_return; // stopped: the answer is dropped
    // A chunk without audio is skipped and the stream goes on with the next one.
    if (audio && !audio->isEmpty()) {
        // The stream's serial keeps a late stop of an older stream off these files.
        const QString name = m_files.streamPrefix + QString::number(m_streamSerial) + u'_' +
                             QString::number(m_fileCounter++) + m_files.extension;
        const QString path = writeClip(name, *audio);
        if (path.isEmpty()) {
            qWarning().noquote() << m_files.logName + u": stream generate error: the clip could not be written"_s;
        } else {
            m_streamFiles.append(path);
            m_playQueue.append(path);
        }
    }
    // Cleared before playNext(), whose test for the end of the stream requires that nothing is
    // being generated.
    m_generating = false;
    playNext();
    // playNext() may have ended the stream, or a slot may have stopped it or begun another.
    if (token == m_token) generateNext();
}

void SentenceStreamSpeech::playNext()
{
    // A clip is still playing; onClipCompleted() or onClipFailed() calls this again when it is
    // over.
    if (m_queuePlaying || m_playing) return;
    if (!m_playQueue.isEmpty()) {
        m_queuePlaying = true;
        playQueued(m_playQueue.takeFirst());
        return;
    }
    if (m_inputFinished && !m_generating && m_pending.isEmpty()) endStream();
}

void SentenceStreamSpeech::playQueued(const QString &path)
{
    const UtteranceToken token = m_token;
    m_playing = true;
    m_playingPath = path;
    QString error;
    if (!m_player->load(path, &error)) {
        qWarning().noquote() << m_files.logName + u": play failed: "_s + error;
        // A clip that will not load is deleted and passed over, and both playing flags are cleared
        // so that playNext() can move on.
        dropPlayedClip();
        m_playing = false;
        m_queuePlaying = false;
        playNext();
        return;
    }
    // The first clip heard, also when earlier chunks brought no audio.
    if (!m_startedPlayback) {
        m_startedPlayback = true;
        Q_EMIT playbackStarted(token);
        // The slot stopped this utterance, and playing now would sound a clip that belongs to no
        // one.
        if (m_token != token) return;
    }
    m_safety.start(safetyMsFor(path));
    m_player->play();
}

void SentenceStreamSpeech::onClipCompleted()
{
    m_safety.stop();
    m_playing = false;
    // A completion that arrives after stop() has no utterance left to report on.
    if (!m_token) return;
    if (m_streamOpen) {
        dropPlayedClip();
        // Between clips the stream keeps its token; completed() is left to endStream().
        m_queuePlaying = false;
        playNext();
        return;
    }
    if (m_oneShot) {
        const UtteranceToken token = m_token;
        m_token = 0;
        m_oneShot = false;
        dropOneShotClip();
        m_wake.release();
        Q_EMIT completed(token);
    }
}

void SentenceStreamSpeech::dropPlayedClip()
{
    if (m_playingPath.isEmpty()) return;
    QFile::remove(m_playingPath);
    m_streamFiles.removeAll(m_playingPath);
    m_playingPath.clear();
}

void SentenceStreamSpeech::dropOneShotClip()
{
    if (m_oneShotPath.isEmpty()) return;
    QFile::remove(m_oneShotPath);
    m_oneShotPath.clear();
}

void SentenceStreamSpeech::onClipFailed(const QString &message)
{
    // With no clip playing there is nothing to close, so a late failure is ignored.
    if (!m_playing) return;
    if (AudioSessionBusyError::matches(message)) {
        // The output is held elsewhere (the microphone, another program): the
        // clip is passed over as if played, not reported as a failure.
        qWarning().noquote() << QStringLiteral("⚠️ TTS play skipped — audio session busy (mic still active)");
        m_player->stop();
        onClipCompleted();
        return;
    }
    m_safety.stop();
    m_playing = false;
    qWarning().noquote() << m_files.logName + u": play failed: "_s + message;
    // One bad clip does not fail a stream: it is dropped and the next one plays. A one-shot
    // utterance has no other clip and reports the failure.
    if (m_streamOpen) {
        dropPlayedClip();
        m_queuePlaying = false;
        playNext();
        return;
    }
    if (m_oneShot && m_token) {
        const UtteranceToken token = m_token;
        m_token = 0;
        m_oneShot = false;
        dropOneShotClip();
        m_wake.release();
        Q_EMIT failed(token, message);
    }
}

void SentenceStreamSpeech::onSafetyTimer()
{
    qWarning().noquote() << m_files.logName + u": playback safety timer fired"_s;
    m_player->stop();
    // Handled as a normal end, so a player that does not report completion cannot hold up the
    // queue or keep the wake hold.
    onClipCompleted();
}

void SentenceStreamSpeech::endStream()
{
    const UtteranceToken token = m_token;
    m_streamOpen = false;
    m_inputFinished = false;
    m_token = 0;
    // Everything has played; a clip the player refused is gone with the rest.
    for (const QString &path : std::as_const(m_streamFiles))
        QFile::remove(path);
    m_streamFiles.clear();
    m_playingPath.clear();
    m_wake.release();
    // Sent even if no clip could be played, so completed() can come without an earlier
    // playbackStarted().
    Q_EMIT completed(token);
}

void SentenceStreamSpeech::stop()
{
    // Remembered for the signal at the end, since the members are cleared first.
    const UtteranceToken token = m_token;
    const bool wasStream = m_streamOpen;
    const QStringList files = m_streamFiles;
    // Cleared before the request is aborted and the player stopped: anything these two calls set
    // off then finds no current utterance and reports no outcome of its own.
    m_token = 0;
    m_oneShot = false;
    m_streamOpen = false;
    m_inputFinished = false;
    m_generating = false;
    m_queuePlaying = false;
    m_buffer.clear();
    m_pending.clear();
    m_playQueue.clear();
    m_fileCounter = 0;
    m_chunkCounter = 0;
    m_safety.stop();
    abortGeneration();
    m_player->stop();
    m_playing = false;
    if (wasStream) {
        for (const QString &path : files)
            QFile::remove(path);
        m_streamFiles.clear();
    }
    m_playingPath.clear();
    dropOneShotClip();
    m_wake.release();
    // Sent last, when all state is reset, and just for a running utterance; a stop() while idle is
    // silent.
    if (token) Q_EMIT stopped(token);
}
