#pragma once

#include "models/AppSettings.h"
#include "screens/voicesettings/VoiceSettingsViews.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SettingsProvider;
class TtsService;
class SpeechEngine;
class RemoteKokoroTtsService;
class ElevenLabsTtsService;
class GrokTtsService;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The voice settings screen's state: how replies are spoken (engine, voice,
// language, rate, pitch or speed), how speech is heard (engine, language,
// Whisper models), the switches and timing of voice conversation, the status
// chips with their re-checks, the voice packs and the PC voice, the cloud
// voices with their keys, and the Test Voice tile. The screen draws it; every
// change of a setting goes through the SettingsProvider, and sliders apply to
// the engines at once. Work that resumes after a wait touches nothing once the
// model is gone. Split by concern: VoiceSettingsModel.cpp (start, chips,
// retries, rows), VoiceSettingsPickers.cpp, VoiceSettingsWhisper.cpp,
// VoiceSettingsPacks.cpp, VoiceSettingsCloud.cpp, VoiceSettingsTest.cpp.
class VoiceSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    // What the screen draws, one typed value per card, read again on every change.
    Q_PROPERTY(VoiceStatusView status READ status NOTIFY changed)
    Q_PROPERTY(VoiceChoicesView choices READ choices NOTIFY changed)
    Q_PROPERTY(VoiceAdvancedView advanced READ advanced NOTIFY changed)
    Q_PROPERTY(VoiceWhisperView whisper READ whisper NOTIFY changed)
    Q_PROPERTY(VoicePacksView packs READ packs NOTIFY changed)
    Q_PROPERTY(VoiceCloudView cloud READ cloud NOTIFY changed)
    Q_PROPERTY(VoiceTestView test READ test NOTIFY changed)

