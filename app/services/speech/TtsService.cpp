/*
 * Speaks text by sending it to an espeak-ng synthesiser on a worker thread and feeding the
 * returned samples to a PCM player. Each utterance has a token, and m_current holds the active
 * one, with 0 meaning idle; results that carry another token are dropped. Audio arrives in queued
 * chunks, the first of which starts playback, and the utterance completes when the player has
 * drained. A timer compares the played position with the waiting word events to report progress.
 * Text spoken before the synthesiser is ready waits until its voices are listed.
 */
#include "TtsService.h"

#include "utils/NextSignal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace
{
TtsService *g_ttsInstance = nullptr;
}

TtsService &TtsService::instance()
{
    if (!g_ttsInstance) {
        g_ttsInstance = new TtsService(std::make_unique<AudioSinkPcmPlayer>());
        // The worker thread ends, and espeak-ng releases its data, while Qt is whole.
        qAddPostRoutine([] {
            delete g_ttsInstance;
            g_ttsInstance = nullptr;
        });
    }
    return *g_ttsInstance;
}

// The synthesiser has no parent, since a QObject with a parent can't be moved to another thread;
// the destructor deletes it instead. Its signals use queued connections so that the slots run on
// this object's thread and the state here needs no lock. Queued arguments are copied through the
// meta-type system, hence the registrations.
TtsService::TtsService(std::unique_ptr<PcmPlayer> player, QObject *parent)
    : SpeechEngine(parent), m_player(std::move(player))
{
    qRegisterMetaType<UtteranceToken>("UtteranceToken");
    qRegisterMetaType<EspeakParams>();
    qRegisterMetaType<EspeakWord>();
    qRegisterMetaType<QList<EspeakWord>>();
    m_thread.setObjectName(u"espeak-ng"_s);
    m_synth = new EspeakSynthesizer;
    m_synth->moveToThread(&m_thread);
    connect(m_synth, &EspeakSynthesizer::audio, this, &TtsService::onAudio, Qt::QueuedConnection);
    connect(m_synth, &EspeakSynthesizer::finished, this, &TtsService::onSynthesisFinished, Qt::QueuedConnection);
    connect(m_synth, &EspeakSynthesizer::failed, this, &TtsService::onSynthesisFailed, Qt::QueuedConnection);
    connect(m_player.get(), &PcmPlayer::drained, this, &TtsService::onDrained);
    connect(m_player.get(), &PcmPlayer::failed, this, &TtsService::onPlayerFailed);
    m_progressTimer.setInterval(20);
    connect(&m_progressTimer, &QTimer::timeout, this, &TtsService::reportProgress);
    m_thread.start();
}

// The order matters: cancel is called directly because a queued call would wait behind the
// synthesis already running, quit ends the event loop, and wait makes sure the worker no longer
// uses the synthesiser before it is deleted.
TtsService::~TtsService()
{
    if (m_current) m_synth->cancel(m_current);
    m_thread.quit();
    m_thread.wait();
    delete m_synth; // its thread has ended
}

QCoro::Task<bool> TtsService::initialize(SpeechEngineSetup setup)
{
    Q_UNUSED(setup);
    if (m_initialized) co_return true;
    startInitialization();
    // The result comes through this thread's event loop, so the signal can't be emitted before the
    // wait begins. A second caller during a start doesn't launch another; it waits for the same
    // signal and gets the same result.
    const std::tuple<bool> ended = co_await NextSignal(this, &TtsService::initializationEnded);
    co_return std::get<0>(ended);
}

