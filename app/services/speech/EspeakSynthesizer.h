#pragma once

#include "services/speech/EspeakTypes.h"
#include "services/speech/TtsEngine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

// espeak-ng in retrieval mode. The library keeps global state, so one object
// owns it and lives on one worker thread: every call reaches it queued.
// espeak-ng comes with the module libparvel-espeak.so, loaded by the first
// initialize(); without it initialize() fails with the loader's reason.
class EspeakSynthesizer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~EspeakSynthesizer() override;

    // Thread-safe: the running synthesis of this token ends at its next chunk.
    void cancel(UtteranceToken token) { m_cancelled.store(token); }

    // On the worker thread. False with *error when the library cannot start
    // (no voice data).
    bool initialize(int *sampleRate, QList<EspeakVoice> *voices, QString *error);
    void synthesize(UtteranceToken token, const QString &text, const EspeakParams &params);

    // espeak's rate and pitch for the settings' scales: rate 0..1 (0.5 is
    // normal speech), pitch 0.5..2 (1 is the voice's own).
    static int wordsPerMinute(double rate);
    static int espeakPitch(double pitch);
    // "en-gb" -> "en-GB", "cmn-latn-pinyin" -> "cmn-Latn-pinyin"
    static QString localeTag(const QString &espeakLanguage);

Q_SIGNALS:
    void audio(UtteranceToken token, const QByteArray &samples, const QList<EspeakWord> &words);
    // cancelled: the synthesis stopped early on `cancel`.
    void finished(UtteranceToken token, bool cancelled);
    void failed(UtteranceToken token, const QString &message);

private:
    bool m_initialized = false;
    int m_sampleRate = 0;
    std::atomic<UtteranceToken> m_cancelled{0};
};
