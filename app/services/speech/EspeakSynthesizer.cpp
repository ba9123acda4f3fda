#include "EspeakSynthesizer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QVector>

#include <espeak-ng/speak_lib.h>

#include <cmath>

namespace
{

// The synthesis in progress on the worker thread (espeak calls back on the
// thread that called espeak_Synth, so one pointer is enough).
struct EspeakRun {
    EspeakSynthesizer *owner = nullptr;
    UtteranceToken token = 0;
    const QString *text = nullptr;
    QVector<int> utf16OfCodePoint; // code point index -> UTF-16 offset
    int sampleRate = 0;
    bool cancelled = false;
};
thread_local EspeakRun *t_run = nullptr;

// espeak-ng is one per process: started once, used by one synthesis at a time,
// released when the application object goes.
QMutex g_espeakMutex;
int g_espeakRate = 0;

} // namespace

int espeakSynthCallback(short *wav, int count, void *eventsIn)
{
    EspeakRun *run = t_run;
    if (!run) return 1;
    if (run->owner->m_cancelled.load() == run->token) {
        run->cancelled = true;
        return 1;
    }
    QList<EspeakWord> words;
    const auto offsetOf = [run](int codePoint) {
        const int n = run->utf16OfCodePoint.size();
        return run->utf16OfCodePoint.at(qBound(0, codePoint, n - 1));
    };
    for (auto *e = static_cast<espeak_EVENT *>(eventsIn); e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD) continue;
        // text_position counts characters from 1.
        const int first = e->text_position - 1;
        const int start = offsetOf(first);
        const int end = offsetOf(first + qMax(0, e->length));
        words.append(EspeakWord{qint64(e->audio_position) * run->sampleRate / 1000, start, end});
    }
    if (count > 0 || !words.isEmpty()) {
        const QByteArray samples(reinterpret_cast<const char *>(wav), wav ? count * int(sizeof(short)) : 0);
        Q_EMIT run->owner->audio(run->token, samples, words);
    }
    return 0;
}

namespace
{
int espeakCallbackAdapter(short *wav, int count, espeak_EVENT *events)
{
    return espeakSynthCallback(wav, count, events);
}
} // namespace

EspeakSynthesizer::~EspeakSynthesizer() = default;

bool EspeakSynthesizer::initialize(int *sampleRate, QList<EspeakVoice> *voices, QString *error)
{
    QMutexLocker lock(&g_espeakMutex);
    if (g_espeakRate <= 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            if (error) *error = QStringLiteral("espeak-ng could not start (voice data missing?)");
            return false;
        }
        espeak_SetSynthCallback(espeakCallbackAdapter);
        g_espeakRate = rate;
        qAddPostRoutine([] {
            QMutexLocker exitLock(&g_espeakMutex);
            espeak_Terminate();
            g_espeakRate = 0;
        });
    }
    m_sampleRate = g_espeakRate;
    m_initialized = true;
    if (sampleRate) *sampleRate = m_sampleRate;
    if (voices) {
        voices->clear();
        const espeak_VOICE **list = espeak_ListVoices(nullptr);
        for (int i = 0; list && list[i]; ++i) {
            const espeak_VOICE *v = list[i];
            // languages: a priority byte, then the language name, repeated; the first is the main one.
            const char *languages = v->languages;
            const QString language = languages && languages[0] ? QString::fromUtf8(languages + 1) : QString();
            voices->append(EspeakVoice{QString::fromUtf8(v->name ? v->name : ""), localeTag(language)});
        }
    }
    return true;
}

void EspeakSynthesizer::synthesize(UtteranceToken token, const QString &text, const EspeakParams &params)
{
    if (m_cancelled.load() == token) {
        Q_EMIT finished(token, true);
        return;
    }
    QString error;
    if (!initialize(nullptr, nullptr, &error)) {
        Q_EMIT failed(token, error);
        return;
    }
    QMutexLocker lock(&g_espeakMutex);
    espeak_SetParameter(espeakRATE, params.wordsPerMinute, 0);
    espeak_SetParameter(espeakPITCH, params.pitch, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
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
    run.owner = this;
    run.token = token;
    run.text = &text;
    run.sampleRate = m_sampleRate;
    for (int i = 0; i < text.size(); ++i) {
        run.utf16OfCodePoint.append(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    }
    run.utf16OfCodePoint.append(text.size());
    const QByteArray utf8 = text.toUtf8();
    t_run = &run;
    const espeak_ERROR result = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, nullptr);
    t_run = nullptr;
    if (result != EE_OK && !run.cancelled) {
        Q_EMIT failed(token, QStringLiteral("espeak-ng could not speak the text"));
        return;
    }
    Q_EMIT finished(token, run.cancelled);
}

int EspeakSynthesizer::wordsPerMinute(double rate)
{
    const double r = qBound(0.0, rate, 1.0);
    // 0 -> 80, 0.5 -> 175 (espeak's normal), 1 -> 450.
    const double wpm = r <= 0.5 ? 80.0 + r / 0.5 * 95.0 : 175.0 + (r - 0.5) / 0.5 * 275.0;
    return int(std::lround(wpm));
}

int EspeakSynthesizer::espeakPitch(double pitch)
{
    const double p = qBound(0.5, pitch, 2.0);
    // 0.5 -> 0, 1 -> 50 (espeak's normal), 2 -> 100.
    const double v = p <= 1.0 ? (p - 0.5) / 0.5 * 50.0 : 50.0 + (p - 1.0) * 50.0;
    return int(std::lround(v));
}

QString EspeakSynthesizer::localeTag(const QString &espeakLanguage)
{
    QStringList parts = espeakLanguage.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    for (int i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2)
            parts[i] = parts[i].toUpper();
        else if (parts[i].size() == 4)
            parts[i] = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
    }
    return parts.join(QLatin1Char('-'));
}
