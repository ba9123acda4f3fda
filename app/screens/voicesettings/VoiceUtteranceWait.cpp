/*
 * Engine signals are narrowed down to one utterance and turned into a single outcome. The signals
 * are connected in the constructor, before the token is known, so endings that arrive early are
 * queued until watch() names the token. Completion, stop, failure and timeout all pass through
 * finish(), which lets the first one win and emits done() once.
 */
#include "screens/voicesettings/VoiceUtteranceWait.h"

VoiceUtteranceWait::VoiceUtteranceWait(SpeechEngine *engine, bool endAtPlayback, int timeoutMs, QObject *parent)
    : QObject(parent), m_endAtPlayback(endAtPlayback)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(Outcome::timedOut, {}); });
    if (!engine) return;
    connect(engine, &SpeechEngine::completed, this, [this](UtteranceToken t) { record(t, Outcome::completed); });
    connect(engine, &SpeechEngine::playbackStarted, this, [this](UtteranceToken t) {
        // Playback either ends the wait or is merely reported. Token 0 never matches, as it means
        // that nothing is being watched yet.
        if (m_endAtPlayback)
            record(t, Outcome::started);
        else if (t != 0 && t == m_token)
            Q_EMIT playing();
    });
    connect(engine, &SpeechEngine::stopped, this, [this](UtteranceToken t) { record(t, Outcome::stopped); });
    connect(engine, &SpeechEngine::failed, this,
            [this](UtteranceToken t, const QString &message) { record(t, Outcome::failed, message); });
    connect(engine, &SpeechEngine::progress, this, [this](UtteranceToken t, int start, int end) {
        if (t != 0 && t == m_token) Q_EMIT wordProgress(start, end);
    });
    connect(engine, &SpeechEngine::playbackProgress, this, [this](UtteranceToken t, double share) {
        if (t != 0 && t == m_token) Q_EMIT playbackShare(share);
    });
    // An engine that goes away ends nothing of its own: the time limit does.
}

void VoiceUtteranceWait::watch(UtteranceToken token)
{
    m_token = token;
    // done() can be emitted inside this call, here or for a queued ending, so connect to it
    // beforehand or test isDone() afterwards.
    if (token == 0) {
        finish(Outcome::failed, {});
        return;
    }
    for (const Event &e : m_early)
        if (e.token == token) {
            finish(e.outcome, e.message);
            return;
        }
    m_early.clear();
    // The time limit counts from here, not from construction.
    m_timer.start();
}

void VoiceUtteranceWait::record(UtteranceToken token, Outcome outcome, const QString &message)
{
    if (isDone()) return;
    if (m_token == 0) {
        m_early.append({token, outcome, message});
        return;
    }
    if (token == m_token) finish(outcome, message);
}

void VoiceUtteranceWait::finish(Outcome outcome, const QString &message)
{
    if (isDone()) return;
    m_timer.stop();
    m_outcome = outcome;
    m_message = message;
    Q_EMIT done();
}
