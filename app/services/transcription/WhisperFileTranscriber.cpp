/*
 * Turns 16 kHz samples into timed text by driving a separate worker process. ensureReady keeps one
 * worker whose language, word setting and model match the request, and replaces it when one of
 * them differs. transcribeSamples puts the trimmed range into a Clip, then decodes it in plain
 * windows, decodes only the speech a scan finds, or builds words from token times. All three paths
 * send audio through _decode, and their segment times count from the start of the clip. When a
 * request shows that the worker stopped or timed out, _workerStopped drops it and throws, which
 * ends the run.
 */
#include "services/transcription/WhisperFileTranscriber.h"

#include "l10n/L10nText.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/SpeechWorkerProtocol.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperTranscriptStabilizer.h"
#include "services/transcription/AudioFileLoader.h"
#include "services/transcription/FileWorkerProtocol.h"
#include "services/transcription/WhisperLanguage.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtEndian>

#include <cmath>

namespace F = FileWorkerProtocol;

namespace
{
// 16 samples make a millisecond, rounded to the nearest, so 40000 samples are 2500 ms.
qint64 samplesToMs(qsizetype samples)
{
    return qint64(std::llround(double(samples) / 16.0));
}

// Without a leading space, the first non-space character decides. Chinese characters, Japanese
// kana and Korean syllables start a word by themselves; a Latin letter or a comma continues the
// word before it.
bool startsNewWord(const QString &token)
{
    if (token.startsWith(u' ')) return true;
    for (const QChar c : token) {
        if (c.isSpace()) continue;
        const ushort u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3040 && u <= 0x30FF) || (u >= 0xAC00 && u <= 0xD7AF);
    }
    return false;
}

// Leaves out tokens with a leading space, because _tokensToWordSegments handles those separately
// and breaks on them only when a word is already open.
bool isCjkStart(const QString &token)
{
    return !token.startsWith(u' ') && startsNewWord(token);
}
} // namespace

WhisperFileTranscriber::Clip::~Clip()
{
    // An hour of audio is some 230 MB: handing it back to the system stalls
    // whichever thread lets go of it last, so that is not the UI thread.
    if (samples.size() < 16000 * 60 || !QThreadPool::globalInstance()) return;
    // Moving hands the buffer over without a copy, and the assignment lets go of it on the pool
    // thread. Clips under a minute, 960000 samples, are released in place.
    QThreadPool::globalInstance()->start([released = std::move(samples)]() mutable { released = {}; });
}

WhisperFileTranscriber &WhisperFileTranscriber::instance()
{
    static WhisperFileTranscriber *transcriber = new WhisperFileTranscriber();
    return *transcriber;
}

WhisperFileTranscriber::WhisperFileTranscriber(QObject *parent) : QObject(parent) {}

WhisperFileTranscriber::~WhisperFileTranscriber()
{
    _disposeWorker();
}

qint64 WhisperFileTranscriber::workerPid() const
{
    return m_worker ? m_worker->pid() : 0;
}

int WhisperFileTranscriber::decodeTimeoutMs(qsizetype samples)
{
    // A minute to spare plus ten times the audio's own length.
    const qint64 ms = 60000 + samplesToMs(samples) * 10;
    // 30 seconds of audio get 60000 + 300000 = 360000 ms. The cap of one hour is reached at 354
    // seconds of audio and keeps the value within int.
    return int(std::min<qint64>(ms, 3600000));
}

int WhisperFileTranscriber::timeoutFor(qsizetype samples) const
{
    return m_testTimeoutMs.value_or(decodeTimeoutMs(samples));
}

void WhisperFileTranscriber::disposeWorkerForModelChange()
{
    _disposeWorker();
    m_language.reset();
}

void WhisperFileTranscriber::_disposeWorker()
{
    if (m_worker) {
        SpeechWorkerClient *worker = m_worker;
        // Cleared and disconnected before the shutdown, so signals it sets off do not reach this
        // object and code running meanwhile sees no worker. deleteLater keeps the client alive
        // until the event loop runs, as one of its own calls may still be on the stack.
        m_worker = nullptr;
        worker->disconnect(this);
        worker->shutdown();
        worker->deleteLater();
    }
    m_modelId.clear();
}

