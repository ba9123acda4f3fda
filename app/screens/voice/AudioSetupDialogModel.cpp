/*
 * Keeps the readiness flags, download progress and closing choices behind the audio set-up dialog.
 * A status probe fills the flags; a download fetches Whisper first when listening needs it, then
 * Kokoro, and probes again so that the flags match what is on disk. Most choices are refused while
 * a download runs, and a choice that is accepted ends in the finished signal with a result name.
 * The work is done in coroutines, so a QPointer to the model is tested after a wait before members
 * are touched.
 */
#include "screens/voice/AudioSetupDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/AudioSetupService.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"

namespace
{
// An empty catalogue text counts as missing. The fallback is read as UTF-8 because some fallbacks
// hold characters outside ASCII, such as the ellipsis.
QString voiceText(const char *key, const char *fallback)
{
    const QString text = AppLocalizations::instance().text(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}
} // namespace

AudioSetupDialogModel::AudioSetupDialogModel(QObject *parent) : QObject(parent)
{
    refresh();
}

// Runs the change at once, so callers may capture locals by reference, and announces several
// fields with one signal.
void AudioSetupDialogModel::setState(const std::function<void()> &change)
{
    change();
    Q_EMIT changed();
}

void AudioSetupDialogModel::refresh()
{
    // The task is not awaited: a QCoro task starts immediately and outlives its handle. Until the
    // probe ends the defaults stand, so canConfirm is false.
    refreshStatus();
}

QCoro::Task<void> AudioSetupDialogModel::refreshStatus()
{
    QPointer<AudioSetupDialogModel> self(this);
    const bool systemAvailable = co_await MacSystemSttService::instance().isAvailable();
    if (!self) co_return;
    setState([&] {
        m_whisperOnly = VoiceCapturePermissions::isSandboxed() || !systemAvailable;
        m_kokoroReady = KokoroModelManager::instance().isModelReady();
        m_whisperReady = WhisperModelManager::instance().isModelReady();
    });
}

void AudioSetupDialogModel::download()
{
    // A second call is stopped here because downloadOnDeviceModels sets the flag before its first
    // wait.
    if (m_downloading) return;
    downloadOnDeviceModels();
}

QCoro::Task<bool> AudioSetupDialogModel::downloadOnDeviceModels()
{
    QPointer<AudioSetupDialogModel> self(this);
    setState([&] {
        m_downloading = true;
        m_progress = 0;
        m_error.clear();
    });
    const QString whisperText = voiceText("voiceSttMacosDownloadWhisper", "Download Whisper to enable listening");
    QString failure;
    WhisperModelManager &whisper = WhisperModelManager::instance();
    KokoroModelManager &kokoro = KokoroModelManager::instance();
    // Whisper is also fetched when a system recogniser exists but the settings name Whisper.
    const bool wantWhisper = m_whisperOnly || (m_settings && m_settings->settings().voiceSttProvider == u"whisper");
    if (wantWhisper) {
        if (m_settings) m_settings->applyChanges({.voiceSttProvider = QStringLiteral("whisper")});
        if (!whisper.isModelReady()) {
            setState([&] {
                m_statusText = whisperText;
                m_progress = 0;
            });
            const QMetaObject::Connection listener = connect(&whisper, &WhisperModelManager::progressChanged, this,
                                                             [this](double p) { setState([&] { m_progress = p; }); });
            const bool ok = co_await whisper.downloadModel();
            // If the model is gone, Qt has already dropped the connection along with its receiver.
            if (!self) co_return false;
            disconnect(listener);
            if (!ok) failure = whisper.lastDownloadError().value_or(whisperText);
        }
    }
    // A failed Whisper download skips Kokoro, so the first error is the one shown.
    if (failure.isEmpty()) {
        if (m_settings) m_settings->applyChanges({.voiceTtsProvider = QStringLiteral("kokoro")});
        if (!kokoro.isModelReady()) {
            setState([&] {
                m_statusText = voiceText("audioSetupDownloadingKokoro", "Downloading Kokoro…");
                m_progress = 0;
            });
            const QMetaObject::Connection listener = connect(&kokoro, &KokoroModelManager::progressChanged, this,
                                                             [this](double p) { setState([&] { m_progress = p; }); });
            const bool ok = co_await kokoro.downloadModel();
            if (!self) co_return false;
            disconnect(listener);
            if (!ok)
                failure = kokoro.lastError().value_or(
                    voiceText("voiceKokoroDownloadFailed", "The voice could not be downloaded"));
        }
    }
    if (!failure.isEmpty()) {
        setState([&] {
            m_downloading = false;
            m_error = failure;
        });
        co_return false;
    }
    // The flags are refreshed while m_downloading is still set, so confirm stays blocked until
    // they are current.
    co_await refreshStatus();
    if (!self) co_return false;
    setState([&] {
        m_downloading = false;
        m_progress = 1;
        m_statusText = voiceText("audioSetupDownloadComplete", "Models ready");
    });
    Q_EMIT finished(QStringLiteral("onDevice"));
    co_return true;
}

void AudioSetupDialogModel::useSystemSpeech()
{
    // With Whisper only there is no system recogniser to select, so the settings must not be
    // switched to it.
    if (m_whisperOnly || m_downloading) return;
    if (m_settings)
        m_settings->applyChanges(
            {.voiceSttProvider = QStringLiteral("system"), .voiceTtsProvider = QStringLiteral("native")});
    Q_EMIT finished(QStringLiteral("systemNative"));
}

void AudioSetupDialogModel::confirm()
{
    if (m_downloading || !canConfirm()) return;
    Q_EMIT finished(QStringLiteral("onDevice"));
}

void AudioSetupDialogModel::notNow()
{
    if (m_downloading) return;
    Q_EMIT finished(QStringLiteral("cancelled"));
}

void AudioSetupDialogModel::voiceSettingsClosed()
{
    QPointer<AudioSetupDialogModel> self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the first wait.
    [](QPointer<AudioSetupDialogModel> self) -> QCoro::Task<void> {
        if (!self) co_return;
        co_await self->refreshStatus();
        if (self) Q_EMIT self->finished(QStringLiteral("openSettings"));
    }(self);
}
