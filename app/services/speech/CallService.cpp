/*
 * Both coroutines finish without suspending; they set and clear the one flag that inCall() reads.
 */
#include "services/speech/CallService.h"

CallService &CallService::instance()
{
    static CallService service;
    return service;
}

QCoro::Task<bool> CallService::activateAudioSessionForRecording()
{
    m_inCall = true;
    co_return true;
}

QCoro::Task<void> CallService::endCall()
{
    m_inCall = false;
    co_return;
}