// Always leaves by throwing, and callers rely on that: they go on to read the reply as a good one.
// The worker is dropped first, so the next ensureReady starts a new one.
void WhisperFileTranscriber::_workerStopped(const QString &why)
{
    qWarning().noquote() << QStringLiteral("WhisperFileTranscriber: worker stopped: ") + why;
    _disposeWorker();
    throw TranscriptionError(QString::fromLatin1(kWorkerStoppedMessage));
}

// Reuses the running worker or replaces it. Calls should not overlap: m_modelId stays empty until
// a start has succeeded, so a second call made meanwhile finds no match and disposes of the worker
// being started.
QCoro::Task<bool> WhisperFileTranscriber::ensureReady(QString language, bool wordTimestamps)
{
    QPointer<WhisperFileTranscriber> self(this);
    WhisperModelManager &models = WhisperModelManager::instance();
    if (!models.isModelReady()) co_return false;
    const bool vadReady = co_await models.ensureVadModel();
    if (!self || !vadReady) co_return false;
    const QString code = WhisperLanguage::sherpaLanguageCode(language);
    const QString modelId = models.selectedModelId();
    // Model paths, language and word setting are command-line arguments of the worker, so a change
    // in one of them takes a new process.
    const bool current = m_worker && m_worker->isRunning() && m_language == code &&
                         m_wordTimestamps == wordTimestamps && m_modelId == modelId;
    if (current) co_return true;
    _disposeWorker();
    const bool spawned = co_await _spawnWorker(code, wordTimestamps);
    if (!self || !spawned) co_return false;
    // Recorded only after a successful start, so a failed one is not taken for current. modelId
    // was read before the start: a model selected meanwhile shows up as a mismatch on the next
    // call.
    m_language = code;
    m_wordTimestamps = wordTimestamps;
    m_modelId = modelId;
    co_return true;
}

QCoro::Task<bool> WhisperFileTranscriber::_spawnWorker(QString code, bool wordTimestamps)
{
    QPointer<WhisperFileTranscriber> self(this);
    WhisperModelManager &models = WhisperModelManager::instance();
    const std::optional<WhisperModelPaths> paths = models.resolveModelPaths();
    const std::optional<QString> vad = models.resolveVadModelPath();
    if (!paths || !vad) co_return false;
    auto *worker = new SpeechWorkerClient(this);
    m_worker = worker;
    ++m_workerStarts;
    QStringList arguments;
    arguments << QStringLiteral("--role") << QStringLiteral("file") << QStringLiteral("--encoder") << paths->encoder
              << QStringLiteral("--decoder") << paths->decoder << QStringLiteral("--tokens") << paths->tokens
              << QStringLiteral("--vad") << *vad << QStringLiteral("--threads") << QString::number(kThreads)
              << QStringLiteral("--token-timestamps") << (wordTimestamps ? QStringLiteral("1") : QStringLiteral("0"))
              << QStringLiteral("--language") << code;
    const bool started = co_await worker->start(arguments);
    if (!self) co_return false;
    // m_worker was set before the wait so that a disposal could reach this worker. If it has
    // changed since, this attempt gives up even when its start succeeded, and leaves a newer
    // worker in m_worker alone.
    if (!started || m_worker != worker) {
        qWarning().noquote() << QStringLiteral("WhisperFileTranscriber: worker did not start: ") + worker->lastError();
        if (m_worker == worker) m_worker = nullptr;
        worker->deleteLater();
        co_return false;
    }
    co_return true;
}

// from and to count from the clip's begin, not from the first sample held. An empty range, a
// missing worker or an error limited to this request gives an empty result, which callers skip.
QCoro::Task<WhisperFileTranscriber::DecodeResult> WhisperFileTranscriber::_decode(const Clip &clip, qsizetype from,
                                                                                  qsizetype to)
{
    QPointer<WhisperFileTranscriber> self(this);
    DecodeResult result;
    if (!m_worker || to <= from) co_return result;
    QPointer<SpeechWorkerClient> worker = m_worker;
    QByteArray payload = SpeechWorkerProtocol::samplesPayload(clip.samples.constData() + clip.begin + from, to - from);
    const SpeechWorkerReply reply =
        co_await worker->request(SpeechWorkerProtocol::kDecode, std::move(payload), timeoutFor(to - from));
    if (!self) co_return result;
    if (!reply.ok) {
        // A timeout counts as stopped even if the process still runs. The QPointer is null if the
        // client was deleted during the wait, which counts as stopped too.
        const bool stopped = !worker || !worker->isRunning() ||
                             reply.text == QLatin1String(SpeechWorkerClient::kTimeoutMessage) ||
                             reply.text.startsWith(QLatin1String(SpeechWorkerClient::kEndedMessage));
        if (stopped) _workerStopped(reply.text);
        qInfo().noquote() << QStringLiteral("WhisperFileTranscriber decode error: ") + reply.text;
        co_return result;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply.text.toUtf8()).object();
    result.text = answer.value(QStringLiteral("text")).toString().trimmed();
    for (const QJsonValue &token : answer.value(QStringLiteral("tokens")).toArray())
        result.tokens << token.toString();
    for (const QJsonValue &time : answer.value(QStringLiteral("timestamps")).toArray())
        result.times << time.toDouble();
    co_return result;
}

