/*
 * Creates one Whisper recognizer in the constructor and reuses it for each decode(), so loading
 * the model stays out of the decode time. Construction does not report failure: callers check that
 * `recognizer` is not null before they decode. The destructor releases it.
 */
#pragma once

// Whisper loaded in the benchmark's own process with the worker's settings:
// the floor a decode through the speech worker is measured against.
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/WhisperModelManager.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct BenchWhisper {
    const sherpa::Api *api = nullptr;
    const sherpa::OfflineRecognizer *recognizer = nullptr;
    // The config takes bare char pointers into these arrays, so they are members and must not
    // change while the pointers are in use.
    QByteArray encoder, decoder, tokens;

    BenchWhisper(const QString &modelDir, int threads)
    {
        api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath());
        const std::optional<WhisperModelPaths> paths = WhisperModelManager::resolveOnnxPaths(modelDir);
        // `api` may be set even though the model files were not found, so a loaded library alone
        // does not mean that decode() can run.
        if (!api || !paths) return;
        encoder = paths->encoder.toUtf8();
        decoder = paths->decoder.toUtf8();
        tokens = paths->tokens.toUtf8();
        sherpa::OfflineRecognizerConfig config{};
        config.feat_config.sample_rate = 16000;
        config.feat_config.feature_dim = 80;
        config.model_config.whisper.encoder = encoder.constData();
        config.model_config.whisper.decoder = decoder.constData();
        config.model_config.whisper.language = "en";
        config.model_config.whisper.task = "transcribe";
        config.model_config.whisper.tail_paddings = -1;
        config.model_config.tokens = tokens.constData();
        config.model_config.num_threads = threads;
        config.model_config.provider = "cpu";
        config.decoding_method = "greedy_search";
        config.max_active_paths = 4;
        recognizer = api->CreateOfflineRecognizer(&config);
    }
    ~BenchWhisper()
    {
        if (recognizer) api->DestroyOfflineRecognizer(recognizer);
    }
    // A copy would hold the same recognizer pointer, and it would be destroyed twice.
    BenchWhisper(const BenchWhisper &) = delete;
    BenchWhisper &operator=(const BenchWhisper &) = delete;

    // One offline stream per decode, as the worker does.
    void decode(const float *samples, qsizetype count) const
    {
        // Samples must be mono floats at 16 kHz, so 16000 of them make one second. The JSON result
        // is fetched and freed unread, which keeps the cost of producing it in the measurement.
        const sherpa::OfflineStream *stream = api->CreateOfflineStream(recognizer);
        api->AcceptWaveformOffline(stream, 16000, samples, int32_t(count));
        api->DecodeOfflineStream(recognizer, stream);
        if (const char *json = api->GetOfflineStreamResultAsJson(stream)) api->DestroyOfflineStreamResultJson(json);
        api->DestroyOfflineStream(stream);
    }
};
