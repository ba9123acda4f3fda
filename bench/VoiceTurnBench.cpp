// A spoken turn with the real pieces: the tiny Whisper model hears a spoken WAV
// through the file capture, the turn goes through the chat engine to
// llama-server with the tiny GGUF, and the tiny Piper-shaped voice pack speaks
// the reply in parvel-speech-worker. Measured: the end of speech (the moment
// the voice detector closes the phrase) to the first clip of the reply at the
// player, beside the sum of its parts each measured alone in the same run, in
// interleaved rounds: the segment's decode (Whisper in this process), the
// time to the first token of the same turn through the chat engine, and a
// direct synthesis of the first spoken piece (target: at most 250 ms more).
#include "BenchDirectVoice.h"
#include "BenchMedian.h"
#include "BenchWhisper.h"
#include "VoiceLoopFakes.h"
#include "support/FakePcmPlayer.h"
#include "support/FakePrivacyHost.h"

#include "support/LlamaServerPeer.h"
#include "support/SpeechRuntime.h"
#include "support/TinyVoicePacks.h"
#include "support/WavCapture.h"

#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "services/channels/MethodChannel.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SttService.h"
#include "services/speech/TtsService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "support/SettingsProviderTestPeer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace
{

QElapsedTimer g_clock;
std::atomic<qint64> g_phraseEndNs{-1};
std::atomic<qint64> g_segmentDecodedNs{-1};
QtMessageHandler g_defaultHandler = nullptr;

// The voice detector logs the moment it closes a phrase; that line is the
// end of speech. Other informational lines are dropped so the table stays readable.
void turnLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("VAD: speech ended"))) g_phraseEndNs = g_clock.nsecsElapsed();
    if (message.contains(QLatin1String("Whisper segment decoded"))) g_segmentDecodedNs = g_clock.nsecsElapsed();
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) g_defaultHandler(type, context, message);
}

// Plays nothing: notes when the first clip starts and ends each clip soon after.
class FirstAudioPlayer : public AudioClipPlayer
{
public:
    bool load(const QString &path, QString *error) override
    {
        if (!QFileInfo(path).isFile()) {
            if (error) *error = QStringLiteral("missing");
            return false;
        }
        return true;
    }
    void play() override
    {
        if (firstPlayNs < 0) firstPlayNs = g_clock.nsecsElapsed();
        playing = true;
        Q_EMIT started();
        QTimer::singleShot(10, this, [this] {
            if (!playing) return;
            playing = false;
            Q_EMIT completed();
        });
    }
    void pause() override { playing = false; }
    void seek(qint64) override {}
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 10; }
    qint64 firstPlayNs = -1;
    bool playing = false;
};