QCoro::Task<SpeechWorkerReply> WhisperFileTranscriber::_scanFrom(const Clip &clip, qsizetype at)
{
    const qsizetype total = clip.size();
    const qsizetype n = std::min<qsizetype>(F::kVadChunkSamples, total - at);
    quint32 flags = 0;
    // The first chunk carries the reset flag and the last one the flush flag; a clip that fits in
    // one chunk carries both.
    if (at == 0) flags |= F::kVadReset;
    if (at + n >= total) flags |= F::kVadFlush;
    // Flag word and samples go straight into one buffer: a long recording
    // sends hundreds of these from the UI thread.
    QByteArray payload(4 + n * 4, Qt::Uninitialized);
    // The two writes fill the uninitialised buffer completely: 4 bytes of flags, then 4 bytes per
    // sample, so 1000 samples make 4004 bytes.
    qToLittleEndian<quint32>(flags, payload.data());
    qToLittleEndian<float>(clip.samples.constData() + clip.begin + at, n, payload.data() + 4);
    // Answers with a failed reply instead of throwing here, so _transcribeWithVad treats it like
    // any other failed scan.
    if (!m_worker)
        return [](QString why) -> QCoro::Task<SpeechWorkerReply> {
            co_return SpeechWorkerReply{false, why};
        }(QStringLiteral("no worker"));
    // The detector runs far faster than the recogniser.
    const int scanTimeout = m_testTimeoutMs.value_or(decodeTimeoutMs(n) / 4 + 60000);
    // The request is written before this returns; its reply is awaited later.
    return m_worker->request(F::kVoiceActivity, std::move(payload), scanTimeout);
}

// Positions are samples counted from the start of the clip, not of the scanned chunk, as callers
// pass them straight to _decode. A reply without usable pairs gives an empty list.
QList<QPair<qsizetype, qsizetype>> WhisperFileTranscriber::_stretchesOf(const SpeechWorkerReply &reply, qsizetype total)
{
    QList<QPair<qsizetype, qsizetype>> stretches;
    const QJsonObject answer = QJsonDocument::fromJson(reply.text.toUtf8()).object();
    for (const QJsonValue &item : answer.value(QStringLiteral("segments")).toArray()) {
        const QJsonArray pair = item.toArray();
        const qsizetype start = qsizetype(pair.at(0).toDouble());
        const qsizetype count = qsizetype(pair.at(1).toDouble());
        if (count <= 0 || start < 0 || start >= total) continue;
        // A stretch longer than a window (the detector's cap is a wish, not a
        // promise) is decoded in window-sized pieces.
        const qsizetype length = std::min(count, total - start);
        // With a total of 100, a pair of 90 and 20 is first cut to a length of 10. A length of 2.5
        // windows gives two full pieces and a half one.
        for (qsizetype at = 0; at < length; at += F::kWindowSamples)
            stretches.append({start + at, std::min<qsizetype>(F::kWindowSamples, length - at)});
    }
    return stretches;
}

QCoro::Task<QList<TranscriptionSegment>>
WhisperFileTranscriber::transcribeSamples(QVector<float> samples, qsizetype begin, qsizetype end, QString language,
                                          bool includeTimestamps, QString timestampGranularity,
                                          ProgressCallback onProgress)
{
    QPointer<WhisperFileTranscriber> self(this);
    // The helpers hold the clip by reference across suspensions, so it has to live in this frame
    // until they have been awaited.
    Clip clip;
    clip.samples = std::move(samples);
    clip.begin = std::clamp<qsizetype>(begin, 0, clip.samples.size());
    clip.end = std::clamp<qsizetype>(end, clip.begin, clip.samples.size());
    if (!onProgress) onProgress = [](double, const QString &) {};
    const bool words = includeTimestamps && timestampGranularity == QLatin1String("word");
    // Returns without a new start when the caller has already warmed the worker with the same
    // language and word setting.
    const bool ready = co_await ensureReady(language, words);
    if (!self) co_return QList<TranscriptionSegment>();
    if (!ready) throw TranscriptionError(QString::fromLatin1(kNotReadyMessage));
    if (includeTimestamps) {
        if (words) co_return co_await _transcribeWithWordTimestamps(clip, onProgress);
        co_return co_await _transcribeWithVad(clip, onProgress);
    }
    co_return co_await _transcribeWhole(clip, onProgress);
}

