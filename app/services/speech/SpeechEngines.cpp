/*
 * Maps an engine id to the object that speaks for it. Engines put in place through setEngine()
 * come first, then the built-in singletons. Both are held or returned as plain references to
 * objects owned elsewhere.
 */
#include "SpeechEngines.h"

#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/TtsService.h"

SpeechEngines &SpeechEngines::instance()
{
    static SpeechEngines engines;
    return engines;
}

SpeechEngine *SpeechEngines::native()
{
    // The flag outlives the replacement: if that object is destroyed the result is nullptr, not
    // the built-in voices.
    if (m_nativeReplaced) return m_native.data();
    return &TtsService::instance();
}

SpeechEngine *SpeechEngines::engine(const QString &id)
{
    if (id == QLatin1String(TtsEngine::native)) return native();
    // A placed engine that has been destroyed reads as null here and falls through to the built-in
    // one.
    if (SpeechEngine *placed = m_engines.value(id).data()) return placed;
    // The engines this build has, made on first use.
    if (id == QLatin1String(TtsEngine::elevenLabs)) return &ElevenLabsTtsService::instance();
    if (id == QLatin1String(TtsEngine::grok)) return &GrokTtsService::instance();
    if (id == QLatin1String(TtsEngine::kokoroRemote)) return &RemoteKokoroTtsService::instance();
    if (id == QLatin1String(TtsEngine::kokoro)) return &KokoroTtsService::instance();
    return nullptr;
}

// Asks for each id, so built-in engines not used so far are created by this call, and by stopAll()
// too.
QList<SpeechEngine *> SpeechEngines::all()
{
    QList<SpeechEngine *> out;
    if (SpeechEngine *n = native()) out.append(n);
    for (const char *id : {TtsEngine::kokoro, TtsEngine::kokoroRemote, TtsEngine::elevenLabs, TtsEngine::grok})
        if (SpeechEngine *e = engine(QString::fromLatin1(id))) out.append(e);
    return out;
}

void SpeechEngines::setEngine(const QString &id, SpeechEngine *engine)
{
    if (id == QLatin1String(TtsEngine::native)) {
        m_native = engine;
        // nullptr brings the built-in voices back.
        m_nativeReplaced = engine != nullptr;
    } else if (engine) {
        m_engines.insert(id, engine);
    } else {
        m_engines.remove(id);
    }
    Q_EMIT enginesChanged();
}

void SpeechEngines::stopAll()
{
    for (SpeechEngine *e : all())
        e->stop();
}
