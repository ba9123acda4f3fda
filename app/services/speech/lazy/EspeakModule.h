#pragma once

#include "services/speech/EspeakTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The espeak-ng side of EspeakSynthesizer, in the module libparvel-espeak.so so
// that only a process that speaks with a system voice maps espeak-ng and the
// sound libraries it links. espeak-ng is one per process: the caller starts
// it once and holds one lock around every call.
class EspeakModule
{
public:
    // The module's file (libparvel-espeak.so) and its entry,
    // extern "C" const EspeakModule *parvelEspeakModule();
    static constexpr char kModuleName[] = "parvel-espeak";
    static constexpr char kModuleEntry[] = "parvelEspeakModule";

    // Where a synthesis delivers its audio, on the thread that called speak().
    class Sink
    {
    public:
        // True ends the synthesis at this chunk.
        virtual bool cancelled() = 0;
        virtual void audio(const QByteArray &samples, const QList<EspeakWord> &words) = 0;

    protected:
        ~Sink() = default;
    };

    // The sample rate (> 0), or 0 when espeak-ng cannot start (no voice data).
    virtual int start() const = 0;
    virtual void stop() const = 0;
    // The voices: name and espeak's own language name ("en-gb"), unconverted.
    virtual QList<EspeakVoice> voices() const = 0;
    // Speaks `text` into `sink`; false when espeak-ng failed (not when cancelled).
    virtual bool speak(const QString &text, const EspeakParams &params, int sampleRate, Sink &sink,
                       bool *cancelled) const = 0;

protected:
    ~EspeakModule() = default;
};