QCoro::Task<QList<TranscriptionSegment>> WhisperFileTranscriber::_transcribeWhole(const Clip &clip,
                                                                                  ProgressCallback onProgress)
{
    onProgress(0.1, l10nText("transcriptionJobRunning"));
    QStringList texts;
    const qsizetype total = clip.size();
    const qsizetype windows = (total + F::kWindowSamples - 1) / F::kWindowSamples;
    qsizetype done = 0;
    for (qsizetype at = 0; at < total; at += F::kWindowSamples) {
        const DecodeResult result = co_await _decode(clip, at, std::min<qsizetype>(at + F::kWindowSamples, total));
        if (!result.text.isEmpty()) texts << result.text;
        ++done;
        // The last window is left to the report of 1.0 below. With 4 windows, the first one ends
        // at 0.1 + 0.85 / 4, about 0.31.
        if (done < windows)
            onProgress(0.1 + 0.85 * double(done) / double(windows), l10nText("transcriptionJobRunning"));
    }
    const QString text = WhisperTranscriptStabilizer::collapseRepeats(texts.join(u' ')).trimmed();
    onProgress(1.0, QStringLiteral("Complete"));
    if (text.isEmpty()) co_return QList<TranscriptionSegment>();
    QList<TranscriptionSegment> whole;
    whole.append({0, samplesToMs(total), text});
    co_return whole;
}

// Fallback for _transcribeWithVad: segments take their times from the window borders, and a window
// without text adds none.
QCoro::Task<QList<TranscriptionSegment>> WhisperFileTranscriber::_walkWindows(const Clip &clip)
{
    QList<TranscriptionSegment> segments;
    const qsizetype total = clip.size();
    for (qsizetype at = 0; at < total; at += F::kWindowSamples) {
        const qsizetype to = std::min<qsizetype>(at + F::kWindowSamples, total);
        const DecodeResult result = co_await _decode(clip, at, to);
        const QString text = WhisperTranscriptStabilizer::collapseRepeats(result.text).trimmed();
        if (!text.isEmpty()) segments.append({samplesToMs(at), samplesToMs(to), text});
    }
    co_return segments;
}

QCoro::Task<QList<TranscriptionSegment>> WhisperFileTranscriber::_transcribeWithVad(const Clip &clip,
                                                                                    ProgressCallback onProgress)
{
    QPointer<WhisperFileTranscriber> self(this);
    QList<TranscriptionSegment> segments;
    const qsizetype total = clip.size();
    if (total == 0) {
        onProgress(1.0, QStringLiteral("Complete"));
        co_return segments;
    }
    // The worker scans the next stretch of the clip for speech while the
    // speech already found is decoded: the scan of an hour takes about as
    // long as its decodes, so one after the other would nearly double the run.
    int k = 0;
    qsizetype at = 0;
    QCoro::Task<SpeechWorkerReply> scan = _scanFrom(clip, at);
    for (;;) {
        const SpeechWorkerReply scanned = co_await scan;
        if (!self) co_return segments;
        // Unlike a decode error limited to one request, any failed scan ends the run.
        if (!scanned.ok) _workerStopped(scanned.text);
        at = std::min<qsizetype>(at + F::kVadChunkSamples, total);
        const bool more = at < total;
        // Sent before the decodes below are requested, which is what lets the two overlap.
        if (more) scan = _scanFrom(clip, at);
        for (const QPair<qsizetype, qsizetype> &stretch : _stretchesOf(scanned, total)) {
            const qsizetype start = stretch.first;
            const qsizetype count = stretch.second;
            ++k;
            // The number of stretches is not known in advance, so progress only approaches 0.95:
            // 0.35 for the first, 0.5 for the second, 0.77 for the eighth.
            onProgress(0.9 * double(k) / double(k + 2) + 0.05, QStringLiteral("Transcribing segment %1…").arg(k));
            const DecodeResult result = co_await _decode(clip, start, start + count);
            QString text = result.text.trimmed();
            if (!text.isEmpty()) {
                text = WhisperTranscriptStabilizer::collapseDuplicateSentences(text);
                text = WhisperTranscriptStabilizer::collapseRepeatedNgrams(text).trimmed();
            }
            if (text.isEmpty()) continue;
            const qint64 startMs = samplesToMs(start);
            segments.append({startMs, startMs + samplesToMs(count), text});
        }
        if (!more) break;
    }
    // Either no speech was found or none of it gave text. The clip is then decoded window by
    // window, so speech the scan missed can still turn up.
    if (segments.isEmpty()) {
        onProgress(0.5, QStringLiteral("Transcribing full clip…"));
        segments = co_await _walkWindows(clip);
    }
    onProgress(1.0, QStringLiteral("Complete"));
    co_return segments;
}

