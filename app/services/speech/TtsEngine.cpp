/*
 * Compares engine ids exactly, case included; "native" and unknown ids give false.
 */
#include "TtsEngine.h"

bool TtsEngine::usesSentenceStreaming(const QString &engineId)
{
    return engineId == QLatin1String(kokoro) || engineId == QLatin1String(kokoroRemote) ||
           engineId == QLatin1String(elevenLabs) || engineId == QLatin1String(grok);
}
