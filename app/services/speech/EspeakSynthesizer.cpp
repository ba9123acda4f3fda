/*
 * Speaks text with espeak-ng, which is shared by the whole process and guarded by one mutex.
 * initialize() loads the module, starts the engine once and reports its sample rate and voices.
 * synthesize() calls it first, then passes chunks on as audio() signals and ends with one
 * finished() or failed() for the token. The static helpers turn rate, pitch and language names
 * into the needed forms.
 */
#include "EspeakSynthesizer.h"

#include "services/speech/lazy/EspeakModule.h"
#include "utils/LazyModule.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>

#include <cmath>

namespace
{

// espeak-ng is one per process: started once, used by one synthesis at a time,
// released when the application object goes.
QMutex g_espeakMutex;
// Zero means not started. Read and written only under g_espeakMutex.
int g_espeakRate = 0;

// espeak-ng comes with the module, loaded by the first start.
const EspeakModule *espeakModule(QString *error)
{
    QString why;
    const auto *module = ModuleLoader::shared().interface<EspeakModule>(&why);
    if (!module && error) *error = QStringLiteral("espeak-ng could not start: ") + why;
    return module;
}

} // namespace

EspeakSynthesizer::~EspeakSynthesizer() = default;

bool EspeakSynthesizer::initialize(int *sampleRate, QList<EspeakVoice> *voices, QString *error)
{
    QMutexLocker lock(&g_espeakMutex);
    const EspeakModule *module = espeakModule(error);
    if (!module) return false;
    // Later calls skip the start and reuse the stored rate. The exit routine is registered in here
    // so that it is added once per start.
    if (g_espeakRate <= 0) {
        const int rate = module->start();
        if (rate <= 0) {
            if (error) *error = QStringLiteral("espeak-ng could not start (voice data missing?)");
            return false;
        }
        g_espeakRate = rate;
        qAddPostRoutine([] {
            QMutexLocker exitLock(&g_espeakMutex);
            if (const EspeakModule *started = espeakModule(nullptr)) started->stop();
            g_espeakRate = 0;
        });
    }
    m_sampleRate = g_espeakRate;
    m_initialized = true;
    if (sampleRate) *sampleRate = m_sampleRate;
    if (voices) {
        voices->clear();
        for (EspeakVoice voice : module->voices()) {
            voice.locale = localeTag(voice.locale);
            voices->append(voice);
        }
    }
    return true;
}

void EspeakSynthesizer::synthesize(UtteranceToken token, const QString &text, const EspeakParams &params)
{
    // An utterance cancelled before its turn ends as finished and cancelled, without loading the
    // engine.
    if (m_cancelled.load() == token) {
        Q_EMIT finished(token, true);
        return;
    }
    QString error;
    // initialize() takes the same non-recursive mutex, so it must return before the lock below is
    // taken.
    if (!initialize(nullptr, nullptr, &error)) {
        Q_EMIT failed(token, error);
        return;
    }
    // The chunks of this synthesis, on this thread.
    class Sink final : public EspeakModule::Sink
    {
    public:
        Sink(EspeakSynthesizer *owner, UtteranceToken token) : m_owner(owner), m_token(token) {}
        // Compares tokens, so a cancel stops only the utterance it names.
        bool cancelled() override { return m_owner->m_cancelled.load() == m_token; }
        void audio(const QByteArray &samples, const QList<EspeakWord> &words) override
        {
            Q_EMIT m_owner->audio(m_token, samples, words);
        }

    private:
        EspeakSynthesizer *m_owner;
        UtteranceToken m_token;
    } sink(this, token);
    // Held for the whole of speak(), audio() signals included: a slot that runs directly on this
    // thread must not call initialize() or synthesize() from there.
    QMutexLocker lock(&g_espeakMutex);
    bool cancelled = false;
    // initialize() above loaded the module.
    const bool spoken = espeakModule(nullptr)->speak(text, params, m_sampleRate, sink, &cancelled);
    // Released before the closing signals, so a directly connected slot may start the next
    // utterance without a deadlock.
    lock.unlock();
    if (!spoken) {
        Q_EMIT failed(token, QStringLiteral("espeak-ng could not speak the text"));
        return;
    }
    Q_EMIT finished(token, cancelled);
}

int EspeakSynthesizer::wordsPerMinute(double rate)
{
    // Two lines meet at 0.5, and halves round up: 0.25 gives 127.5 and so 128, 0.75 gives 312.5
    // and so 313.
    const double r = qBound(0.0, rate, 1.0);
    // 0 -> 80, 0.5 -> 175 (espeak's normal), 1 -> 450.
    const double wpm = r <= 0.5 ? 80.0 + r / 0.5 * 95.0 : 175.0 + (r - 0.5) / 0.5 * 275.0;
    return int(std::lround(wpm));
}

int EspeakSynthesizer::espeakPitch(double pitch)
{
    // Each half of the scale has its own slope: 0.75 gives 25 and 1.5 gives 75.
    const double p = qBound(0.5, pitch, 2.0);
    // 0.5 -> 0, 1 -> 50 (espeak's normal), 2 -> 100.
    const double v = p <= 1.0 ? (p - 0.5) / 0.5 * 50.0 : 50.0 + (p - 1.0) * 50.0;
    return int(std::lround(v));
}

QString EspeakSynthesizer::localeTag(const QString &espeakLanguage)
{
    QStringList parts = espeakLanguage.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Starts at 1 so the language itself is left alone. Two-letter parts become upper case and
    // four-letter parts capitalised: "en-us" gives "en-US", "zh-hant" gives "zh-Hant". Other
    // lengths stay as they are.
    for (int i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2)
            parts[i] = parts[i].toUpper();
        else if (parts[i].size() == 4)
            parts[i] = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
    }
    return parts.join(QLatin1Char('-'));
}
