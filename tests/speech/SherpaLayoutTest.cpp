/*
 * Checks that the struct declarations used for the speech engine agree with the memory layout the
 * loaded library expects. A layout test fills a config with marker values, passes it to a create
 * function with debug on, and captures what the engine prints to standard error as it reads the
 * struct. The print names the fields, so a marker beside the wrong name, or missing, reveals a
 * misplaced member. The model files named do not exist, so creation is expected to return null
 * after printing. A separate test compares the version strings, because a layout is tied to a
 * version.
 */
#include "support/SpeechRuntime.h"

#include "services/speech/SherpaOnnxLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

// What the call writes to standard error (the engine logs there).
template <typename F> QString stderrOf(F call)
{
    // The folder and the file in it are removed when this function returns, so the text has to be
    // read into the result before then.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    // Text already buffered goes to the real target first; otherwise it would be flushed into the
    // file and counted as output of the call.
    std::fflush(stderr);
    // dup2 below closes descriptor 2 when it puts the file in its place, so this copy is the way
    // back to the real standard error.
    const int saved = ::dup(STDERR_FILENO);
    // The swap is made on the descriptor and not on a stream object, so it also catches what a
    // shared library writes through its own streams, as long as that ends on descriptor 2.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    // The redirection holds for the whole process, so anything another thread logs during the call
    // lands in the file too.
    call();
    // Flushed while descriptor 2 still points to the file; text left in the buffer would come out
    // on the real standard error and be absent from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile file(QString::fromLocal8Bit(path));
    // A file that cannot be read gives an empty string, which makes the callers' contains checks
    // fail rather than pass.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// A C struct crosses the library boundary as plain memory, so neither compiler nor loader notices
// when another version has moved a field. Comparing the version text catches that before the
// layout tests have to be puzzled over.
TEST(SherpaLibrary, LoadsTheOneVersionItsDeclarationsDescribe)
{
    const sherpa::Api *api = SpeechRuntime::api();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->GetVersionStr(), sherpa::kSherpaOnnxVersion);
}

