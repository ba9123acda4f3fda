/*
 * Construction resolves the language's settings, loads the library and creates the engine;
 * generate() then runs one synthesis and reports its length in audio time. If a step fails, tts
 * stays null, so callers check it before generate(), which does not.
 */
#pragma once

// A voice pack loaded in the benchmark's own process with the worker's
// settings: the floor a synthesis through the speech worker is measured against.
#include "services/speech/KokoroTtsService.h"
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SherpaOnnxLibrary.h"

#include <QByteArray>
#include <QString>
#include <QThread>

struct BenchDirectVoice {
    const sherpa::Api *api = nullptr;
    const sherpa::OfflineTts *tts = nullptr;
    // Own the UTF-8 bytes that the config's raw pointers refer to, so those stay valid beyond the
    // constructor.
    QByteArray model, tokens, dataDir;

    explicit BenchDirectVoice(const QString &language)
    {
        const auto config = KokoroTtsService::workerConfigFor(language);
        api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath());
        if (!config || !api) return;
        model = config->model.toUtf8();
        tokens = config->tokens.toUtf8();
        dataDir = config->dataDir.toUtf8();
        sherpa::OfflineTtsConfig c{};
        c.model.vits = {model.constData(), "", tokens.constData(), dataDir.constData(), 0.667f, 0.8f, 1.0f, ""};
        // Eight hardware threads give 4 here; exactly four give 2.
        c.model.num_threads = QThread::idealThreadCount() > 4 ? 4 : 2;
        c.model.provider = "cpu";
        c.rule_fsts = "";
        c.max_num_sentences = 1;
        c.rule_fars = "";
        c.silence_scale = 0.2f;
        tts = api->CreateOfflineTts(&c);
    }
    ~BenchDirectVoice()
    {
        // A non-null tts implies that api was loaded.
        if (tts) api->DestroyOfflineTts(tts);
    }
    // A copy would destroy the same tts twice.
    BenchDirectVoice(const BenchDirectVoice &) = delete;
    BenchDirectVoice &operator=(const BenchDirectVoice &) = delete;

    // Seconds of audio generated.
    double generate(const QString &text) const
    {
        const QByteArray utf8 = text.toUtf8();
        const sherpa::GeneratedAudio *audio = api->OfflineTtsGenerate(tts, utf8.constData(), 0, 1.0f);
        // Samples over rate: 48000 at 24000 Hz is 2.0; null audio or a non-positive rate yields 0.
        const double seconds = audio && audio->sample_rate > 0 ? double(audio->n) / audio->sample_rate : 0;
        if (audio) api->DestroyOfflineTtsGeneratedAudio(audio);
        return seconds;
    }
};
