/*
 * Mirrors in plain C types the configurations a caller fills in, and lists the functions it then
 * calls. A recogniser, detector or synthesiser is made by handing a filled configuration to its
 * Create entry, which answers with an opaque handle; that handle goes into the calls that feed and
 * read it and at last into its Destroy entry. Configurations hold smaller ones by value, so a
 * change to an inner structure moves everything behind it. No structure has member initialisers,
 * so a local one must be value-initialised or its unset fields hold garbage.
 */
#pragma once

// The part of the speech engine's C interface that this program calls, declared
// here because the prebuilt library ships without a header. The layouts are
// those of exactly one engine version (kSherpaOnnxVersion); the loader refuses
// any other, and tests/speech checks every field's place against the
// configuration the library prints back with debug on. Structures nest in the
// engine's order; unused model kinds are declared only so later fields land
// where the library reads them, and stay zero (the library's defaults).

#include <cstdint>

namespace sherpa
{

// Compared as a whole string with what the loaded library reports, so 1.13.7 is refused just as
// 2.0 is. The layouts below are tied to it and change together with it.
inline constexpr const char *kSherpaOnnxVersion = "1.13.8";

extern "C" {

struct FeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct OfflineTransducerModelConfig {
    const char *encoder;
    const char *decoder;
    const char *joiner;
};
// Shared by the model kinds whose configuration is a single path. A kind that gains a second field
// needs a structure of its own, or every user of this one would grow with it.
struct OfflineSingleModelConfig { // paraformer, nemo ctc, tdnn, dolphin, zipformer ctc, ...
    const char *model;
};
// Four pointers and three 32-bit integers make 44 bytes, padded to 48 on a 64-bit build.
struct OfflineWhisperModelConfig {
    const char *encoder;
    const char *decoder;
    const char *language;
    const char *task;
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};
struct OfflineSenseVoiceModelConfig {
    const char *model;
    const char *language;
    int32_t use_itn;
};
struct OfflineMoonshineModelConfig {
    const char *preprocessor;
    const char *encoder;
    const char *uncached_decoder;
    const char *cached_decoder;
    const char *merged_decoder;
};
struct OfflineFireRedAsrModelConfig {
    const char *encoder;
    const char *decoder;
};
struct OfflineCanaryModelConfig {
    const char *encoder;
    const char *decoder;
    const char *src_lang;
    const char *tgt_lang;
    int32_t use_pnc;
};
// Pointers and numbers alternate and must not be regrouped: on a 64-bit build itn sits at byte 72,
// 4 bytes of padding follow, and hotwords starts at 80.
struct OfflineFunAsrNanoModelConfig {
    const char *encoder_adaptor;
    const char *llm;
    const char *embedding;
    const char *tokenizer;
    const char *system_prompt;
    const char *user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char *language;
    int32_t itn;
    const char *hotwords;
};
struct OfflineQwen3AsrModelConfig {
    const char *conv_frontend;
    const char *encoder;
    const char *decoder;
    const char *tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char *hotwords;
};
struct OfflineCohereTranscribeModelConfig {
    const char *encoder;
    const char *decoder;
    const char *language;
    int32_t use_punct;
    int32_t use_itn;
};

// On a 64-bit build tokens starts at byte 96: 24 for transducer, 8 each for paraformer and
// nemo_ctc, 48 for whisper and 8 for tdnn. The general settings stand between the model kinds, so
// a change in a kind above them shifts them too.
struct OfflineModelConfig {
    OfflineTransducerModelConfig transducer;
    OfflineSingleModelConfig paraformer;
    OfflineSingleModelConfig nemo_ctc;
    OfflineWhisperModelConfig whisper;
    OfflineSingleModelConfig tdnn;
    const char *tokens;
    int32_t num_threads;
    int32_t debug;
    const char *provider;
    const char *model_type;
    const char *modeling_unit;
    const char *bpe_vocab;
    const char *telespeech_ctc;
    OfflineSenseVoiceModelConfig sense_voice;
    OfflineMoonshineModelConfig moonshine;
    OfflineFireRedAsrModelConfig fire_red_asr;
    OfflineSingleModelConfig dolphin;
    OfflineSingleModelConfig zipformer_ctc;
    OfflineCanaryModelConfig canary;
    OfflineSingleModelConfig wenet_ctc;
    OfflineSingleModelConfig omnilingual;
    OfflineSingleModelConfig medasr;
    OfflineFunAsrNanoModelConfig funasr_nano;
    OfflineSingleModelConfig fire_red_asr_ctc;
    OfflineQwen3AsrModelConfig qwen3_asr;
    OfflineCohereTranscribeModelConfig cohere_transcribe;
};

struct OfflineLMConfig {
    const char *model;
    float scale;
};
struct HomophoneReplacerConfig {
    const char *dict_dir;
    const char *lexicon;
    const char *rule_fsts;
};

// On a 64-bit build feat_config takes 8 bytes and model_config 504, so lm_config begins at 512. A
// miscount in any model kind would make the engine read decoding_method and the rest from the
// wrong place.
struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
    OfflineLMConfig lm_config;
    const char *decoding_method;
    int32_t max_active_paths;
    const char *hotwords_file;
    float hotwords_score;
    const char *rule_fsts;
    const char *rule_fars;
    float blank_penalty;
    HomophoneReplacerConfig hr;
};

struct SileroVadModelConfig {
    const char *model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};
// The sample rate is settled here for the detector's whole life, which is why its AcceptWaveform
// call takes none.
struct VadModelConfig {
    SileroVadModelConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    const char *provider;
    int32_t debug;
    SileroVadModelConfig ten_vad; // the same shape
};

struct SpeechSegment {
    // Counted in samples, not seconds: at 16000 Hz a start of 8000 lies half a second into the
    // audio.
    int32_t start;
    float *samples;
    int32_t n;
};

// The same size as GeneratedAudio, but with the rate before the count; casting one to the other
// would swap the two numbers.
struct Wave {
    const float *samples;
    int32_t sample_rate;
    int32_t num_samples;
};

// Text to speech. Only the VITS (Piper) and Kokoro kinds are used; the kinds
// after Kokoro are opaque blocks of their sizes, kept zero.
struct OfflineTtsVitsModelConfig {
    const char *model;
    const char *lexicon;
    const char *tokens;
    const char *data_dir;
    float noise_scale;
    float noise_scale_w;
    float length_scale;
    const char *dict_dir;
};
struct OfflineTtsMatchaModelConfig {
    const char *acoustic_model;
    const char *vocoder;
    const char *lexicon;
    const char *tokens;
    const char *data_dir;
    float noise_scale;
    float length_scale;
    const char *dict_dir;
};
struct OfflineTtsKokoroModelConfig {
    const char *model;
    const char *voices;
    const char *tokens;
    const char *data_dir;
    float length_scale;
    const char *dict_dir;
    const char *lexicon;
    const char *lang;
};
struct OfflineTtsModelConfig {
    OfflineTtsVitsModelConfig vits;
    int32_t num_threads;
    int32_t debug;
    const char *provider;
    OfflineTtsMatchaModelConfig matcha;
    OfflineTtsKokoroModelConfig kokoro;
    // kitten (40 bytes), zipvoice (64), pocket (64), supertonic (56)
    unsigned char later_kinds[224];
};
struct OfflineTtsConfig {
    OfflineTtsModelConfig model;
    const char *rule_fsts;
    int32_t max_num_sentences;
    const char *rule_fars;
    float silence_scale;
};
// On a 64-bit build the sum is 56 (vits) + 4 + 4 + 8 (threads, debug, provider) + 56 (matcha) + 64
// (kokoro) + 224 (later_kinds) = 416. A 32-bit build stops here, its pointers being half as wide.
static_assert(sizeof(OfflineTtsModelConfig) == 416, "the engine reads the synthesis options after 416 bytes");

struct GeneratedAudio {
    const float *samples; // -1..1
    int32_t n;
    int32_t sample_rate;
};

// Declared but not defined: the compiler can tell one kind of handle from another, while the
// program can only pass the pointers on.
struct OfflineRecognizer;
struct OfflineStream;
struct VoiceActivityDetector;
struct OfflineTts;

} // extern "C"

