/*
 * Decides whether audio setup still has to be shown. The facts about the recognizer, sandbox and
 * local models are gathered first, then weighed against the settings by a function that neither
 * waits nor looks anything up.
 */
#include "services/speech/AudioSetupService.h"

#include "services/speech/KokoroModelManager.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"

bool AudioSetupService::isConfiguredWith(const AppSettings &settings, const AudioSetupFacts &facts)
{
    // Whisper can be required even when the settings name another recognizer, if the facts leave
    // it as the only one.
    const bool needsWhisper = settings.voiceSttProvider == u"whisper" || whisperOnly(facts);
    if (needsWhisper && !facts.whisperReady) return false;
    const QString tts = settings.voiceTtsProvider;
    if (tts == u"kokoro") return facts.kokoroReady;
    // Tests that an address is present, not that it answers; the key checks below likewise look
    // just for a key.
    if (tts == u"kokoro_remote") return !settings.effectiveVoiceRemoteKokoroUrl().trimmed().isEmpty();
    if (tts == u"elevenlabs") return settings.hasElevenLabsApiKey();
    if (tts == u"grok") return settings.hasGrokApiKey();
    // Other provider names need nothing further and count as configured.
    return true;
}

QCoro::Task<AudioSetupFacts> AudioSetupService::facts()
{
    AudioSetupFacts out;
    out.systemRecognizerAvailable = co_await MacSystemSttService::instance().isAvailable();
    out.sandboxed = VoiceCapturePermissions::isSandboxed();
    out.whisperReady = WhisperModelManager::instance().hasAnyModelReady();
    out.kokoroReady = KokoroModelManager::instance().isModelReady();
    co_return out;
}

// Takes a copy of the settings, which stays valid while the coroutine is suspended.
QCoro::Task<bool> AudioSetupService::isConfigured(AppSettings settings)
{
    const AudioSetupFacts known = co_await facts();
    co_return isConfiguredWith(settings, known);
}

QCoro::Task<bool> AudioSetupService::needsSetup(AppSettings settings)
{
    // An unfinished setup answers at once, without gathering facts. A finished one is still
    // checked, so setup is needed again if, say, the chosen Kokoro model is no longer ready.
    if (!settings.hasCompletedAudioSetup) co_return true;
    co_return !co_await isConfigured(settings);
}