QCoro::Task<QList<TranscriptionSegment>>
WhisperFileTranscriber::_transcribeWithWordTimestamps(const Clip &clip, ProgressCallback onProgress)
{
    onProgress(0.2, QStringLiteral("Transcribing with word timestamps…"));
    QList<TranscriptionSegment> words;
    QStringList texts;
    const qsizetype total = clip.size();
    for (qsizetype at = 0; at < total; at += F::kWindowSamples) {
        const DecodeResult result = co_await _decode(clip, at, std::min<qsizetype>(at + F::kWindowSamples, total));
        if (!result.text.isEmpty()) texts << result.text;
        // Token times start again with each window, so a window that begins at sample 480000
        // shifts its words by 30000 ms.
        const qint64 shift = samplesToMs(at);
        for (TranscriptionSegment word : _tokensToWordSegments(result.tokens, result.times)) {
            word.startMs += shift;
            word.endMs += shift;
            words.append(word);
        }
    }
    onProgress(1.0, QStringLiteral("Complete"));
    // When the tokens give no words, the texts of the windows become one segment over the whole
    // clip.
    if (!words.isEmpty()) co_return words;
    const QString text = WhisperTranscriptStabilizer::collapseRepeats(texts.join(u' ')).trimmed();
    if (text.isEmpty()) co_return QList<TranscriptionSegment>();
    QList<TranscriptionSegment> whole;
    whole.append({0, samplesToMs(total), text});
    co_return whole;
}

// Joins tokens into words, where a word ends at the start of the token that opens the next. Tokens
// " Hel", "lo" and " you" at 0.0, 0.2 and 0.5 s give "Hello" from 0 to 500 ms and "you" from 500
// to 850 ms, the last end being 0.5 + 0.35.
QList<TranscriptionSegment> WhisperFileTranscriber::_tokensToWordSegments(const QStringList &tokens,
                                                                          const QList<double> &times)
{
    QList<TranscriptionSegment> words;
    if (tokens.isEmpty() || times.isEmpty()) return words;
    QString buffer;
    std::optional<double> wordStart;
    double lastStart = 0;
    double lastEnd = 0;
    const auto flushWord = [&](double end) {
        const QString text = buffer.trimmed();
        if (!text.isEmpty() && wordStart) {
            const qint64 startMs = std::llround(*wordStart * 1000.0);
            qint64 endMs = std::llround(end * 1000.0);
            // A word whose end is not after its start gets 200 ms, so one that starts and ends at
            // 1200 ms ends at 1400 instead.
            if (endMs <= startMs) endMs = startMs + 200;
            words.append({startMs, endMs, text});
        }
        buffer.clear();
        wordStart.reset();
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (token.isEmpty()) continue;
        // With more tokens than times, the extra ones take the last known start and a length of
        // 0.35 s.
        const double start = i < times.size() ? times.at(i) : lastStart;
        lastStart = start;
        const double end = i + 1 < times.size() ? times.at(i + 1) : start + 0.35;
        lastEnd = end;
        // A leading space closes a word only if one is open, while a CJK token breaks each time.
        // Such a token thus becomes its own segment, together with tokens after it that do not
        // break, such as a comma.
        const bool boundary = (!buffer.isEmpty() && token.startsWith(u' ')) || isCjkStart(token);
        if (boundary) flushWord(start);
        if (buffer.isEmpty()) wordStart = start;
        buffer += token;
    }
    // No token follows the last word to close it, so it is closed here.
    flushWord(lastEnd);
    return words;
}
