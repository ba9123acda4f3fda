/*
 * Runs the checks before voice input as one coroutine: microphone permission, then the facts about
 * the set-up, then the dialog if needed. It pauses at the dialog until answer emits answered, and
 * afterwards checks the configuration again instead of relying on the dialog's result.
 */
#include "widgets/composer/AudioSetupGate.h"

#include "providers/settings/SettingsProvider.h"
#include "services/speech/AudioSetupService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "utils/NextSignal.h"

QCoro::Task<bool> AudioSetupGate::ensure(SettingsProvider *settingsProvider)
{
    // Either object can be destroyed while the coroutine is suspended, so the pointers that are
    // still needed are tested after each co_await.
    QPointer<AudioSetupGate> self(this);
    QPointer<SettingsProvider> settings(settingsProvider);
    if (!settings) co_return false;
    const VoiceCapturePermissionResult access = co_await VoiceCapturePermissions::requestForVoiceInput(false);
    if (!self) co_return false;
    if (!access.microphone) {
        Q_EMIT notice(VoiceCapturePermissions::refusalText(
            access, QStringLiteral("Microphone access is required for voice input.")));
        co_return false;
    }
    AudioSetupFacts facts = co_await AudioSetupService::facts();
    if (!self || !settings) co_return false;
    if (AudioSetupService::whisperOnly(facts) && settings->settings().voiceSttProvider == u"system")
        settings->applyChanges({.voiceSttProvider = QStringLiteral("whisper")});
    if (!AudioSetupService::needsSetupWith(settings->settings(), facts)) co_return true;
    Q_EMIT audioSetupRequested();
    const auto [result] = co_await NextSignal(this, &AudioSetupGate::answered);
    if (!self || !settings) co_return false;
    // An empty result counts as a cancel: the set-up is not marked complete and no notice is
    // shown.
    if (result.isEmpty() || result == u"cancelled") co_return false;
    settings->completeAudioSetup();
    // Fetched anew because the earlier facts date from before the dialog.
    facts = co_await AudioSetupService::facts();
    if (!self || !settings) co_return false;
    if (AudioSetupService::isConfiguredWith(settings->settings(), facts)) co_return true;
    Q_EMIT notice(AudioSetupService::whisperOnly(facts)
                      ? QStringLiteral("Download a Whisper speech model in Voice Settings before using voice input.")
                      : QStringLiteral("Finish Voice Settings setup before using voice input."));
    co_return false;
}
