// Setters of one field with a rule of their own; the plain ones (assign, save, notify,
// with a clamp or a trim) come from settings_fields.json.
#include "SettingsProvider.h"

#include <QPointer>
#include <algorithm>

namespace
{
std::optional<QString> trimmedOrNone(const std::optional<QString> &value)
{
    if (!value) return std::nullopt;
    const QString t = value->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

#include "providers/settings/SettingsProviderSetterDefs.inc"

void SettingsProvider::markFullWidthAssistantNudgeShown()
{
    if (m_settings.fullWidthAssistantNudgeShown) return;
    m_settings = m_settings.copyWith({.fullWidthAssistantNudgeShown = true});
    _startSave(); // saved, but nobody is told
}

void SettingsProvider::updateExpressionSpriteMode(const QString &mode)
{
    if (mode != u"off" && mode != u"panel" && mode != u"avatar" && mode != u"both") return;
    _assignSaveNotify(m_settings.copyWith({.expressionSpriteMode = mode}));
}

void SettingsProvider::setSpritePanelCollapsed(bool value)
{
    if (m_settings.spritePanelCollapsed == value) return;
    _assignSaveNotify(m_settings.copyWith({.spritePanelCollapsed = value}));
}

void SettingsProvider::setAdvancedSettings(bool value)
{
    updateAiExperienceLevel(value ? QStringLiteral("power") : QStringLiteral("beginner"));
}

void SettingsProvider::completeOnboarding()
{
    _assignSaveNotify(m_settings.copyWith({.hasCompletedOnboarding = true}));
}

void SettingsProvider::completeAudioSetup()
{
    _assignSaveNotify(m_settings.copyWith({.hasCompletedAudioSetup = true}));
}

void SettingsProvider::updateVoiceCallMode()
{
    _assignSaveNotify(m_settings.copyWith({.voiceCallMode = false}));
}

QCoro::Task<void> SettingsProvider::updateWhisperModelId(QString id)
{
    if (id == m_settings.whisperModelId) co_return;
    QPointer<SettingsProvider> self(this);
    m_services.speech.setWhisperModelId(id);
    _assignSaveNotify(m_settings.copyWith({.whisperModelId = id}));
    // The speech engines drop the old model; their failures do not matter here.
    try {
        co_await m_services.speech.resetWhisperEngine();
    } catch (...) {
    }
    if (!self) co_return;
    try {
        co_await m_services.speech.disposeWhisperFileWorker();
    } catch (...) {
    }
}

void SettingsProvider::clearConnectionError()
{
    if (!m_connectionError) return;
    m_connectionError.reset();
    notifyListeners();
}