template <typename F> bool waitFor(F done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// The first piece the sentence stream speaks of a reply: up to its first
// sentence end, else (a reply without one) all of it.
QString firstSpokenPiece(const QString &reply)
{
    const QString text = KokoroTtsService::cleanForTts(VoiceInputPanelModel::speechTextOf(reply));
    const std::optional<qsizetype> end = KokoroTtsService::findSentenceEnd(text);
    return end ? text.left(*end + 1).trimmed() : text;
}

void BM_EndOfSpeechToFirstAudio(benchmark::State &state)
{
    if (!SpeechAssets::present()) {
        state.SkipWithError(SpeechAssets::kMissing);
        return;
    }
    if (!LlamaServerPeer::isAvailable()) {
        state.SkipWithError(qPrintable(LlamaServerPeer::unavailableReason()));
        return;
    }
    QTemporaryDir home;
    AppPaths::setRootForTesting(home.path());
    SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
    DatabaseService::closeForTesting();
    if (!TinyVoicePacks::install("vits", TinyVoicePacks::kPiperPack)) {
        state.SkipWithError("the tiny voice pack could not be written (python3-onnx)");
        return;
    }
    // The tiny Whisper model and the voice detector, as downloads leave them.
    const QDir models(QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models")));
    const QString tiny = models.filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
    QDir().mkpath(tiny);
    const QDir source(SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny")));
    for (const QString &name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), QDir(tiny).filePath(name));
    QFile::copy(SpeechAssets::file(QStringLiteral("silero_vad.onnx")),
                models.filePath(QString::fromLatin1(WhisperModelManager::kVadFileName)));
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    const QByteArray speech = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
    // The phrase, then the silence that closes it.
    const QByteArray heard = speech + QByteArray(16000 * 2 * 2, '\0');

    LlamaServerPeer peer;
    if (!peer.start()) {
        state.SkipWithError(qPrintable(peer.errorText()));
        return;
    }
    FakePrivacyHost privacy;
    DatabaseService db;
    ChatProvider chat;
    chat.setDatabaseService(&db);
    CloudApiProvider server;
    server.id = QStringLiteral("peer");
    server.name = QStringLiteral("Peer");
    server.type = CloudApiType::openaiCompatible;
    server.baseUrl = peer.baseUrl().toString();
    server.selectedModel = peer.modelAlias();
    server.isEnabled = true;
    chat.setCloudProvidersSource([server] { return ChatProvider::CloudProviders{{server}, server}; });
    auto services = SettingsProvider::defaultServices();
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    services.models.resumeInterruptedDownloads = []() -> QCoro::Task<void> { co_return; };
    SettingsProvider settings(services);
    AppSettings &s = SettingsProviderTestPeer::record(settings);
    s.activeProviderKind = QStringLiteral("cloud");
    s.serverUrl = peer.baseUrl().toString();
    s.selectedModel = peer.modelAlias();
    s.maxTokens = 24;
    s.hasCompletedOnboarding = true;
    s.voiceSttProvider = QStringLiteral("whisper");
    s.whisperModelId = QStringLiteral("tiny");
    s.voiceTtsProvider = QStringLiteral("kokoro");
    s.voiceContinuousConversation = false;
    settings.notifyListeners();
    chat.setSendSettingsProvider(&settings);

    WhisperSttService whisper;
    whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
    whisper.setCaptureFactory([heard] { return std::make_unique<WavCapture>(heard, 3200, 100); });
    MacSystemSttService system;
    SttService front(whisper, system);
    SttVoiceRecognizer recognizer(front);
    TtsService systemVoice{std::make_unique<FakePcmPlayer>(true)};
    SpeechEngines::instance().setEngine(QStringLiteral("native"), &systemVoice);
    auto *player = new FirstAudioPlayer;
    Preferences guard(home.filePath(QStringLiteral("guard.json")));
    KokoroTtsService pack(player, home.path(), &guard);
    SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), &pack);

    auto panel = std::make_unique<VoiceInputPanelModel>();
    panel->setRecognizerForTesting(&recognizer);
    panel->setChatProvider(&chat);
    panel->setSettingsProvider(&settings);
    panel->setUp();
    if (!waitFor([&] { return panel->initialized(); }, 30000)) {
        state.SkipWithError("the voice panel did not set up");
        return;
    }

    BenchWhisper direct(tiny, 2);
    BenchDirectVoice voice(QStringLiteral("de"));
    if (!direct.recognizer || !voice.tts) {
        state.SkipWithError("the engines could not load in this process");
        return;
    }
    std::vector<float> samples(size_t(speech.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(speech.constData() + 2 * i)) / 32768.0f;

    // One spoken turn in a new chat: end of speech to the first clip, or -1.
    QString lastReply;
    // Each step starts on an idle server, in a new chat whose title is given
    // (no title request runs beside the turn).
    const auto freshChat = [&] {
        waitFor([&] { return chat.backgroundJobs().idle() && !chat.isSendingMessage(); }, 60000);
        QCoro::waitFor(chat.createNewConversation());
        if (chat.currentConversation())
            QCoro::waitFor(
                chat.titles().updateConversationTitle(chat.currentConversation()->id, QStringLiteral("Voice turn")));
    };
    // Where a turn's time went, from the end of speech: the segment decoded,
    // the reply's first token, the reply's end.
    struct Stages {
        qint64 decoded = -1, firstToken = -1, replyEnd = -1;
    } stages;
    const auto spokenTurn = [&]() -> qint64 {
        freshChat();
        g_phraseEndNs = -1;
        g_segmentDecodedNs = -1;
        player->firstPlayNs = -1;
        qint64 firstTokenNs = -1, replyEndNs = -1;
        bool sending = false;
        const QMetaObject::Connection tokens = QObject::connect(&chat, &ChatProvider::messagesChanged, [&] {
            const QList<ChatMessage> &m = chat.currentMessages();
            if (firstTokenNs < 0 && m.size() >= 2 && m.last().role == u"assistant" && !m.last().content.isEmpty())
                firstTokenNs = g_clock.nsecsElapsed();
        });
        const QMetaObject::Connection ends = QObject::connect(&chat, &ChatProvider::isSendingMessageChanged, [&] {
            if (chat.isSendingMessage()) sending = true;
            if (sending && !chat.isSendingMessage() && replyEndNs < 0) replyEndNs = g_clock.nsecsElapsed();
        });
        panel->orbTapped();
        const bool played = waitFor(
            [&] {
                return player->firstPlayNs >= 0 && !chat.isSendingMessage() &&
                       panel->state() == VoiceInputPanelModel::State::Idle;
            },
            120000);
        QObject::disconnect(tokens);
        QObject::disconnect(ends);
        if (!chat.currentMessages().isEmpty()) lastReply = chat.currentMessages().constLast().content;
        if (!played || g_phraseEndNs < 0) return -1;
        const auto since = [](qint64 at) { return at < 0 ? -1 : at - g_phraseEndNs; };
        stages = {since(g_segmentDecodedNs), since(firstTokenNs), since(replyEndNs)};
        return player->firstPlayNs - g_phraseEndNs;
    };
    // The same turn's text sent alone: the time to its first token.
    const auto firstToken = [&](const QString &text) -> qint64 {
        freshChat();
        qint64 firstNs = -1;
        const qint64 startNs = g_clock.nsecsElapsed();
        const QMetaObject::Connection seen = QObject::connect(&chat, &ChatProvider::messagesChanged, [&] {
            const QList<ChatMessage> &m = chat.currentMessages();
            if (firstNs < 0 && m.size() >= 2 && m.last().role == u"assistant" && !m.last().content.isEmpty())
                firstNs = g_clock.nsecsElapsed();
        });
        QCoro::waitFor(chat.sendMessage(text, settings.settings(), &settings, nullptr));
        QObject::disconnect(seen);
        return firstNs < 0 ? -1 : firstNs - startNs;
    };

    // Warm-up: the worker loads its pack, Whisper its model, the server its cache.
    if (spokenTurn() < 0) {
        state.SkipWithError("the warm-up turn spoke nothing (the tiny model's reply may have had no words)");
        return;
    }
    QList<qint64> turns, decodes, ttfts, syntheses, sums, turnDecoded, turnFirstToken, turnReplyEnd;
    int silentTurns = 0;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(0)); ++round) {
            const qint64 turn = spokenTurn();
            const QString reply = lastReply;
            const QString piece = firstSpokenPiece(reply);
            if (turn < 0 || piece.isEmpty()) {
                ++silentTurns;
                continue;
            }
            QElapsedTimer alone;
            alone.start();
            direct.decode(samples.data(), qsizetype(samples.size()));
            const qint64 decode = alone.nsecsElapsed();
            const qint64 ttft = firstToken(QString::fromLatin1(SpeechAssets::kTinyText));
            alone.restart();
            voice.generate(piece);
            const qint64 synthesis = alone.nsecsElapsed();
            if (ttft < 0) continue;
            turns.append(turn);
            turnDecoded.append(stages.decoded);
            turnFirstToken.append(stages.firstToken);
            turnReplyEnd.append(stages.replyEnd);
            decodes.append(decode);
            ttfts.append(ttft);
            syntheses.append(synthesis);
            sums.append(decode + ttft + synthesis);
        }
        state.SetIterationTime(benchMedianMs(turns) / 1e3);
    }
    if (turns.isEmpty()) {
        state.SkipWithError("no turn was spoken");
        return;
    }
    state.counters["turn_median_ms"] = benchMedianMs(turns);
    state.counters["decode_median_ms"] = benchMedianMs(decodes);
    state.counters["ttft_median_ms"] = benchMedianMs(ttfts);
    state.counters["synthesis_median_ms"] = benchMedianMs(syntheses);
    state.counters["parts_sum_median_ms"] = benchMedianMs(sums);
    state.counters["added_ms"] = benchMedianMs(turns) - benchMedianMs(sums);
    state.counters["rounds"] = double(turns.size());
    state.counters["turn_decoded_at_ms"] = benchMedianMs(turnDecoded);
    state.counters["turn_first_token_at_ms"] = benchMedianMs(turnFirstToken);
    state.counters["turn_reply_end_at_ms"] = benchMedianMs(turnReplyEnd);
    state.counters["silent_turns"] = silentTurns;
    std::printf("last reply (%lld chars): %s\n", qlonglong(lastReply.size()), qPrintable(lastReply.left(120)));

    panel->close();
    panel.reset();
    pack.dispose();
    SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), nullptr);
    SpeechEngines::instance().setEngine(QStringLiteral("native"), nullptr);
    waitFor([&] { return !chat.isSendingMessage() && chat.backgroundJobs().idle(); }, 60000);
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(QString());
}
BENCHMARK(BM_EndOfSpeechToFirstAudio)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_clock.start();
    g_defaultHandler = qInstallMessageHandler(turnLogHandler);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