// Every field of the recogniser's configuration carries its own marker; the
// engine prints what it read (debug on) before it checks the files, so each
// marker must sit beside its own field's name.
TEST(SherpaLayout, RecognizerFieldsLandWhereTheEngineReadsThem)
{
    const sherpa::Api *api = SpeechRuntime::api();
    ASSERT_NE(api, nullptr);
    // Zeroed first, so a field left without a marker reads as null or 0 and not as stack garbage
    // that the engine might follow as a pointer.
    sherpa::OfflineRecognizerConfig c{};
    // Brace lists fill members in declaration order, without naming them. The expected text ties
    // the values to names: 11 must come out as sampling_rate and 12 as feature_dim, so two swapped
    // members of the same type show up as well.
    c.feat_config = {11, 12};
    c.model_config.transducer = {"t.enc", "t.dec", "t.join"};
    c.model_config.paraformer = {"para.model"};
    c.model_config.nemo_ctc = {"nemo.model"};
    c.model_config.whisper = {"w.enc", "w.dec", "w.lang", "w.task", 13, 1, 1};
    c.model_config.tdnn = {"tdnn.model"};
    c.model_config.tokens = "m.tokens";
    c.model_config.num_threads = 16;
    c.model_config.debug = 1;
    c.model_config.provider = "m.provider";
    c.model_config.model_type = "m.type";
    c.model_config.modeling_unit = "m.unit";
    c.model_config.bpe_vocab = "m.bpe";
    c.model_config.telespeech_ctc = "m.tele";
    c.model_config.sense_voice = {"sv.model", "sv.lang", 1};
    c.model_config.moonshine = {"mo.pre", "mo.enc", "mo.unc", "mo.cac", "mo.mer"};
    c.model_config.fire_red_asr = {"fr.enc", "fr.dec"};
    c.model_config.dolphin = {"dolphin.model"};
    c.model_config.zipformer_ctc = {"zctc.model"};
    c.model_config.canary = {"c.enc", "c.dec", "c.src", "c.tgt", 1};
    c.model_config.wenet_ctc = {"wenet.model"};
    c.model_config.omnilingual = {"omni.model"};
    c.model_config.medasr = {"medasr.model"};
    // Pointers, ints and floats alternate here, so a member of the wrong width can push the ones
    // behind it out of place, such as f.lang and f.hot after the seed 27.
    c.model_config.funasr_nano = {"f.ea", "f.llm", "f.emb", "f.tok",  "f.sys", "f.user", 24,
                                  0.25f,  0.26f,   27,      "f.lang", 1,       "f.hot"};
    c.model_config.fire_red_asr_ctc = {"frctc.model"};
    // q.hot is the last member but is printed before max_total_len=19: the expected text follows
    // the engine's print order, not the struct's.
    c.model_config.qwen3_asr = {"q.conv", "q.enc", "q.dec", "q.tok", 19, 20, 0.21f, 0.22f, 23, "q.hot"};
    c.model_config.cohere_transcribe = {"co.enc", "co.dec", "co.lang", 1, 1};
    c.lm_config = {"lm.model", 0.31f};
    c.decoding_method = "r.method";
    c.max_active_paths = 32;
    c.hotwords_file = "r.hotfile";
    c.hotwords_score = 0.33f;
    c.rule_fsts = "r.fsts";
    c.rule_fars = "r.fars";
    c.blank_penalty = 0.34f;
    // hr.dict has no counterpart in the expected text; its slot is covered by hr.lex and hr.fsts,
    // which stand behind it and must still be read correctly.
    c.hr = {"hr.dict", "hr.lex", "hr.fsts"};
    // Set from inside the lambda, since stderrOf returns the log and drops the result of the call.
    const sherpa::OfflineRecognizer *recognizer = nullptr;
    const QString log = stderrOf([&] { recognizer = api->CreateOfflineRecognizer(&c); });
    EXPECT_EQ(recognizer, nullptr); // no such files
    // EXPECT_EQ does not end the test, so a recogniser that was created against expectation is
    // still released.
    if (recognizer) api->DestroyOfflineRecognizer(recognizer);

    // Fragments in the engine's own print format, where a flag of 1 appears as True. They are
    // looked up separately, so their order here and the text between them in the log do not
    // matter. Some stop before the closing bracket, as after scale=0.31, and leave open what the
    // engine prints next.
    const char *expected[] = {
        "sampling_rate=11, feature_dim=12",
        "encoder_filename=\"t.enc\", decoder_filename=\"t.dec\", joiner_filename=\"t.join\"",
        "OfflineParaformerModelConfig(model=\"para.model\")",
        "OfflineNemoEncDecCtcModelConfig(model=\"nemo.model\")",
        "encoder=\"w.enc\", decoder=\"w.dec\", language=\"w.lang\", task=\"w.task\", tail_paddings=13, "
        "enable_token_timestamps=True, enable_segment_timestamps=True",
        "OfflineTdnnModelConfig(model=\"tdnn.model\")",
        "OfflineFireRedAsrModelConfig(encoder=\"fr.enc\", decoder=\"fr.dec\")",
        "OfflineZipformerCtcModelConfig(model=\"zctc.model\")",
        "OfflineWenetCtcModelConfig(model=\"wenet.model\")",
        "OfflineSenseVoiceModelConfig(model=\"sv.model\", language=\"sv.lang\", use_itn=True)",
        "preprocessor=\"mo.pre\", encoder=\"mo.enc\", uncached_decoder=\"mo.unc\", cached_decoder=\"mo.cac\", "
        "merged_decoder=\"mo.mer\"",
        "OfflineDolphinModelConfig(model=\"dolphin.model\")",
        "encoder=\"c.enc\", decoder=\"c.dec\", src_lang=\"c.src\", tgt_lang=\"c.tgt\", use_pnc=True",
        "encoder=\"co.enc\", decoder=\"co.dec\", language=\"co.lang\", use_punct=True, use_itn=True",
        "OfflineOmnilingualAsrCtcModelConfig(model=\"omni.model\")",
        "encoder_adaptor=\"f.ea\", llm=\"f.llm\", embedding=\"f.emb\", tokenizer=\"f.tok\", system_prompt=\"f.sys\", "
        "user_prompt=\"f.user\", max_new_tokens=24, temperature=0.25, top_p=0.26, seed=27, language=\"f.lang\", "
        "itn=True, hotwords=\"f.hot\"",
        "OfflineMedAsrCtcModelConfig(model=\"medasr.model\")",
        "OfflineFireRedAsrCtcModelConfig(model=\"frctc.model\")",
        "conv_frontend=\"q.conv\", encoder=\"q.enc\", decoder=\"q.dec\", tokenizer=\"q.tok\", hotwords=\"q.hot\", "
        "max_total_len=19, max_new_tokens=20, temperature=0.21, top_p=0.22, seed=23",
        "telespeech_ctc=\"m.tele\", tokens=\"m.tokens\", num_threads=16, debug=True, provider=\"m.provider\", "
        "model_type=\"m.type\", modeling_unit=\"m.unit\", bpe_vocab=\"m.bpe\"",
        "OfflineLMConfig(model=\"lm.model\", scale=0.31",
        "decoding_method=\"r.method\", max_active_paths=32, hotwords_file=\"r.hotfile\", hotwords_score=0.33, "
        "blank_penalty=0.34, rule_fsts=\"r.fsts\", rule_fars=\"r.fars\"",
        "HomophoneReplacerConfig(lexicon=\"hr.lex\", rule_fsts=\"hr.fsts\")",
    };
    // EXPECT and not ASSERT: one run lists all the fragments that are absent, with the full log
    // beside them for comparison.
    for (const char *part : expected)
        EXPECT_TRUE(log.contains(QString::fromUtf8(part))) << part << "\nnot in:\n" << log.toStdString();
}

