/*
 * Drives espeak-ng synchronously: a speak call sets the voice and parameters, then blocks while
 * the library hands audio chunks to a callback, which passes samples and word positions to the
 * caller's sink. The engine object holds no state of its own; settings live in the library, and
 * the current run is reached through a thread-local pointer. Starting must come first, since it
 * also registers the callback.
 */
#include "services/speech/lazy/EspeakModule.h"
#include "utils/ModuleEntry.h"

#include <QVector>

#include <espeak-ng/speak_lib.h>

namespace
{

// The synthesis in progress (espeak calls back on the thread that called
// espeak_Synth, so one pointer per thread is enough).
struct EspeakRun {
    EspeakModule::Sink *sink = nullptr;
    QVector<int> utf16OfCodePoint; // code point index -> UTF-16 offset
    int sampleRate = 0;
    bool cancelled = false;
};
thread_local EspeakRun *t_run = nullptr;

int synthCallback(short *wav, int count, espeak_EVENT *events)
{
    EspeakRun *run = t_run;
    if (!run) return 1;
    if (run->sink->cancelled()) {
        run->cancelled = true;
        // A non-zero return tells espeak to end the synthesis.
        return 1;
    }
    QList<EspeakWord> words;
    const auto offsetOf = [run](int codePoint) {
        const int n = run->utf16OfCodePoint.size();
        // Clamping keeps positions outside the text on a valid entry; the last entry is the text's
        // end.
        return run->utf16OfCodePoint.at(qBound(0, codePoint, n - 1));
    };
    for (auto *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD) continue;
        // text_position counts characters from 1.
        const int first = e->text_position - 1;
        const int start = offsetOf(first);
        const int end = offsetOf(first + qMax(0, e->length));
        // Milliseconds become a sample index: 500 ms at 22050 Hz is 11025. The 64-bit product
        // avoids overflow in long speech.
        words.append(EspeakWord{qint64(e->audio_position) * run->sampleRate / 1000, start, end});
    }
    if (count > 0 || !words.isEmpty()) {
        // The bytes are copied, as espeak owns the buffer; a null buffer gives an empty array, so
        // words can still be delivered without sound.
        const QByteArray samples(reinterpret_cast<const char *>(wav), wav ? count * int(sizeof(short)) : 0);
        run->sink->audio(samples, words);
    }
    return 0;
}

class EspeakEngine final : public EspeakModule
{
public:
    int start() const override
    {
        // Without the last flag, espeak would exit the whole process when its voice data is
        // missing.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) return 0;
        espeak_SetSynthCallback(synthCallback);
        return rate;
    }

    void stop() const override { espeak_Terminate(); }

    QList<EspeakVoice> voices() const override
    {
        QList<EspeakVoice> out;
        const espeak_VOICE **list = espeak_ListVoices(nullptr);
        for (int i = 0; list && list[i]; ++i) {
            const espeak_VOICE *v = list[i];
            // languages: a priority byte, then the language name, repeated; the first is the main one.
            const char *languages = v->languages;
            const QString language = languages && languages[0] ? QString::fromUtf8(languages + 1) : QString();
            out.append(EspeakVoice{QString::fromUtf8(v->name ? v->name : ""), language});
        }
        return out;
    }

    bool speak(const QString &text, const EspeakParams &params, int sampleRate, Sink &sink,
               bool *cancelled) const override
    {
        espeak_SetParameter(espeakRATE, params.wordsPerMinute, 0);
        espeak_SetParameter(espeakPITCH, params.pitch, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        // Starting from a failure makes the language lookup run both when no voice name is given
        // and when the name is unknown.
        espeak_ERROR set = EE_NOT_FOUND;
        if (params.voiceName) set = espeak_SetVoiceByName(params.voiceName->toUtf8().constData());
        if (set != EE_OK) {
            const QByteArray language = params.language.toLower().toUtf8();
            espeak_VOICE wanted{};
            wanted.languages = language.constData();
            set = espeak_SetVoiceByProperties(&wanted);
            if (set != EE_OK) espeak_SetVoiceByName("en");
        }

        EspeakRun run;
        run.sink = &sink;
        run.sampleRate = sampleRate;
        for (int i = 0; i < text.size(); ++i) {
            run.utf16OfCodePoint.append(i);
            // A surrogate pair is one code point but two UTF-16 units: for "a", a pair and "b" the
            // table is 0, 1, 3, then 4 for the end.
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        }
        // This end entry also keeps the table non-empty for empty text, which the clamped lookup
        // relies on.
        run.utf16OfCodePoint.append(text.size());
        const QByteArray utf8 = text.toUtf8();
        t_run = &run;
        // The size includes the terminating zero byte.
        const espeak_ERROR result = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                                 espeakCHARS_UTF8, nullptr, nullptr);
        // The run is a local variable, so the pointer must not outlive this call.
        t_run = nullptr;
        *cancelled = run.cancelled;
        return result == EE_OK || run.cancelled;
    }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const EspeakModule *parvelEspeakModule()
{
    static const EspeakEngine engine;
    return &engine;
}
