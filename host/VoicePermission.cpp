#include "VoicePermission.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

QVariantMap VoicePermission::answerFor(bool hasMicrophone, bool requestSpeech)
{
    return QVariantMap{{QStringLiteral("microphone"), hasMicrophone},
                       {QStringLiteral("speechRecognition"),
                        requestSpeech ? QStringLiteral("unavailable") : QStringLiteral("skipped")}};
}

QVariantMap VoicePermission::currentAnswer(bool requestSpeech)
{
    // Qt Multimedia comes with the module; without it there is no microphone to offer.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    return answerFor(media && media->hasMicrophone(), requestSpeech);
}