public:
    // The engines and checks the screen works with; tests put their own in place.
    struct Services {
        std::function<TtsService *()> systemVoices;
        // The on-device voice-pack engine; none when this build has none.
        std::function<SpeechEngine *()> onDeviceVoices;
        std::function<RemoteKokoroTtsService *()> remoteVoices;
        std::function<ElevenLabsTtsService *()> elevenLabs;
        std::function<GrokTtsService *()> grok;
        std::function<QCoro::Task<bool>(QString locale, QString engine)> initializeListening;
        std::function<QCoro::Task<bool>()> systemRecognizerAvailable;
        std::function<QCoro::Task<bool>()> microphoneAllowed;
        std::function<QCoro::Task<void>()> resetWhisperEngine;
        std::function<QCoro::Task<bool>()> isModerator;
        std::function<bool()> sandboxed;
        // Whether a sound output is there to speak on (none given: there is).
        std::function<bool()> soundOutput;
    };
    static Services defaultServices();

    // How long the test tile waits for a voice to report its end.
    static inline int voiceTestWaitMs = 60000;

    explicit VoiceSettingsModel(QObject *parent = nullptr);
    ~VoiceSettingsModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    void setServices(Services services) { m_services = std::move(services); }
    VoiceStatusView status() const;
    VoiceChoicesView choices() const;
    VoiceAdvancedView advanced() const;
    VoiceWhisperView whisper() const; // VoiceSettingsWhisper.cpp
    VoicePacksView packs() const;     // VoiceSettingsPacks.cpp
    VoiceCloudView cloud() const;     // VoiceSettingsCloud.cpp
    VoiceTestView test() const;       // VoiceSettingsTest.cpp

    // ---- Start, status chips and retries (VoiceSettingsModel.cpp) ----
    // Starts the checks of the screen once (nothing without a settings provider).
    Q_INVOKABLE void start();
    QCoro::Task<void> initServices();
    QCoro::Task<void> loadVoiceImportAccess();
    QCoro::Task<void> retrySpeakingStatus();
    QCoro::Task<void> retryListeningStatus();
    Q_INVOKABLE void tapSpeakingChip() { retrySpeakingStatus(); }
    Q_INVOKABLE void tapListeningChip() { retryListeningStatus(); }
    bool started() const { return m_started; }
    bool ttsAvailable() const { return m_ttsAvailable; }
    bool sttAvailable() const { return m_sttAvailable; }
    bool systemSttAvailable() const { return m_systemSttAvailable; }
    bool canImportVoicePacks() const { return m_canImportVoicePacks; }
    // No system recogniser (always on Linux) or the store sandbox: only Whisper listens.
    bool whisperOnly() const;
    // The system voice engine is up and a sound output is there to hear it on.
    bool speakingAvailable(TtsService &tts) const;
    QString effectiveSttProvider() const;
    bool listeningReady() const;
    QString listeningStatusValue() const;
    static QString ttsProviderLabel(const QString &id);
    static QString ttsProviderHint(const QString &id);
    QString sttProviderLabel(const QString &id) const;
    QString sttProviderHint(const QString &id) const;
    // The rows of the advanced card, in order: "speed", "rate", "pitch", "pause",
    // "listen", "deletePacks", "deleteWhisper".
    QStringList advancedRows() const;

    // Switches and sliders: stored and handed to the engines at once.
    Q_INVOKABLE void setAutoRead(bool on);
    Q_INVOKABLE void setAutoSend(bool on);
    Q_INVOKABLE void setContinuousConversation(bool on);
    Q_INVOKABLE void setSpeechRate(double rate);
    Q_INVOKABLE void setPitch(double pitch);
    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void setPauseSeconds(double seconds);
    Q_INVOKABLE void setListenSeconds(double seconds);

    // ---- Pickers (VoiceSettingsPickers.cpp) ----
    // Options are maps {id, title, subtitle, icon, selected, accent}.
    Q_INVOKABLE QVariantList ttsProviderOptions() const;
    // Empty, or "elevenlabs"/"grok" when that service's key sheet must open.
    Q_INVOKABLE QString chooseTtsProvider(const QString &id);
    Q_INVOKABLE QVariantList sttProviderOptions() const;
    Q_INVOKABLE QString sttPickerSubtitle() const;
    Q_INVOKABLE void chooseSttProvider(const QString &id);
    Q_INVOKABLE QVariantList sttLanguageOptions() const;
    Q_INVOKABLE void chooseSttLanguage(const QString &tag);
    Q_INVOKABLE QVariantList spokenLanguageOptions() const;
    Q_INVOKABLE void chooseSpokenLanguage(const QString &locale);
    // False (and a snack bar) when the spoken language has no system voice.
    Q_INVOKABLE bool canPickSystemVoice();
    // The voices of the spoken language matching the query; the default card is the screen's.
    Q_INVOKABLE QVariantList systemVoiceOptions(const QString &query) const;
    // Empty chooses the system default.
    Q_INVOKABLE void chooseSystemVoice(const QString &name);
    QString formatVoiceName(const QString &name) const;
    Q_INVOKABLE QVariantList speakerOptions() const;
    Q_INVOKABLE void chooseSpeaker(int id);

    // ---- Whisper models (VoiceSettingsWhisper.cpp) ----
    QCoro::Task<void> checkWhisperModel();
    QCoro::Task<void> downloadWhisperModel(std::optional<QString> id = std::nullopt);
    QCoro::Task<void> selectWhisperModel(QString id);
    QCoro::Task<void> deleteWhisperModel();
    Q_INVOKABLE void startWhisperDownload(const QString &id = {}) { downloadWhisperModel(optionalId(id)); }
    Q_INVOKABLE void pickWhisperModel(const QString &id);
    Q_INVOKABLE void confirmDeleteWhisperModel() { deleteWhisperModel(); }
    Q_INVOKABLE QVariantList whisperModelRows() const;
    QString whisperModelSubtitle() const;
    bool whisperReady() const { return m_whisperReady; }
    bool whisperDownloading() const { return m_whisperDownloading; }
    double whisperProgress() const { return m_whisperProgress; }
    std::optional<QString> whisperError() const { return m_whisperError; }
    QMap<QString, bool> whisperReadyByModel() const { return m_whisperReadyByModel; }
    bool whisperSelectionDownloading() const;

    // ---- Voice packs and the PC voice (VoiceSettingsPacks.cpp) ----
    QCoro::Task<void> checkKokoroModel();
    QCoro::Task<void> downloadKokoroLanguage(QString id);
    QCoro::Task<void> deleteKokoroLanguage(QString id);
    QCoro::Task<void> deleteKokoroModel();
    QCoro::Task<void> checkRemoteKokoro();
    Q_INVOKABLE void startKokoroDownload(const QString &id) { downloadKokoroLanguage(id); }
    Q_INVOKABLE void confirmDeleteKokoroLanguage(const QString &id) { deleteKokoroLanguage(id); }
    Q_INVOKABLE void confirmDeleteKokoroModel() { deleteKokoroModel(); }
    Q_INVOKABLE void refreshRemoteKokoro() { checkRemoteKokoro(); }
    // {title, message, confirm} of the question before a language's pack goes.
    Q_INVOKABLE QVariantMap deleteLanguagePrompt(const QString &id) const;
    Q_INVOKABLE QVariantMap deleteAllPacksPrompt() const;
    Q_INVOKABLE QVariantList packRows() const;
    std::optional<QString> readyOnDeviceSpeakLanguage() const;
    bool kokoroHasVoices() const;
    QString kokoroPacksSubtitle() const;
    bool kokoroReady() const { return m_kokoroReady; }
    bool kokoroDownloading() const { return m_kokoroDownloading; }
    double kokoroProgress() const { return m_kokoroProgress; }
    std::optional<QString> kokoroError() const { return m_kokoroError; }
    std::optional<QString> kokoroDownloadLanguage() const { return m_kokoroDownloadLanguage; }
    QMap<QString, bool> kokoroLanguageReady() const { return m_kokoroLanguageReady; }
    bool remoteKokoroConnected() const { return m_remoteKokoroConnected; }
    bool remoteKokoroChecking() const { return m_remoteKokoroChecking; }

    // ---- Cloud voices (VoiceSettingsCloud.cpp) ----
    QCoro::Task<void> checkElevenLabs();
    QCoro::Task<void> checkGrok();
    QCoro::Task<void> checkCloudTts(QString kind);
    // The key sheet's check: empty when the key was accepted and stored, else the error text.
    QCoro::Task<QString> submitKey(QString service, QString text);
    Q_INVOKABLE void checkKey(const QString &service, const QString &text);
    // The open key sheet went away: a check still running leaves everything alone.
    Q_INVOKABLE void keySheetClosed() { ++m_keySheetSerial; }
    Q_INVOKABLE void removeKey(const QString &service);
    Q_INVOKABLE QString keyError(const QString &service, const QString &reason) const;
    Q_INVOKABLE bool hasKey(const QString &service) const;
    QCoro::Task<void> openCloudVoicePicker(QString service);
    Q_INVOKABLE void requestCloudVoicePicker(const QString &service) { openCloudVoicePicker(service); }
    Q_INVOKABLE QVariantList cloudVoiceOptions(const QString &service) const;
    Q_INVOKABLE void chooseCloudVoice(const QString &service, const QString &id);
    Q_INVOKABLE QVariantList elevenLabsModelOptions() const;
    Q_INVOKABLE void chooseElevenLabsModel(const QString &id);
    QString elevenLabsKeyValue() const;
    QString grokKeyValue() const;
    QString elevenLabsVoiceSubtitle() const;
    QString grokVoiceSubtitle() const;
    static QString elevenLabsModelTitle(const QString &id);
    // A key fit to send: trimmed, no white space or control characters inside, at most 1024 characters.
    static std::optional<QString> cleanKey(const QString &text);
    bool elevenLabsReady() const { return m_elevenLabsReady; }
    bool grokReady() const { return m_grokReady; }
    bool elevenLabsChecking() const { return m_elevenLabsChecking; }
    bool grokChecking() const { return m_grokChecking; }

    // ---- Test Voice (VoiceSettingsTest.cpp) ----
    QCoro::Task<void> runVoiceTest();
    Q_INVOKABLE void tapTestTile() { runVoiceTest(); }
    void setVoiceTestProgress(const QString &phase, std::optional<double> progress);
    static QString voiceTestPhaseLabel(const QString &phase);
    bool voiceTestRunning() const { return m_voiceTestRunning; }
    QString voiceTestPhase() const { return m_voiceTestPhase; }
    std::optional<double> voiceTestProgress() const { return m_voiceTestProgress; }
    bool voiceTestIndeterminate() const { return m_voiceTestIndeterminate; }
    // Every (phase, progress) the running and past tests recorded, for tests.
    const QList<QPair<QString, std::optional<double>>> &voiceTestLog() const { return m_voiceTestLog; }

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    // A floating snack bar.
    void snack(const QString &text);
    // A snack bar that stays until dismissed, with an action ("downloadWhisper").
    void persistentSnack(const QString &text, const QString &action);
    // A cloud key check ended: ok, or the error text for the sheet.
    void keyCheckFinished(const QString &service, bool ok, const QString &error);
    // The voice list of a cloud service is ready to pick from.
    void cloudVoicePickerReady(const QString &service);

