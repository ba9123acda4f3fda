#pragma once

#include "services/speech/SttRecognitionResult.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The dictation buffer of the composer and the voice panel: merges the
// recogniser's results into one text, shows it as it grows, and sends it when
// the user has been silent for the pause.
class VoiceSttSendLogic : public QObject
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString &)>;

    VoiceSttSendLogic(TextCallback onSend, TextCallback onDisplay, QObject *parent = nullptr);

    void handleResult(const SttRecognitionResult &result, double pauseSeconds);
    void notifySpeechActivity(double pauseSeconds);
    void commitSession();
    void reset();
    // The pending send is called off; the texts stay.
    void cancelSilenceTimer() { m_silence.stop(); }

    QString displayText() const;
    bool hasBufferedSpeech() const;
    bool isSilenceTimerRunning() const { return m_silence.isActive(); }
    // The pause used for a requested one: 1 to 300 seconds.
    static int clampedPauseMs(double pauseSeconds);

    static QString mergePhrase(const QString &committed, const QString &next);
    static bool isLikelyRestartArtifact(const QString &committed, const QString &finalText);
    static bool interimContinuesCommitted(const QString &committed, const QString &interim);

private:
    void scheduleSendAfterSilence(double pauseSeconds);
    void onSilence();
    void show();

    TextCallback m_onSend;
    TextCallback m_onDisplay;
    QString m_committed;
    QString m_interim;
    QTimer m_silence;
    bool m_restartCheck = false;
};