// The entry points, resolved once by SherpaOnnxLibrary.
struct Api {
    // Takes no structure, so the loader can call it before it knows that the layouts match.
    const char *(*GetVersionStr)();
    const OfflineRecognizer *(*CreateOfflineRecognizer)(const OfflineRecognizerConfig *);
    void (*DestroyOfflineRecognizer)(const OfflineRecognizer *);
    const OfflineStream *(*CreateOfflineStream)(const OfflineRecognizer *);
    void (*DestroyOfflineStream)(const OfflineStream *);
    // The rate comes with the samples here, unlike in the detector's call.
    void (*AcceptWaveformOffline)(const OfflineStream *, int32_t sampleRate, const float *samples, int32_t n);
    void (*DecodeOfflineStream)(const OfflineRecognizer *, const OfflineStream *);
    // The text is the library's allocation and goes back through DestroyOfflineStreamResultJson,
    // not through free or delete.
    const char *(*GetOfflineStreamResultAsJson)(const OfflineStream *);
    void (*DestroyOfflineStreamResultJson)(const char *);

    const VoiceActivityDetector *(*CreateVoiceActivityDetector)(const VadModelConfig *, float bufferSeconds);
    void (*DestroyVoiceActivityDetector)(const VoiceActivityDetector *);
    void (*VoiceActivityDetectorAcceptWaveform)(const VoiceActivityDetector *, const float *samples, int32_t n);
    int32_t (*VoiceActivityDetectorEmpty)(const VoiceActivityDetector *);
    int32_t (*VoiceActivityDetectorDetected)(const VoiceActivityDetector *);
    void (*VoiceActivityDetectorPop)(const VoiceActivityDetector *);
    void (*VoiceActivityDetectorClear)(const VoiceActivityDetector *);
    // Gives the oldest finished segment without taking it off the queue. Pop does that, and the
    // returned segment still has to be released with DestroySpeechSegment.
    const SpeechSegment *(*VoiceActivityDetectorFront)(const VoiceActivityDetector *);
    void (*DestroySpeechSegment)(const SpeechSegment *);
    void (*VoiceActivityDetectorReset)(const VoiceActivityDetector *);
    // Marks the end of the input: speech still open becomes a segment, so the queue has to be
    // drained once more afterwards.
    void (*VoiceActivityDetectorFlush)(const VoiceActivityDetector *);

    const Wave *(*ReadWave)(const char *path);
    void (*FreeWave)(const Wave *);

    const OfflineTts *(*CreateOfflineTts)(const OfflineTtsConfig *);
    void (*DestroyOfflineTts)(const OfflineTts *);
    int32_t (*OfflineTtsSampleRate)(const OfflineTts *);
    int32_t (*OfflineTtsNumSpeakers)(const OfflineTts *);
    // The samples live only until DestroyOfflineTtsGeneratedAudio, so they must be used or copied
    // before it. A speed above 1 speaks faster and yields fewer samples.
    const GeneratedAudio *(*OfflineTtsGenerate)(const OfflineTts *, const char *text, int32_t speakerId, float speed);
    void (*DestroyOfflineTtsGeneratedAudio)(const GeneratedAudio *);
};

} // namespace sherpa
