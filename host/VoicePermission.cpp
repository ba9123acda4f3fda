#include "VoicePermission.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

QVariantMap VoicePermission::answerFor(bool hasMicrophone, bool requestSpeech)
{
    QVariantMap answer{{QStringLiteral("microphone"), hasMicrophone},
                       {QStringLiteral("speechRecognition"),
                        requestSpeech ? QStringLiteral("unavailable") : QStringLiteral("skipped")}};
    // Refused only because there is none: the App says so, not that access is needed.
    if (!hasMicrophone) answer.insert(QStringLiteral("microphoneMissing"), true);
    return answer;
}

QVariantMap VoicePermission::currentAnswer(bool requestSpeech)
{
    // Qt Multimedia comes with the module; without it there is no microphone to offer.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    return answerFor(media && media->hasMicrophone(), requestSpeech);
}
