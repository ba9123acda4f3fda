#include "VoicePermission.h"

#include <QAudioDevice>
#include <QMediaDevices>

QVariantMap VoicePermission::answerFor(bool hasMicrophone, bool requestSpeech)
{
    return QVariantMap{{QStringLiteral("microphone"), hasMicrophone},
                       {QStringLiteral("speechRecognition"),
                        requestSpeech ? QStringLiteral("unavailable") : QStringLiteral("skipped")}};
}

QVariantMap VoicePermission::currentAnswer(bool requestSpeech)
{
    return answerFor(!QMediaDevices::audioInputs().isEmpty(), requestSpeech);
}
