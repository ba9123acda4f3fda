#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class SettingsProvider;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The first-use audio set-up dialog's view model: which on-device models are
// ready, the download of what is missing (Whisper for listening, a Kokoro
// voice for speaking) with its progress and errors, and the choices that close
// the dialog. Without a system recogniser (always on Linux) listening is
// "Whisper only": the Whisper row shows and the system-speech choice does not.
class AudioSetupDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY settingsProviderChanged)
    Q_PROPERTY(bool whisperOnly READ whisperOnly NOTIFY changed)
    Q_PROPERTY(bool whisperReady READ whisperReady NOTIFY changed)
    Q_PROPERTY(bool kokoroReady READ kokoroReady NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The model the confirm button needs is ready.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    explicit AudioSetupDialogModel(QObject *parent = nullptr);

    bool whisperOnly() const { return m_whisperOnly; }
    bool whisperReady() const { return m_whisperReady; }
    bool kokoroReady() const { return m_kokoroReady; }
    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString statusText() const { return m_statusText; }
    QString error() const { return m_error; }
    bool canConfirm() const { return m_whisperOnly ? m_whisperReady : m_kokoroReady; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void download();
    Q_INVOKABLE void useSystemSpeech();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void notNow();
    // The voice settings page was closed.
    Q_INVOKABLE void voiceSettingsClosed();

    QCoro::Task<void> refreshStatus();
    QCoro::Task<bool> downloadOnDeviceModels();

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    // "onDevice", "systemNative", "openSettings" or "cancelled".
    void finished(const QString &result);

private:
    void setState(const std::function<void()> &change);

    QPointer<SettingsProvider> m_settings;
    bool m_whisperOnly = true;
    bool m_whisperReady = false;
    bool m_kokoroReady = false;
    bool m_downloading = false;
    double m_progress = 0;
    QString m_statusText;
    QString m_error;
};