void TtsService::startInitialization()
{
    if (m_initialized || m_initializing) return;
    m_initializing = true;
    // espeak-ng loads its data on the worker thread; the result comes back
    // queued, so the caller's thread never waits for it. This object outlives
    // the worker's events (the destructor ends the thread first).
    EspeakSynthesizer *synth = m_synth;
    QMetaObject::invokeMethod(
        synth,
        [this, synth] {
            int rate = 0;
            QList<EspeakVoice> listed;
            QString error;
            const bool ok = synth->initialize(&rate, &listed, &error);
            // Hops back to this object's thread, so the members are written there and not on the
            // worker.
            QMetaObject::invokeMethod(
                this, [this, ok, rate, listed, error] { onInitialized(ok, rate, listed, error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TtsService::onInitialized(bool ok, int rate, const QList<EspeakVoice> &listed, const QString &error)
{
    // Cleared on failure too, otherwise startInitialization would return early for good and no
    // retry could happen.
    m_initializing = false;
    if (!ok) {
        qWarning().noquote() << "TTS Error:" << error;
        // The next call tries again.
        if (m_current && m_waitingText) {
            // The token is saved first because endCurrent sets m_current to 0 and drops the
            // waiting text.
            const UtteranceToken token = m_current;
            endCurrent();
            Q_EMIT failed(token, u"The system voices are not available"_s);
        }
        Q_EMIT initializationEnded(false);
        return;
    }
    m_sampleRate = rate;
    QList<VoiceMap> voices;
    for (const EspeakVoice &v : listed)
        voices.append(VoiceMap{{u"name"_s, v.name}, {u"locale"_s, v.locale}});
    m_voices = sortedVoices(voices);
    // Must be set before the voice is chosen: setVoice returns early while this is false, and a
    // name requested before the start would never reach m_appliedVoice.
    m_initialized = true;
    if (m_voiceName)
        setVoice(m_voiceName);
    else
        autoSelectBestVoice();
    if (m_current && m_waitingText) {
        // Copied out before the reset, which destroys the stored string. The voice has been
        // settled above, so currentParams picks it up for this utterance.
        const QString text = *m_waitingText;
        m_waitingText.reset();
        synthesize(m_current, text);
    }
    Q_EMIT initializationEnded(true);
}

void TtsService::applyVoice(const SpeechVoiceSetup &voice)
{
    setSpeechRate(voice.speechRate);
    setPitch(voice.pitch);
    setLanguage(voice.language);
    if (voice.voiceName) setVoice(voice.voiceName);
}

// Before initialisation the name is just remembered, and onInitialized calls this again once the
// voices are listed. No name clears the choice and selects automatically. A name that isn't in the
// list is still stored in m_voiceName, but m_appliedVoice keeps its previous value.
void TtsService::setVoice(const std::optional<QString> &name)
{
    m_voiceName = name;
    if (!m_initialized) return;
    if (!name) {
        m_appliedVoice.reset();
        autoSelectBestVoice();
        return;
    }
    const auto it =
        std::find_if(m_voices.begin(), m_voices.end(), [&](const VoiceMap &v) { return v.value(u"name"_s) == *name; });
    if (it != m_voices.end()) m_appliedVoice = *name;
}

void TtsService::setLanguage(const QString &tag)
{
    m_language = tag;
}

void TtsService::setPitch(double pitch)
{
    m_pitch = qBound(0.5, pitch, 2.0);
}

void TtsService::setSpeechRate(double rate)
{
    m_rate = qBound(0.0, rate, 1.0);
}

// Matches by prefix without regard to case: "en" finds both "en-US" and "en-029", while "en-US"
// leaves out "en-029". The order of m_voices is kept, so the first match is also the best one.
QList<TtsService::VoiceMap> TtsService::getVoicesForLanguage(const QString &language) const
{
    QList<VoiceMap> out;
    const QString wanted = language.toLower();
    for (const VoiceMap &v : m_voices)
        if (v.value(u"locale"_s).toLower().startsWith(wanted)) out.append(v);
    return out;
}

std::optional<TtsService::VoiceMap> TtsService::getBestVoiceForLanguage(const QString &language) const
{
    const QList<VoiceMap> voices = getVoicesForLanguage(language);
    if (voices.isEmpty()) return std::nullopt;
    return voices.first();
}

// Does nothing once a voice name is set, whether by the caller or by an earlier automatic choice;
// setVoice without a name clears it first. The language is cut at its first hyphen, so "en-US"
// searches for "en". With no match both voice members stay as they are.
void TtsService::autoSelectBestVoice()
{
    if (m_voiceName) return;
    const QList<VoiceMap> candidates = getVoicesForLanguage(m_language.section(u'-', 0, 0));
    if (candidates.isEmpty()) return;
    // Best quality first; among the best, the voice of the exact language tag
    // (en-US before en-029, which sorts first).
    VoiceMap best = candidates.first();
    const int top = voiceQuality(best.value(u"name"_s));
    for (const VoiceMap &v : candidates) {
        // The candidates are sorted by quality, so the first lower one ends the search, and an
        // exact locale match never beats a better voice.
        if (voiceQuality(v.value(u"name"_s)) != top) break;
        if (v.value(u"locale"_s).compare(m_language, Qt::CaseInsensitive) == 0) {
            best = v;
            break;
        }
    }
    const QString name = best.value(u"name"_s);
    m_voiceName = name;
    m_appliedVoice = name;
    qDebug().noquote() << "TTS auto-selected voice:" << name << getVoiceQualityLabel(name);
}

// Ranks from 3 (best) to 0 by words in the name, and the first match wins: a name with both
// "compact" and "-local" gets 0, not 2. A name with none of the words gets 1, above compact.
int TtsService::voiceQuality(const QString &voiceName)
{
    const QString n = voiceName.toLower();
    if (n.contains(u"premium"_s)) return 3;
    if (n.contains(u"enhanced"_s)) return 2;
    if (n.contains(u"compact"_s)) return 0;
    if (n.contains(u"-local"_s)) return 2;
    return 1;
}

QString TtsService::getVoiceQualityLabel(const QString &voiceName)
{
    switch (voiceQuality(voiceName)) {
    case 3:
        return u"Premium"_s;
    case 2:
        return u"Enhanced"_s;
    case 0:
        return u"Compact"_s;
    default:
        return u"Standard"_s;
    }
}

// getBestVoiceForLanguage takes the first match and autoSelectBestVoice stops at the first drop in
// quality, so both depend on this order.
QList<TtsService::VoiceMap> TtsService::sortedVoices(QList<VoiceMap> voices)
{
    std::stable_sort(voices.begin(), voices.end(), [](const VoiceMap &a, const VoiceMap &b) {
        const int qa = voiceQuality(a.value(u"name"_s));
        const int qb = voiceQuality(b.value(u"name"_s));
        if (qa != qb) return qa > qb;
        const QString la = a.value(u"locale"_s);
        const QString lb = b.value(u"locale"_s);
        if (la != lb) return la < lb;
        return a.value(u"name"_s) < b.value(u"name"_s);
    });
    return voices;
}

// The order of the replacements matters. Fences go before inline code, whose pattern would
// otherwise eat the inside of a fence and leave stray backticks. Bold goes before italic, since
// the italic pattern would take one pair of asterisks from "**a**" and leave "*a*". Blank lines
// and spaces are collapsed last because the earlier removals create them. For example, "**Hi**
// [docs](u)" becomes "Hi docs".
QString TtsService::stripMarkdown(const QString &text)
{
    using RE = QRegularExpression;
    static const RE fence(u"```[\\s\\S]*?```"_s);
    static const RE inlineCode(u"`[^`]+`"_s);
    static const RE heading(u"^#{1,6}\\s+"_s, RE::MultilineOption);
    static const RE bold(u"\\*\\*([^*]+)\\*\\*"_s);
    static const RE italic(u"\\*([^*]+)\\*"_s);
    static const RE boldUnderscore(u"__([^_]+)__"_s);
    static const RE italicUnderscore(u"_([^_]+)_"_s);
    static const RE link(u"\\[([^\\]]*)\\]\\([^)]*\\)"_s);
    static const RE emptyImage(u"!\\[\\]\\([^)]*\\)"_s);
    static const RE rule(u"^[-*_]{3,}$"_s, RE::MultilineOption);
    static const RE bullet(u"^\\s*[-*+]\\s+"_s, RE::MultilineOption);
    static const RE numbered(u"^\\s*\\d+\\.\\s+"_s, RE::MultilineOption);
    static const RE imagePrompt(u"\\[IMG_PROMPT:[\\s\\S]*?\\]"_s);
    static const RE tag(u"\\[(?:MEMORY_SAVE|MEMORY|TOOL|ACTION|FUNCTION_CALL):[^\\]]*\\]"_s);
    static const RE angle(u"<[^>]*>"_s);
    static const RE manyLines(u"\\n{3,}"_s);
    static const RE manySpaces(u" {2,}"_s);
    QString s = text;
    s.replace(fence, u" code block omitted "_s);
    s.remove(inlineCode);
    s.remove(heading);
    s.replace(bold, u"\\1"_s);
    s.replace(italic, u"\\1"_s);
    s.replace(boldUnderscore, u"\\1"_s);
    s.replace(italicUnderscore, u"\\1"_s);
    // The empty image goes before its brackets are read as a link.
    s.remove(emptyImage);
    s.replace(link, u"\\1"_s);
    s.remove(rule);
    s.remove(bullet);
    s.remove(numbered);
    s.remove(imagePrompt);
    s.remove(tag);
    s.remove(angle);
    s.replace(manyLines, u"\n\n"_s);
    s.replace(manySpaces, u" "_s);
    return s.trimmed();
}

// A snapshot taken when synthesis is requested and copied to the worker, so later changes of rate,
// pitch, language or voice apply from the next request.
EspeakParams TtsService::currentParams() const
{
    EspeakParams p;
    p.wordsPerMinute = EspeakSynthesizer::wordsPerMinute(m_rate);
    p.pitch = EspeakSynthesizer::espeakPitch(m_pitch);
    p.voiceName = m_appliedVoice;
    p.language = m_language;
    return p;
}

UtteranceToken TtsService::speak(const QString &text)
{
    const QString spoken = stripMarkdown(text);
    // Returns 0, the token for no utterance, when stripping leaves nothing, as with "`x`". This
    // comes before stop(), so speech already running goes on.
    if (spoken.trimmed().isEmpty()) return 0;
    stop();
    // Incremented before use, so the first token is 1 and 0 stays free to mean idle.
    const UtteranceToken token = ++m_nextToken;
    m_current = token;
    m_playing = false;
    m_pendingWords.clear();
    if (!m_initialized) {
        // Spoken once the voices are known, so the chosen voice applies.
        m_waitingText = spoken;
        startInitialization();
        return token;
    }
    synthesize(token, spoken);
    return token;
}

void TtsService::synthesize(UtteranceToken token, const QString &spoken)
{
    const EspeakParams params = currentParams();
    EspeakSynthesizer *synth = m_synth;
    QMetaObject::invokeMethod(
        synth, [synth, token, spoken, params] { synth->synthesize(token, spoken, params); }, Qt::QueuedConnection);
}

// Emits nothing when idle. Chunks of the cancelled utterance may already be queued; they are
// dropped later because their token no longer matches m_current.
void TtsService::stop()
{
    if (!m_current) return;
    const UtteranceToken token = m_current;
    m_synth->cancel(token);
    endCurrent();
    Q_EMIT stopped(token);
}

// Emits no signal itself: callers save the token first and emit afterwards, when the state is idle
// again and a listener can start new speech. m_current is cleared before the player stops, so a
// signal the player might send from stop() finds no utterance and is ignored.
void TtsService::endCurrent()
{
    m_current = 0;
    m_waitingText.reset();
    m_wake.release();
    m_playing = false;
    m_pendingWords.clear();
    m_progressTimer.stop();
    m_player->stop();
}

// The first chunk starts the player, the wake hold and the timer; later ones just add words and
// samples. Both the player's start and the playbackStarted listeners can end the utterance from
// inside the call, so the token is compared again after each.
void TtsService::onAudio(UtteranceToken token, const QByteArray &samples, const QList<EspeakWord> &words)
{
    if (token != m_current) return;
    if (!m_playing) {
        m_playing = true;
        m_player->start(m_sampleRate);
        if (m_current != token) return; // the player failed at once
        m_wake.hold();
        m_progressTimer.start();
        Q_EMIT playbackStarted(token);
        if (m_current != token) return; // stopped by the listener
    }
    m_pendingWords.append(words);
    if (!samples.isEmpty()) m_player->write(samples);
    reportProgress();
}

void TtsService::onSynthesisFinished(UtteranceToken token, bool cancelled)
{
    if (token != m_current || cancelled) return;
    // No chunk was accepted for this token, so the wake hold and the timer were never started and
    // there is nothing more to undo.
    if (!m_playing) {
        // Nothing audible came out (punctuation only): the utterance is over.
        m_current = 0;
        Q_EMIT completed(token);
        return;
    }
    // Synthesis has ended but sound may still be playing; completed is emitted from onDrained, not
    // here.
    m_player->finish();
}

void TtsService::onSynthesisFailed(UtteranceToken token, const QString &message)
{
    if (token != m_current) return;
    qWarning().noquote() << "TTS Error:" << message;
    endCurrent();
    Q_EMIT failed(token, message);
}

// Ends an utterance that played to its end. Words still pending are reported first, so their
// progress comes before completed. The state is reset before completed is emitted, which lets a
// listener call speak() straight away without stop() treating the old utterance as active.
void TtsService::onDrained()
{
    const UtteranceToken token = m_current;
    if (!token) return;
    reportProgress();
    // Words whose samples the player counted as played before it drained.
    for (const EspeakWord &w : std::as_const(m_pendingWords))
        Q_EMIT progress(token, w.start, w.end);
    m_pendingWords.clear();
    m_current = 0;
    m_playing = false;
    m_progressTimer.stop();
    m_wake.release();
    Q_EMIT completed(token);
}

void TtsService::onPlayerFailed(const QString &message)
{
    const UtteranceToken token = m_current;
    if (!token) return;
    qWarning().noquote() << "TTS Error:" << message;
    // The worker may still be producing samples for this utterance, and there is no longer a
    // player run to take them.
    m_synth->cancel(token);
    m_current = 0;
    m_playing = false;
    m_pendingWords.clear();
    m_progressTimer.stop();
    m_wake.release();
    Q_EMIT failed(token, message);
}

void TtsService::reportProgress()
{
    const UtteranceToken token = m_current;
    if (!token) return;
    const qint64 played = m_player->playedSamples();
    // Assumes the words are in ascending sample order and stops at the first one not reached. With
    // 4000 samples played and words at 0, 3000 and 9000, the first two are reported and the third
    // waits for a later tick.
    while (!m_pendingWords.isEmpty() && m_pendingWords.first().sample <= played) {
        // Taken off the list as a copy before the signal goes out, because a listener may call
        // stop(), which clears the list. The check after the signal ends the loop in that case, so
        // words of a new utterance aren't reported under the old token.
        const EspeakWord w = m_pendingWords.takeFirst();
        Q_EMIT progress(token, w.start, w.end);
        if (m_current != token) return;
    }
}
