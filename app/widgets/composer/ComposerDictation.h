#pragma once

#include "services/speech/SttRecognitionResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

class AudioSetupGate;
class ComposerModel;
class SettingsProvider;
class SttService;
class VoiceSttSendLogic;

Q_MOC_INCLUDE("widgets/composer/ComposerModel.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// Dictation into the composer's field: the microphone starts a run that
// writes the field's text at the start plus the recognised words (interim
// words included) into the field as they come, and stops it on the next tap,
// leaving the words for editing. With auto-send on, the pause after speech
// sends the message. Without a system recogniser (always on Linux) listening
// is Whisper's, whatever the stored engine.
class ComposerDictation : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ComposerModel *composer MEMBER m_composer NOTIFY inputsChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY inputsChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY stateChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY stateChanged)

public:
    explicit ComposerDictation(QObject *parent = nullptr);
    ~ComposerDictation() override;

    bool listening() const { return m_listening; }
    bool starting() const { return m_starting; }
    QString prefix() const { return m_prefix; }
    // Tests pass their own recognition front.
    void setSttServiceForTesting(SttService *service) { m_stt = service; }

    // Starts a run when none is active, else stops it. A tap while a run
    // starts is ignored.
    Q_INVOKABLE void toggle();
    // The audio set-up dialog closed with this result; the waiting start goes on.
    Q_INVOKABLE void audioSetupFinished(const QString &result);

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // The field's text followed by one blank when it is not empty and does not end in one.
    static QString prefixFor(const QString &fieldText);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    // A short message for the snack bar.
    void notice(const QString &message);
    // The first-use audio set-up dialog is needed (answer with audioSetupFinished).
    void audioSetupRequested();
    void audioSetupAnswered(const QString &result);

private:
    void onResult(const SttRecognitionResult &result);
    void setState(bool listening, bool starting);

    AudioSetupGate *m_gate;
    QPointer<ComposerModel> m_composer;
    QPointer<SettingsProvider> m_settings;
    SttService *m_stt = nullptr;
    std::unique_ptr<VoiceSttSendLogic> m_logic;
    QString m_prefix;
    // What the pause sent: the recogniser's final of the same phrase may
    // still come, and must not be sent again.
    QString m_autoSent;
    double m_pauseSeconds = 3;
    bool m_listening = false;
    bool m_starting = false;
};
