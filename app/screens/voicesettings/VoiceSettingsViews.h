/*
 * Finished texts, flags and numbers travel from the C++ model to QML in these plain structs, so
 * the screen needs no logic of its own to draw a card. A getter such as
 * VoiceSettingsModel::whisper() fills a fresh value from the model's current state and returns it
 * by copy. The structs share nothing with each other and keep no link back to the model, so a
 * value is a snapshot that goes stale once the state moves on. Every Q_PROPERTY names a field
 * through MEMBER, so renaming a field means changing both lists.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the voice settings screen draws, one value per card: VoiceSettingsModel
// hands each out as a typed property that notifies with every change.

// The two status chips.
struct VoiceStatusView {
    // A gadget has a meta-object but is no QObject: it can be copied freely, yet it cannot declare
    // signals. Bindings therefore refresh only when the property that returns the whole value
    // notifies.
    Q_GADGET
    QML_VALUE_TYPE(voiceStatusView)
    Q_PROPERTY(bool speakingReady MEMBER speakingReady)
    Q_PROPERTY(QString speakingValue MEMBER speakingValue)
    Q_PROPERTY(bool listeningReady MEMBER listeningReady)
    Q_PROPERTY(QString listeningValue MEMBER listeningValue)

public:
    // The bools need their initialisers, because a default-constructed view would otherwise hold
    // indeterminate values. The strings start out null by themselves.
    bool speakingReady = false;
    QString speakingValue;
    bool listeningReady = false;
    QString listeningValue;
};

// The switches and the engine, language and voice rows.
struct VoiceChoicesView {
    Q_GADGET
    QML_VALUE_TYPE(voiceChoicesView)
    Q_PROPERTY(bool autoRead MEMBER autoRead)
    Q_PROPERTY(bool autoSend MEMBER autoSend)
    Q_PROPERTY(bool continuous MEMBER continuous)
    Q_PROPERTY(QString ttsProvider MEMBER ttsProvider)
    Q_PROPERTY(QString ttsSubtitle MEMBER ttsSubtitle)
    Q_PROPERTY(QString effectiveStt MEMBER effectiveStt)
    Q_PROPERTY(QString sttSubtitle MEMBER sttSubtitle)
    Q_PROPERTY(bool canImportVoicePacks MEMBER canImportVoicePacks)
    Q_PROPERTY(QString voiceLanguageSubtitle MEMBER voiceLanguageSubtitle)
    Q_PROPERTY(bool hasVoiceName MEMBER hasVoiceName)
    Q_PROPERTY(QString voiceSelectionValue MEMBER voiceSelectionValue)
    Q_PROPERTY(QString sttLanguageSubtitle MEMBER sttLanguageSubtitle)

public:
    // MEMBER without READONLY also makes a property writable, but a write reaches only this value.
    // It does not store the setting; that has to go through the model.
    bool autoRead = false;
    bool autoSend = false;
    bool continuous = false;
    QString ttsProvider;
    QString ttsSubtitle;
    QString effectiveStt;
    QString sttSubtitle;
    bool canImportVoicePacks = false;
    QString voiceLanguageSubtitle;
    bool hasVoiceName = false;
    QString voiceSelectionValue;
    QString sttLanguageSubtitle;
};

// The advanced card: whether it shows, its rows in order, and the sliders.
struct VoiceAdvancedView {
    Q_GADGET
    QML_VALUE_TYPE(voiceAdvancedView)
    Q_PROPERTY(bool shown MEMBER shown)
    Q_PROPERTY(QStringList rows MEMBER rows)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(QString speedLabel MEMBER speedLabel)
    Q_PROPERTY(double rate MEMBER rate)
    Q_PROPERTY(QString rateLabel MEMBER rateLabel)
    Q_PROPERTY(double pitch MEMBER pitch)
    Q_PROPERTY(QString pitchLabel MEMBER pitchLabel)
    Q_PROPERTY(double pause MEMBER pause)
    Q_PROPERTY(QString pauseLabel MEMBER pauseLabel)
    Q_PROPERTY(double listen MEMBER listen)
    Q_PROPERTY(QString listenLabel MEMBER listenLabel)

public:
    bool shown = false;
    QStringList rows;
    // Each slider has a number for its position and a separate label for its text. Fill both from
    // the same setting, or the knob and the text beside it disagree.
    double speed = 1;
    QString speedLabel;
    // Starts at 0.45, where speed and pitch start at 1, so the three do not share one neutral
    // value.
    double rate = 0.45;
    QString rateLabel;
    double pitch = 1;
    QString pitchLabel;
    double pause = 3;
    QString pauseLabel;
    double listen = 60;
    QString listenLabel;
};

// The listening model row, its sheet and its download.
struct VoiceWhisperView {
    Q_GADGET
    QML_VALUE_TYPE(voiceWhisperView)
    Q_PROPERTY(QString rowSubtitle MEMBER rowSubtitle)
    Q_PROPERTY(bool downloading MEMBER downloading)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(bool selectionDownloading MEMBER selectionDownloading)
    Q_PROPERTY(QString progressTitle MEMBER progressTitle)
    Q_PROPERTY(QString percentText MEMBER percentText)
    Q_PROPERTY(bool showDownloadButton MEMBER showDownloadButton)
    Q_PROPERTY(QString downloadButtonText MEMBER downloadButtonText)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(bool ready MEMBER ready)
    Q_PROPERTY(bool systemFallback MEMBER systemFallback)

public:
    QString rowSubtitle;
    bool downloading = false;
    // A fraction, not a percentage: whisper() multiplies it by 100 for percentText, so 0.42 reads
    // "42%".
    double progress = 0;
    // Narrower than `downloading`: the manager's selected model must also be the one in the
    // settings.
    bool selectionDownloading = false;
    QString progressTitle;
    // Holds a "starting" text in place of a percentage while progress is still 0.
    QString percentText;
    bool showDownloadButton = false;
    QString downloadButtonText;
    // Empty when there is no error; the model's optional is flattened to a string here.
    QString error;
    // Speaks of the selected model only; another model may be on the disk while this is false.
    bool ready = false;
    bool systemFallback = false;
};

// The voice packs row and sheet, the speaker and the PC voice.
struct VoicePacksView {
    Q_GADGET
    QML_VALUE_TYPE(voicePacksView)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool downloading MEMBER downloading)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(bool ready MEMBER ready)
    Q_PROPERTY(bool hasVoices MEMBER hasVoices)
    Q_PROPERTY(QString speakerValue MEMBER speakerValue)
    Q_PROPERTY(bool remoteConnected MEMBER remoteConnected)
    Q_PROPERTY(bool remoteChecking MEMBER remoteChecking)
    Q_PROPERTY(QString remoteTitle MEMBER remoteTitle)

public:
    QString subtitle;
    bool downloading = false;
    double progress = 0;
    QString error;
    bool ready = false;
    bool hasVoices = false;
    QString speakerValue;
    // Both flags start false, which describes a PC voice that is neither connected nor being
    // checked.
    bool remoteConnected = false;
    bool remoteChecking = false;
    QString remoteTitle;
};

// The cloud voices' rows; the values of a service are filled only while it is the engine.
struct VoiceCloudView {
    Q_GADGET
    QML_VALUE_TYPE(voiceCloudView)
    Q_PROPERTY(bool elevenLabsHasKey MEMBER elevenLabsHasKey)
    Q_PROPERTY(bool grokHasKey MEMBER grokHasKey)
    Q_PROPERTY(QString elevenLabsKeyValue MEMBER elevenLabsKeyValue)
    Q_PROPERTY(QString elevenLabsModelValue MEMBER elevenLabsModelValue)
    Q_PROPERTY(QString elevenLabsVoiceValue MEMBER elevenLabsVoiceValue)
    Q_PROPERTY(QString grokKeyValue MEMBER grokKeyValue)
    Q_PROPERTY(QString grokVoiceValue MEMBER grokVoiceValue)

public:
    // Whether a key exists has its own flag, because the texts below stay empty while the service
    // is not the engine. An empty elevenLabsKeyValue is therefore no sign of a missing key.
    bool elevenLabsHasKey = false;
    bool grokHasKey = false;
    QString elevenLabsKeyValue;
    QString elevenLabsModelValue;
    QString elevenLabsVoiceValue;
    QString grokKeyValue;
    QString grokVoiceValue;
};

// The Test Voice tile.
struct VoiceTestView {
    Q_GADGET
    QML_VALUE_TYPE(voiceTestView)
    Q_PROPERTY(bool running MEMBER running)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool indeterminate MEMBER indeterminate)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(QString percentText MEMBER percentText)

public:
    bool running = false;
    QString subtitle;
    // Starts true, unlike the other flags: until a share is known, a progress of 0 is a
    // placeholder and not a measured amount.
    bool indeterminate = true;
    double progress = 0;
    QString percentText;
};
