#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class SettingsProvider;

// The gate before voice input (dictation, voice mode): the microphone must be
// allowed, a stored "system" recogniser becomes "whisper" where only Whisper
// can listen, and a first use or an incomplete set-up asks the audio set-up
// dialog (audioSetupRequested, answered with answer). True when voice input
// is ready; refusals say why through notice.
class AudioSetupGate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<bool> ensure(SettingsProvider *settings);
    // The audio set-up dialog closed with this result.
    void answer(const QString &result) { Q_EMIT answered(result); }

Q_SIGNALS:
    void audioSetupRequested();
    void answered(const QString &result);
    // A short message for the snack bar.
    void notice(const QString &message);
};