// Works like the recogniser test, with separate number ranges for the two detector models (0.41 to
// 0.45 and 0.51 to 0.55), so a value read from the other model's struct is recognisable.
TEST(SherpaLayout, VoiceDetectorFieldsLandWhereTheEngineReadsThem)
{
    const sherpa::Api *api = SpeechRuntime::api();
    ASSERT_NE(api, nullptr);
    sherpa::VadModelConfig v{};
    // Member order and print order differ: the window size 44 stands before the maximum speech
    // duration 0.45 in the struct, but is printed after it.
    v.silero_vad = {"s.model", 0.41f, 0.42f, 0.43f, 44, 0.45f};
    v.sample_rate = 46;
    v.num_threads = 47;
    v.provider = "v.provider";
    v.debug = 1;
    v.ten_vad = {"t.model", 0.51f, 0.52f, 0.53f, 54, 0.55f};
    const sherpa::VoiceActivityDetector *vad = nullptr;
    // The 30 is a separate argument, not a config field, so no expected fragment mentions it.
    const QString log = stderrOf([&] { vad = api->CreateVoiceActivityDetector(&v, 30); });
    EXPECT_EQ(vad, nullptr);
    if (vad) api->DestroyVoiceActivityDetector(vad);
    const char *expected[] = {
        "SileroVadModelConfig(model=\"s.model\", threshold=0.41, min_silence_duration=0.42, "
        "min_speech_duration=0.43, max_speech_duration=0.45, window_size=44",
        "TenVadModelConfig(model=\"t.model\", threshold=0.51, min_silence_duration=0.52, min_speech_duration=0.53, "
        "max_speech_duration=0.55, window_size=54)",
        "sample_rate=46, num_threads=47, provider=\"v.provider\", debug=True",
    };
    for (const char *part : expected)
        EXPECT_TRUE(log.contains(QString::fromUtf8(part))) << part << "\nnot in:\n" << log.toStdString();
}

TEST(SherpaLayout, SynthesisFieldsLandWhereTheEngineReadsThem)
{
    const sherpa::Api *api = SpeechRuntime::api();
    ASSERT_NE(api, nullptr);
    sherpa::OfflineTtsConfig c{};
    // The floats 0.61, 0.62 and 0.63 must come out as noise_scale, noise_scale_w and length_scale;
    // v.dict behind them is not looked for in the log.
    c.model.vits = {"v.model", "v.lex", "v.tokens", "v.data", 0.61f, 0.62f, 0.63f, "v.dict"};
    c.model.num_threads = 3;
    c.model.debug = 1;
    c.model.provider = "m.provider";
    c.model.matcha = {"ma.acoustic", "ma.vocoder", "ma.lex", "ma.tokens", "ma.data", 0.71f, 0.72f, "ma.dict"};
    // k.dict is not looked for either, but k.lex and k.lang behind it are, so a slot of the wrong
    // size there would still be noticed.
    c.model.kokoro = {"k.model", "k.voices", "k.tokens", "k.data", 0.81f, "k.dict", "k.lex", "k.lang"};
    c.rule_fsts = "r.fsts";
    c.max_num_sentences = 5;
    c.rule_fars = "r.fars";
    c.silence_scale = 0.25f;
    const sherpa::OfflineTts *tts = nullptr;
    const QString log = stderrOf([&] { tts = api->CreateOfflineTts(&c); });
    EXPECT_EQ(tts, nullptr); // no such files
    if (tts) api->DestroyOfflineTts(tts);
    const char *expected[] = {
        "OfflineTtsVitsModelConfig(model=\"v.model\", lexicon=\"v.lex\", tokens=\"v.tokens\", data_dir=\"v.data\", "
        "noise_scale=0.61, noise_scale_w=0.62, length_scale=0.63",
        "acoustic_model=\"ma.acoustic\", vocoder=\"ma.vocoder\", lexicon=\"ma.lex\", tokens=\"ma.tokens\", "
        "data_dir=\"ma.data\", noise_scale=0.71, length_scale=0.72",
        "OfflineTtsKokoroModelConfig(model=\"k.model\", voices=\"k.voices\", tokens=\"k.tokens\", lexicon=\"k.lex\", "
        "data_dir=\"k.data\", length_scale=0.81, lang=\"k.lang\")",
        "num_threads=3, debug=True, provider=\"m.provider\"",
        "rule_fsts=\"r.fsts\", rule_fars=\"r.fars\", max_num_sentences=5, silence_scale=0.25",
    };
    for (const char *part : expected)
        EXPECT_TRUE(log.contains(QString::fromUtf8(part))) << part << "\nnot in:\n" << log.toStdString();
}
