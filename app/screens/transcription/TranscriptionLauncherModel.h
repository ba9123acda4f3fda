#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ChatProvider;
class SettingsProvider;

// The screens' way to start a transcription: the dialog's choice goes to the
// launcher, which makes the job and binds it to the open chat.
class TranscriptionLauncherModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chatProvider READ chatProvider WRITE setChatProvider NOTIFY providersChanged)
    Q_PROPERTY(QObject *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY providersChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
public:
    using QObject::QObject;

    QObject *chatProvider() const;
    void setChatProvider(QObject *chat);
    QObject *settingsProvider() const;
    void setSettingsProvider(QObject *settings);
    bool starting() const { return m_starting; }

    // The dialog's file and options (JSON text; empty for the defaults).
    Q_INVOKABLE void start(const QString &audioPath, const QString &optionsJson);
    QCoro::Task<void> startNow(QString audioPath, QString optionsJson);

Q_SIGNALS:
    void providersChanged();
    void startingChanged();
    void started();
    // No Whisper model is ready: nothing was made.
    void modelRequired();
    void failed(const QString &message);

private:
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    bool m_starting = false;
};
