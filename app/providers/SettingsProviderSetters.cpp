// Plain setters: one field (rarely two) each; assign, save, notify.
#include "SettingsProvider.h"

#include <QPointer>
#include <algorithm>

namespace
{
// Gives the setters one result to derive both the value and its clear flag from: "  abc " becomes
// "abc", while "   " becomes nullopt, the same as no input.
std::optional<QString> trimmedOrNone(const std::optional<QString> &value)
{
    if (!value) return std::nullopt;
    const QString t = value->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

void SettingsProvider::updateThemeMode(ThemeMode mode)
{
    _assignSaveNotify(settings.copyWith({.themeMode = mode}));
}

void SettingsProvider::updateSelectedThemeId(const QString &id)
{
    _assignSaveNotify(settings.copyWith({.selectedThemeId = id}));
}

void SettingsProvider::updateUserAvatar(const std::optional<QString> &path)
{
    // An empty optional by itself reads like a field that was not passed, so the flag carries the
    // wish to remove the stored path. Value and flag must stay in step, here and in the two
    // setters below.
    _assignSaveNotify(settings.copyWith({.userAvatarPath = path, .clearUserAvatarPath = !path}));
}

void SettingsProvider::updateAssistantAvatar(const std::optional<QString> &path)
{
    _assignSaveNotify(settings.copyWith({.assistantAvatarPath = path, .clearAssistantAvatarPath = !path}));
}

void SettingsProvider::updateChatBackground(const std::optional<QString> &path)
{
    _assignSaveNotify(settings.copyWith({.chatBackgroundPath = path, .clearChatBackgroundPath = !path}));
}

// The scale is 0 to 100, not 0 to 1: 120 is stored as 100 and -5 as 0, but 0.5 stays 0.5.
void SettingsProvider::updateChatBackgroundOverlayOpacity(double value)
{
    _assignSaveNotify(settings.copyWith({.chatBackgroundOverlayOpacity = std::clamp(value, 0.0, 100.0)}));
}

void SettingsProvider::updateChatBubbleAvatarRadius(double value)
{
    _assignSaveNotify(settings.copyWith({.chatBubbleAvatarRadius = value}));
}

void SettingsProvider::updateAvatarAboveMessage(bool value)
{
    _assignSaveNotify(settings.copyWith({.avatarAboveMessage = value}));
}

void SettingsProvider::updateShowChatHeaderAvatar(bool value)
{
    _assignSaveNotify(settings.copyWith({.showChatHeaderAvatar = value}));
}

void SettingsProvider::updateHideAvatars(bool value)
{
    _assignSaveNotify(settings.copyWith({.hideAvatars = value}));
}

void SettingsProvider::updateGlassEffectsEnabled(bool value)
{
    _assignSaveNotify(settings.copyWith({.glassEffectsEnabled = value}));
}

void SettingsProvider::updateLowBatteryMode(bool value)
{
    _assignSaveNotify(settings.copyWith({.lowBatteryMode = value}));
}

// Sizes outside 10 to 24 are moved to the nearer limit rather than refused: 8 is stored as 10, 30
// as 24.
void SettingsProvider::updateChatFontSize(double value)
{
    _assignSaveNotify(settings.copyWith({.chatFontSize = std::clamp(value, 10.0, 24.0)}));
}

void SettingsProvider::updateChatIconSize(double value)
{
    _assignSaveNotify(settings.copyWith({.chatIconSize = std::clamp(value, 10.0, 24.0)}));
}

void SettingsProvider::updateFullWidthAssistant(bool value)
{
    _assignSaveNotify(settings.copyWith({.fullWidthAssistant = value}));
}

void SettingsProvider::markFullWidthAssistantNudgeShown()
{
    // A repeat call ends here and costs no further save.
    if (settings.fullWidthAssistantNudgeShown) return;
    // Assigned directly, because _assignSaveNotify would also tell the listeners.
    settings = settings.copyWith({.fullWidthAssistantNudgeShown = true});
    _startSave(); // saved, but nobody is told
}

void SettingsProvider::updateAutoScrollEnabled(bool value)
{
    _assignSaveNotify(settings.copyWith({.autoScrollEnabled = value}));
}

void SettingsProvider::updateShowChatStarters(bool value)
{
    _assignSaveNotify(settings.copyWith({.showChatStarters = value}));
}

void SettingsProvider::updateUseLegacyComposer(bool value)
{
    _assignSaveNotify(settings.copyWith({.useLegacyComposer = value}));
}

void SettingsProvider::updateShowRuntimeInfo(bool value)
{
    _assignSaveNotify(settings.copyWith({.showRuntimeInfo = value}));
}

void SettingsProvider::updateEnableSemanticSearch(bool value)
{
    _assignSaveNotify(settings.copyWith({.enableSemanticSearch = value}));
}

void SettingsProvider::updateUseStructuredOutput(bool value)
{
    _assignSaveNotify(settings.copyWith({.useStructuredOutput = value}));
}

void SettingsProvider::updateReasoning(const QString &value)
{
    _assignSaveNotify(settings.copyWith({.reasoning = value}));
}

// A blank name removes the stored one: " Ann " is stored as "Ann", while "  " sets the clear flag.
void SettingsProvider::updatePreferredUserName(const QString &name)
{
    const auto v = trimmedOrNone(name);
    _assignSaveNotify(settings.copyWith({.preferredUserName = v, .clearPreferredUserName = !v}));
}

void SettingsProvider::updateExpressionSpriteMode(const QString &mode)
{
    // The match is exact and case-sensitive: "panel" passes, "Panel" is dropped without a save or
    // a notification and the old mode stays. A new mode must be added to this test before it can
    // be stored.
    if (mode != u"off" && mode != u"panel" && mode != u"avatar" && mode != u"both") return;
    _assignSaveNotify(settings.copyWith({.expressionSpriteMode = mode}));
}

void SettingsProvider::setSpritePanelCollapsed(bool value)
{
    // An unchanged value neither saves nor notifies, so repeated reports of the same state cost
    // nothing.
    if (settings.spritePanelCollapsed == value) return;
    _assignSaveNotify(settings.copyWith({.spritePanelCollapsed = value}));
}

void SettingsProvider::updateAiExperienceLevel(const QString &level)
{
    _assignSaveNotify(settings.copyWith({.aiExperienceLevel = level}));
}

// The switch has no field of its own; it is mapped onto the experience level. Passing false writes
// "beginner" whatever level was set before, so switching on and off again does not bring an
// earlier level back.
void SettingsProvider::setAdvancedSettings(bool value)
{
    updateAiExperienceLevel(value ? QStringLiteral("power") : QStringLiteral("beginner"));
}

void SettingsProvider::completeOnboarding()
{
    _assignSaveNotify(settings.copyWith({.hasCompletedOnboarding = true}));
}

void SettingsProvider::completeAudioSetup()
{
    _assignSaveNotify(settings.copyWith({.hasCompletedAudioSetup = true}));
}

void SettingsProvider::updateWatchShowPersonas(bool value)
{
    _assignSaveNotify(settings.copyWith({.watchShowPersonas = value}));
}

void SettingsProvider::updateWatchAssistantInBubble(bool value)
{
    _assignSaveNotify(settings.copyWith({.watchAssistantInBubble = value}));
}

void SettingsProvider::updateVoiceAutoRead(bool value)
{
    _assignSaveNotify(settings.copyWith({.voiceAutoRead = value}));
}

void SettingsProvider::updateVoiceAutoSend(bool value)
{
    _assignSaveNotify(settings.copyWith({.voiceAutoSend = value}));
}

void SettingsProvider::updateVoiceContinuousConversation(bool value)
{
    _assignSaveNotify(settings.copyWith({.voiceContinuousConversation = value}));
}

void SettingsProvider::updateVoiceSpeechRate(double value)
{
    _assignSaveNotify(settings.copyWith({.voiceSpeechRate = value}));
}

void SettingsProvider::updateVoicePitch(double value)
{
    _assignSaveNotify(settings.copyWith({.voicePitch = value}));
}

// A missing name clears the stored one, as with the avatar paths. The name is not trimmed, so an
// empty string is passed on as a value.
void SettingsProvider::updateVoiceName(const std::optional<QString> &name)
{
    _assignSaveNotify(settings.copyWith({.voiceName = name, .clearVoiceName = !name}));
}

void SettingsProvider::updateVoiceLanguage(const QString &value)
{
    _assignSaveNotify(settings.copyWith({.voiceLanguage = value}));
}

void SettingsProvider::updateVoiceSttLanguage(const QString &value)
{
    _assignSaveNotify(settings.copyWith({.voiceSttLanguage = value}));
}

void SettingsProvider::updateVoiceSttListenForSeconds(qint64 value)
{
    _assignSaveNotify(settings.copyWith({.voiceSttListenForSeconds = value}));
}

void SettingsProvider::updateVoiceSttPauseForSeconds(qint64 value)
{
    _assignSaveNotify(settings.copyWith({.voiceSttPauseForSeconds = value}));
}

void SettingsProvider::updateVoiceSttProvider(const QString &value)
{
    _assignSaveNotify(settings.copyWith({.voiceSttProvider = value}));
}

void SettingsProvider::updateVoiceTtsProvider(const QString &value)
{
    _assignSaveNotify(settings.copyWith({.voiceTtsProvider = value}));
}

void SettingsProvider::updateVoiceKokoroSpeakerId(qint64 value)
{
    _assignSaveNotify(settings.copyWith({.voiceKokoroSpeakerId = value}));
}

void SettingsProvider::updateVoiceKokoroSpeed(double value)
{
    _assignSaveNotify(settings.copyWith({.voiceKokoroSpeed = value}));
}

// Trimmed first, since white space around a pasted key would otherwise be stored as part of it. No
// key and a blank key both clear the field.
void SettingsProvider::updateVoiceElevenLabsApiKey(const std::optional<QString> &key)
{
    const auto v = trimmedOrNone(key);
    _assignSaveNotify(settings.copyWith({.voiceElevenLabsApiKey = v, .clearVoiceElevenLabsApiKey = !v}));
}

void SettingsProvider::updateVoiceElevenLabsVoiceId(const std::optional<QString> &id)
{
    const auto v = trimmedOrNone(id);
    _assignSaveNotify(settings.copyWith({.voiceElevenLabsVoiceId = v, .clearVoiceElevenLabsVoiceId = !v}));
}

// Stored as given: unlike the voice id above, blank text does not set a clear flag.
void SettingsProvider::updateVoiceElevenLabsModelId(const QString &id)
{
    _assignSaveNotify(settings.copyWith({.voiceElevenLabsModelId = id}));
}

void SettingsProvider::updateVoiceGrokApiKey(const std::optional<QString> &key)
{
    const auto v = trimmedOrNone(key);
    _assignSaveNotify(settings.copyWith({.voiceGrokApiKey = v, .clearVoiceGrokApiKey = !v}));
}

// The parameter is a plain QString, so blank text is the way to remove the stored voice id.
void SettingsProvider::updateVoiceGrokVoiceId(const QString &id)
{
    const auto v = trimmedOrNone(id);
    _assignSaveNotify(settings.copyWith({.voiceGrokVoiceId = v, .clearVoiceGrokVoiceId = !v}));
}

void SettingsProvider::updateVoiceCallMode()
{
    _assignSaveNotify(settings.copyWith({.voiceCallMode = false}));
}

// The id is taken by value because the coroutine suspends, and a reference could outlive the
// caller's string. An unchanged id returns at once and leaves the engines alone.
QCoro::Task<void> SettingsProvider::updateWhisperModelId(QString id)
{
    if (id == settings.whisperModelId) co_return;
    QPointer<SettingsProvider> self(this);
    // Told before the listeners, so whoever reacts to the change finds the service already given
    // the new id.
    m_services.setWhisperModelId(id);
    _assignSaveNotify(settings.copyWith({.whisperModelId = id}));
    // The speech engines drop the old model; their failures do not matter here.
    try {
        co_await m_services.resetWhisperEngine();
    } catch (...) {
    }
    // m_services is a member and must not be reached once the provider is gone. If only the reset
    // failed, the worker is still disposed of.
    if (!self) co_return;
    try {
        co_await m_services.disposeWhisperFileWorker();
    } catch (...) {
    }
}

void SettingsProvider::clearConnectionError()
{
    // Without a stored error the listeners are not woken.
    if (!connectionError) return;
    connectionError.reset();
    notifyListeners();
}
