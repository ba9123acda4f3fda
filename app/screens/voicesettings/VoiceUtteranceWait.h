#pragma once

#include "services/speech/TtsEngine.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Follows one utterance of an engine for the voice test: it is watched from
// before `speak` (an engine may answer at once), ends on its completion (or on
// the start of playback when asked), on a failure or stop, or when the time
// limit passes, and passes on the word progress of that utterance.
class VoiceUtteranceWait : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { pending, completed, started, failed, stopped, timedOut };

    VoiceUtteranceWait(SpeechEngine *engine, bool endAtPlayback, int timeoutMs, QObject *parent = nullptr);

    // The utterance to follow; 0 (nothing spoken) fails at once.
    void watch(UtteranceToken token);
    bool isDone() const { return m_outcome != Outcome::pending; }
    Outcome outcome() const { return m_outcome; }
    QString message() const { return m_message; }

Q_SIGNALS:
    void done();
    void wordProgress(int start, int end);
    // The watched utterance's audio began (when that does not end the wait).
    void playing();
    // How much of the watched utterance's audio has played, 0 to 1.
    void playbackShare(double share);

private:
    struct Event {
        UtteranceToken token;
        Outcome outcome;
        QString message;
    };
    void record(UtteranceToken token, Outcome outcome, const QString &message = {});
    void finish(Outcome outcome, const QString &message);

    bool m_endAtPlayback;
    UtteranceToken m_token = 0;
    Outcome m_outcome = Outcome::pending;
    QString m_message;
    QList<Event> m_early;
    QTimer m_timer;
};
