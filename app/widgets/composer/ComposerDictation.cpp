/*
 * Drives dictation into the composer's text field. start passes the gate, picks an engine and
 * opens the recogniser; its results go through onResult into m_logic, whose two callbacks either
 * send the text or show it. The field is written as m_prefix, the text from before dictation, plus
 * the recognised words. m_starting and m_listening are changed together through setState and keep
 * starts from overlapping.
 */
#include "widgets/composer/ComposerDictation.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/VoiceSttSendLogic.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperTranscriptStabilizer.h"
#include "widgets/composer/AudioSetupGate.h"
#include "widgets/composer/ComposerModel.h"

namespace
{
QString dictationText(const char *key, const char *fallback)
{
    const QString text = AppLocalizations::instance().text(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}
} // namespace

ComposerDictation::ComposerDictation(QObject *parent) : QObject(parent), m_gate(new AudioSetupGate(this))
{
    connect(m_gate, &AudioSetupGate::audioSetupRequested, this, &ComposerDictation::audioSetupRequested);
    connect(m_gate, &AudioSetupGate::notice, this, &ComposerDictation::notice);
    // The first callback is the automatic send and acts only when the setting is on and there are
    // words; the second shows the running transcript.
    m_logic = std::make_unique<VoiceSttSendLogic>(
        [this](const QString &text) {
            if (!m_composer || !m_settings || !m_settings->settings().voiceAutoSend || text.trimmed().isEmpty()) return;
            m_composer->setText(m_prefix + text);
            // Only a successful send clears the prefix and the transcript; otherwise the text
            // stays in the field and dictation carries on from it.
            if (m_composer->send()) {
                // Sent: the words must not be sent again by the next pause.
                m_autoSent = text;
                m_prefix.clear();
                m_logic->reset();
            }
        },
        [this](const QString &display) {
            // Once dictation is neither starting nor running, an empty transcript is ignored, so
            // it cannot wipe what the field holds.
            if (m_composer && (m_listening || m_starting || !display.isEmpty()))
                m_composer->setText(m_prefix + display);
        });
}

ComposerDictation::~ComposerDictation() = default;

// Ensures a gap before the first dictated word: "hello" becomes "hello ", while an empty text or
// one that already ends in a space is kept as it is.
QString ComposerDictation::prefixFor(const QString &fieldText)
{
    if (fieldText.isEmpty() || fieldText.endsWith(u' ')) return fieldText;
    return fieldText + u' ';
}

void ComposerDictation::setState(bool listening, bool starting)
{
    if (m_listening == listening && m_starting == starting) return;
    m_listening = listening;
    m_starting = starting;
    Q_EMIT stateChanged();
}

void ComposerDictation::toggle()
{
    if (m_starting) return;
    if (m_listening)
        stop();
    else
        start();
}

void ComposerDictation::audioSetupFinished(const QString &result)
{
    // Passes the result to the gate, where the ensure call begun by start is waiting for it.
    m_gate->answer(result);
    Q_EMIT audioSetupAnswered(result);
}

QCoro::Task<void> ComposerDictation::start()
{
    if (m_listening || m_starting || !m_composer || !m_settings) co_return;
    QPointer<ComposerDictation> self(this);
    SttService &stt = m_stt ? *m_stt : SttService::instance();
    // Set before the first co_await, so a second start during the permission or set-up steps
    // returns at the check above.
    setState(false, true);
    const bool ready = co_await m_gate->ensure(m_settings);
    if (!self) co_return;
    if (!ready || !m_composer || !m_settings) {
        setState(false, false);
        co_return;
    }
    QString engine = m_settings->settings().voiceSttProvider;
    const bool systemAvailable = co_await MacSystemSttService::instance().isAvailable();
    if (!self || !m_settings) co_return;
    // Either condition rules out the system recogniser. The stored choice is changed only if it
    // was "system", but Whisper is used for this session in any case.
    const bool forcedWhisper = VoiceCapturePermissions::isSandboxed() || !systemAvailable;
    if (forcedWhisper) {
        if (engine == u"system") m_settings->applyChanges({.voiceSttProvider = QStringLiteral("whisper")});
        // Saves the model id only when a usable one exists and differs from the stored one.
        if (const auto usable =
                WhisperModelManager::instance().resolveUsableModelId(m_settings->settings().whisperModelId);
            usable && *usable != m_settings->settings().whisperModelId) {
            co_await m_settings->updateWhisperModelId(*usable);
            if (!self || !m_settings) co_return;
        }
        engine = QStringLiteral("whisper");
    }
    // The recogniser is given the locale with underscores: "en-US" becomes "en_US".
    const QString locale = QString(m_settings->settings().voiceSttLanguage).replace(u'-', u'_');
    const int listenSeconds = int(m_settings->settings().voiceSttListenForSeconds);
    m_pauseSeconds = double(m_settings->settings().voiceSttPauseForSeconds);
    const bool initialized = co_await stt.initialize(locale, engine);
    if (!self) co_return;
    if (!initialized) {
        setState(false, false);
        Q_EMIT notice(forcedWhisper
                          ? dictationText("voiceSttMacosDownloadWhisper", "Download Whisper to enable listening")
                          : dictationText("voiceNotAvailable", "Speech recognition is not available on this device"));
        co_return;
    }
    // Read only now, after all the waiting, so that text typed during the set-up is kept in front
    // of the dictation.
    m_prefix = m_composer ? prefixFor(m_composer->text()) : QString();
    // Clears what the last session left behind before results can arrive; an old m_autoSent could
    // otherwise swallow the first words.
    m_autoSent.clear();
    m_logic->reset();
    QPointer<ComposerDictation> guard(this);
    // A named task: GCC 12 destroys lambda temporaries inside co_await twice.
    QCoro::Task<bool> listening = stt.startListening(
        locale,
        [guard](const SttRecognitionResult &result) {
            // The recogniser may hold this callback longer than this object lives, hence the
            // guarded pointer.
            if (guard) guard->onResult(result);
        },
        listenSeconds, engine);
    const bool started = co_await std::move(listening);
    if (!self) co_return;
    setState(started, false);
    if (!started)
        Q_EMIT notice(dictationText("voiceNotAvailable", "Speech recognition is not available on this device"));
}

void ComposerDictation::onResult(const SttRecognitionResult &result)
{
    if (!m_autoSent.isEmpty()) {
        // The phrase the pause already sent, arriving late: dropped.
        const QString sent = WhisperTranscriptStabilizer::normalized(m_autoSent);
        const QString heard = WhisperTranscriptStabilizer::normalized(result.text);
        // After normalising, a late "hello" matches the start of a sent "hello world" and is
        // dropped, while "hello world again" is longer than what was sent and goes through.
        const bool repeat = !heard.isEmpty() && sent.startsWith(heard);
        // A final result ends the filter even if it is dropped itself, so the same words spoken
        // again later are accepted.
        if (result.isFinal) m_autoSent.clear();
        if (repeat) return;
    }
    m_logic->handleResult(result, m_pauseSeconds);
    // The recogniser may have stopped by itself (its listening time ran out).
    if (result.isFinal && m_listening) {
        SttService &stt = m_stt ? *m_stt : SttService::instance();
        QPointer<ComposerDictation> self(this);
        // Checked in a later turn of the event loop, once the recogniser has returned from this
        // callback and its isListening can be asked. m_listening is tested again because stop may
        // have run in between.
        QMetaObject::invokeMethod(
            this,
            [self, &stt] {
                if (self && self->m_listening && !stt.isListening()) self->setState(false, false);
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<void> ComposerDictation::stop()
{
    if (!m_listening) co_return;
    QPointer<ComposerDictation> self(this);
    SttService &stt = m_stt ? *m_stt : SttService::instance();
    co_await stt.stopListening();
    if (!self) co_return;
    // Committed while m_listening is still true, so the display callback accepts whatever text
    // comes out of it, even an empty one.
    m_logic->commitSession();
    setState(false, false);
}
