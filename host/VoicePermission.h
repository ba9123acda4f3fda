#pragma once

#include <QVariantMap>

// The voice answer of the privacy channel. Linux asks no permission for the
// microphone: access is granted when Qt finds one, and refused otherwise. There
// is no system speech recogniser to authorise, so speech recognition is
// "unavailable" (or "skipped" when not asked for).
namespace VoicePermission
{

// {"microphone": granted, "speechRecognition": "unavailable" or "skipped"},
// with "microphoneMissing": true when there is no microphone.
QVariantMap answerFor(bool hasMicrophone, bool requestSpeech);
// The same for the microphones Qt finds on this computer now.
QVariantMap currentAnswer(bool requestSpeech);

} // namespace VoicePermission
