#pragma once

// The audio of the voice panel's call mode. This desktop has no call audio
// session to switch: getting ready to record again needs nothing more, and
// ending the call only forgets it.
#include <qcoro/qcorotask.h>

class CallService
{
public:
    static CallService &instance();

    // Before listening again after a spoken reply in call mode; true when recording may start.
    QCoro::Task<bool> activateAudioSessionForRecording();
    QCoro::Task<void> endCall();
    bool inCall() const { return m_inCall; }

private:
    CallService() = default;
    bool m_inCall = false;
};