private:
    const AppSettings &current() const;
    void update(const std::function<void()> &change);
    void applySettings(const AppSettings::Changes &changes);
    static std::optional<QString> optionalId(const QString &id)
    {
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    QString grokLanguage() const;
    QCoro::Task<void> listenWithWhisper();
    // Speaks and waits for the end (or the start of playback); a time-out counts as `timeoutResult`.
    QCoro::Task<bool> speakAndWait(SpeechEngine *engine, QString text, bool endAtPlayback, bool timeoutResult);
    // The failure text, or empty.
    QCoro::Task<QString> runOnDeviceVoiceTest(SpeechEngine *engine);
    QCoro::Task<QString> runSystemVoiceTest(QString phrase);

    Services m_services;
    QPointer<SettingsProvider> m_settings;
    bool m_started = false;

    bool m_ttsAvailable = false;
    bool m_sttAvailable = false;
    bool m_systemSttAvailable = false;
    bool m_canImportVoicePacks = false;

    QMap<QString, bool> m_whisperReadyByModel;
    bool m_whisperReady = false;
    bool m_whisperDownloading = false;
    double m_whisperProgress = 0;
    std::optional<QString> m_whisperError;
    QMetaObject::Connection m_whisperListener;

    bool m_kokoroReady = false;
    QMap<QString, bool> m_kokoroLanguageReady;
    bool m_kokoroDownloading = false;
    std::optional<QString> m_kokoroDownloadLanguage;
    double m_kokoroProgress = 0;
    std::optional<QString> m_kokoroError;
    QMetaObject::Connection m_kokoroListener;
    bool m_remoteKokoroConnected = false;
    bool m_remoteKokoroChecking = false;

    bool m_elevenLabsReady = false;
    bool m_elevenLabsChecking = false;
    bool m_grokReady = false;
    bool m_grokChecking = false;
    // Each stored key is proven with its service once per visit of the screen:
    // the key last checked, and whether the service took it.
    std::optional<QString> m_elevenLabsCheckedKey;
    bool m_elevenLabsKeyProven = false;
    std::optional<QString> m_grokCheckedKey;
    bool m_grokKeyProven = false;
    quint64 m_keySheetSerial = 0;

    bool m_voiceTestRunning = false;
    QString m_voiceTestPhase;
    std::optional<double> m_voiceTestProgress;
    bool m_voiceTestIndeterminate = false;
    QList<QPair<QString, std::optional<double>>> m_voiceTestLog;
};
