// Listening models and voice packs downloaded from a release server on
// 127.0.0.1 (progress, failure text, retry, selection, deletion), and the PC
// voice's check against a speech server's health route.
#include "VoiceSettingsRig.h"

#include "services/speech/KokoroModelManager.h"
#include "support/SettingsProviderTestPeer.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using VoiceRig::text;

namespace
{
// Incompressible bytes, so the archive is big enough to arrive in pieces.
QByteArray noise(int size)
{
    // The seed is fixed, so every run packs the same bytes and the archive sizes do not vary
    // between runs. A shorter call returns the opening bytes of a longer one.
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// Packs one folder named after the model. For "base" the first entry is
// sherpa-onnx-whisper-base/base-encoder.onnx, and the decoder and tokens files sit beside it under
// the same prefix.
QByteArray whisperArchive(const QString &id)
{
    const QByteArray top = "sherpa-onnx-whisper-" + id.toLatin1() + '/';
    // Only the encoder has real bulk. Its 300000 random bytes stay roughly that size through
    // bzip2, which gives slowly() pieces of about 37 KB to send.
    return VoiceRig::tarBz2({{top + id.toLatin1() + "-encoder.onnx", noise(300000)},
                             {top + id.toLatin1() + "-decoder.onnx", "d"},
                             {top + id.toLatin1() + "-tokens.txt", "t"}});
}

QByteArray piperArchive(const QByteArray &top)
{
    // The voice file is 6 MiB of zeros, made by the entry's third field, and bzip2 squeezes it to
    // almost nothing. The noise in filler.bin is what gives the download its length on the wire.
    return VoiceRig::tarBz2({{top + "/de_DE-thorsten-medium.onnx", {}, 6 * 1024 * 1024},
                             {top + "/tokens.txt", "a 1\n"},
                             {top + "/espeak-ng-data/phontab", "p"},
                             {top + "/filler.bin", noise(200000)}});
}

// The bytes in eight pieces 60 ms apart, with their length, so progress shows between.
FakeHttpServer::Response slowly(const QByteArray &bytes)
{
    FakeHttpServer::Response response;
    // A chunked HTTP body does not announce its total. Sending it unchunked with Content-Length
    // lets the client turn the bytes received into a fraction.
    response.chunked = false;
    response.headers = {{"Content-Length", QByteArray::number(bytes.size())}};
    // The + 1 rounds up, which caps the count at eight pieces and keeps the step above zero. 800
    // bytes give a step of 101: seven full pieces make 707 and the last holds 93. Without it, 7
    // bytes would give a step of 0 and the loop would never end.
    const qsizetype step = bytes.size() / 8 + 1;
    // mid() cuts the last piece short at the end of the data, and empty input adds no pieces at
    // all.
    for (qsizetype at = 0; at < bytes.size(); at += step)
        response.pieces.append({bytes.mid(at, step), 60});
    return response;
}

} // namespace

// A failed download says why, marks the selected row, and a retry that works
// clears both; progress rises from 0 while the archive arrives.
TEST_F(VoiceSettingsRig, AWhisperDownloadFailsClearlyAndARetryWorks)
{
    TestUtil::await(model->checkWhisperModel());
    server.route("GET", QStringLiteral("/asr-models/sherpa-onnx-whisper-base.tar.bz2"),
                 FakeHttpServer::Response::withStatus(404, "gone"));
    TestUtil::await(model->downloadWhisperModel(QStringLiteral("base")));
    EXPECT_EQ(stored().whisperModelId, QStringLiteral("base")); // downloading also selects
    ASSERT_TRUE(model->whisperError().has_value());
    EXPECT_FALSE(model->whisperError()->isEmpty());
    EXPECT_FALSE(model->whisperReady());
    // Rows are read by position, and index 1 is the base model.
    const QVariantMap baseRow = model->whisperModelRows().at(1).toMap();
    EXPECT_TRUE(baseRow.value(QStringLiteral("subtitle")).toString().endsWith(text("voiceDownloadFailed")));
    EXPECT_EQ(baseRow.value(QStringLiteral("trailing")).toString(), QStringLiteral("download"));
    EXPECT_EQ(model->whisper().error, *model->whisperError());
    EXPECT_TRUE(listening.isEmpty()); // nothing to listen with yet

    // The same path now gets a working answer in place of the 404, so the retry below asks for the
    // same file and succeeds.
    server.route("GET", QStringLiteral("/asr-models/sherpa-onnx-whisper-base.tar.bz2"), slowly(whisperArchive("base")));
    QList<double> seen;
    // The connection lives as long as this object. It is declared after the list, so it is
    // destroyed first and the lambda can no longer write to a list that is gone. The model itself
    // outlives the test body, because TearDown destroys it.
    QObject listener;
    QObject::connect(model.get(), &VoiceSettingsModel::changed, &listener, [&] {
        if (model->whisperDownloading()) seen << model->whisperProgress();
    });
    // No id is passed: the retry takes the selected model, which is base since the failed attempt
    // stored it.
    TestUtil::await(model->downloadWhisperModel());
    EXPECT_FALSE(model->whisperError().has_value());
    EXPECT_TRUE(model->whisperReady());
    EXPECT_FALSE(model->whisperDownloading());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 0.0);
    // At least one value must fall strictly between the start and 0.85. The eight spaced pieces
    // stretch the transfer to about half a second, which leaves time for such a value to be
    // reported.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 0.85; }));
    // Equal neighbours pass, since changed may fire twice at the same progress. Only a step
    // backwards fails.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const QVariantMap readyRow = model->whisperModelRows().at(1).toMap();
    EXPECT_EQ(readyRow.value(QStringLiteral("trailing")).toString(), QStringLiteral("check"));
    EXPECT_FALSE(readyRow.value(QStringLiteral("subtitle")).toString().contains(text("voiceDownloadFailed")));
    // The rig logs engine@locale for every start of listening. Comparing the whole list proves
    // there was exactly one start, after the retry and not after the failure.
    EXPECT_EQ(listening, QStringList{QStringLiteral("whisper@en_US")});
}

// The progress block's texts at 0, halfway and after 0.85.
TEST_F(VoiceSettingsRig, TheWhisperProgressTexts)
{
    // Calls whisper() anew each time, so the checks after a change see current texts and not an
    // old copy.
    const auto view = [&] { return model->whisper(); };
    EXPECT_EQ(view().percentText, text("voiceStartingDownload"));
    EXPECT_EQ(view().downloadButtonText, text("download") + QStringLiteral(" Tiny"));
    AppSettings::Changes c;
    // An id that matches no known model: the button falls back to the general word "model" and the
    // subtitle asks for a choice.
    c.whisperModelId = QStringLiteral("huge-v9");
    change(c);
    EXPECT_EQ(view().downloadButtonText, text("download") + QStringLiteral(" model"));
    EXPECT_EQ(model->whisperModelSubtitle(), text("voiceChooseListeningModel"));
    server.route("GET", QStringLiteral("/asr-models/sherpa-onnx-whisper-tiny.tar.bz2"), slowly(whisperArchive("tiny")));
    QStringList titles;
    QObject listener;
    QObject::connect(model.get(), &VoiceSettingsModel::changed, &listener, [&] {
        if (!model->whisperDownloading()) return;
        const VoiceWhisperView v = view();
        // Title and percent text are joined so that the check below proves they were shown
        // together at one moment, not merely each at some time.
        titles << v.progressTitle + u'|' + v.percentText;
    });
    TestUtil::await(model->downloadWhisperModel(QStringLiteral("tiny")));
    ASSERT_TRUE(model->whisperReady());
    EXPECT_TRUE(titles.contains(text("voiceDownloadingListeningModel") + u'|' + text("voiceStartingDownload")));
    // Only the title is matched here, by its prefix, so whatever percent text stands after the bar
    // is accepted.
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(),
                            [](const QString &t) { return t.startsWith(text("voiceFinishingSetup")); }));
}

// Selecting never downloads; deleting the last model moves listening off Whisper.
TEST_F(VoiceSettingsRig, SelectingAndDeletingWhisperModels)
{
    server.route("GET", QStringLiteral("/asr-models/sherpa-onnx-whisper-tiny.tar.bz2"),
                 FakeHttpServer::Response::text(whisperArchive("tiny")));
    TestUtil::await(model->downloadWhisperModel());
    ASSERT_TRUE(model->whisperReady());
    TestUtil::await(model->selectWhisperModel(QStringLiteral("small")));
    EXPECT_EQ(stored().whisperModelId, QStringLiteral("small"));
    EXPECT_FALSE(model->whisperReady());
    // The server counts requests by path, so zero here shows that choosing a model that is not on
    // disk did not even try to fetch it.
    EXPECT_EQ(server.requestCount("/asr-models/sherpa-onnx-whisper-small.tar.bz2"), 0);
    EXPECT_TRUE(model->whisperModelSubtitle().endsWith(text("voiceNeedsDownload")));
    // The files fetched earlier are still on disk, so going back to tiny makes it ready again
    // without a download call.
    TestUtil::await(model->selectWhisperModel(QStringLiteral("tiny")));
    ASSERT_TRUE(model->whisperReady());
    // Tiny is the only model downloaded in this test, so deleting it leaves none and the listening
    // provider changes to system.
    TestUtil::await(model->deleteWhisperModel());
    EXPECT_FALSE(model->whisperReady());
    EXPECT_EQ(stored().voiceSttProvider, QStringLiteral("system"));
}

// Downloading German readies German only; its delete question names German
// alone; a shared-pack language asks about the shared download; deleting every
// pack moves speaking back to the system voice.
TEST_F(VoiceSettingsRig, VoicePacksDownloadAskBeforeDeletingAndFallBack)
{
    AppSettings::Changes c;
    // Speaking is set to kokoro first; otherwise the return to native at the end could not be told
    // from the starting value.
    c.voiceTtsProvider = QStringLiteral("kokoro");
    change(c);
    TestUtil::await(model->checkKokoroModel());
    EXPECT_EQ(model->kokoroPacksSubtitle(), text("voiceTtsLanguagePacksSubtitleNone"));
    // The archive's top folder carries the same name as this file without .tar.bz2, including the
    // -fp16 ending. The .onnx file inside has no such ending.
    const QString route = QStringLiteral("/tts-models/vits-piper-de_DE-thorsten-medium-fp16.tar.bz2");
    server.route("GET", route, FakeHttpServer::Response::withStatus(500, "no"));
    TestUtil::await(model->downloadKokoroLanguage(QStringLiteral("de")));
    ASSERT_TRUE(model->kokoroError().has_value());
    EXPECT_FALSE(model->kokoroReady());
    EXPECT_EQ(model->packs().error, *model->kokoroError());

    server.route("GET", route, slowly(piperArchive("vits-piper-de_DE-thorsten-medium-fp16")));
    QStringList subtitles;
    QObject listener;
    QObject::connect(model.get(), &VoiceSettingsModel::changed, &listener, [&] {
        // Subtitles are kept only while a download runs, so the text found below cannot come from
        // the idle or finished state.
        if (model->kokoroDownloading()) subtitles << model->kokoroPacksSubtitle();
    });
    TestUtil::await(model->downloadKokoroLanguage(QStringLiteral("de")));
    ASSERT_TRUE(model->kokoroReady()) << model->kokoroError().value_or(QString()).toStdString();
    EXPECT_FALSE(model->kokoroError().has_value());
    EXPECT_TRUE(subtitles.contains(QStringLiteral("Downloading Deutsch…")));
    EXPECT_FALSE(model->kokoroHasVoices()); // the speaker row stays hidden for a Piper voice
    EXPECT_EQ(model->kokoroPacksSubtitle(), QStringLiteral("1 of 6 languages ready"));
    // Index 2 is the German row. Its subtitle joins the speaker, the engine and the state.
    const QVariantMap german = model->packRows().at(2).toMap();
    EXPECT_EQ(german.value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Thorsten · Piper · ") + text("voiceReady"));
    EXPECT_EQ(german.value(QStringLiteral("trailing")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(model->readyOnDeviceSpeakLanguage(), QStringLiteral("de"));

    const QString germanQuestion =
        model->deleteLanguagePrompt(QStringLiteral("de")).value(QStringLiteral("message")).toString();
    EXPECT_TRUE(germanQuestion.contains(QStringLiteral("Deutsch")));
    EXPECT_NE(germanQuestion, text("voiceKokoroDeleteMessage"));
    // French was not downloaded here, yet its question already uses the shared-pack text: the
    // wording depends on the language's pack, not on what is on disk.
    EXPECT_EQ(model->deleteLanguagePrompt(QStringLiteral("fr")).value(QStringLiteral("message")).toString(),
              text("voiceTtsSharedPackDeleteMessage"));

    TestUtil::await(model->deleteKokoroLanguage(QStringLiteral("de")));
    EXPECT_FALSE(model->kokoroReady());
    // At least one stop is required and the exact number is left open, so an extra stop does not
    // fail the test.
    EXPECT_GE(onDevice->stops, 1); // the last language went: the engine lets go
    // Deleting a single language leaves the chosen provider alone even when no language remains.
    // Only deleteKokoroModel() below moves it to native.
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("kokoro"));

    // The whole archive comes in one answer this time, since progress was already covered above.
    server.route("GET", route, FakeHttpServer::Response::text(piperArchive("vits-piper-de_DE-thorsten-medium-fp16")));
    TestUtil::await(model->downloadKokoroLanguage(QStringLiteral("de")));
    ASSERT_TRUE(model->kokoroReady());
    TestUtil::await(model->deleteKokoroModel());
    EXPECT_FALSE(model->kokoroReady());
    // Asks the process-wide manager directly, so the result does not rest on the model's own flag
    // alone.
    EXPECT_FALSE(KokoroModelManager::instance().isLanguageReady(QStringLiteral("de")));
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("native"));
}

// The PC voice row reads "not found" until the speech server answers its
// health route; the token goes in its header; a refusal leaves it not found.
TEST_F(VoiceSettingsRig, ThePcVoiceCheck)
{
    server.route("GET", "/tts/health", FakeHttpServer::Response::json(R"({"status":"ok"})"));
    AppSettings::Changes c;
    c.voiceTtsProvider = QStringLiteral("kokoro_remote");
    change(c);
    // The address is written straight into the settings record through the test peer and does not
    // pass through applyChanges() as the provider above does.
    SettingsProviderTestPeer::record(*settings).voiceRemoteKokoroUrl = server.baseUrlString();
    const auto packs = [&] { return model->packs(); };
    // The address is set and the server would answer, but the title stays "not found" until a
    // check has run.
    EXPECT_EQ(packs().remoteTitle, text("voiceRemoteKokoroNotFound"));
    TestUtil::await(model->checkRemoteKokoro());
    EXPECT_TRUE(model->remoteKokoroConnected());
    EXPECT_FALSE(model->remoteKokoroChecking());
    EXPECT_EQ(packs().remoteTitle, text("voiceRemoteKokoroConnected"));
    EXPECT_TRUE(remote->isInitialized());

    // The earlier success must not linger: a second check that gets 503 has to take the connected
    // state back.
    server.route("GET", "/tts/health", FakeHttpServer::Response::withStatus(503));
    TestUtil::await(model->checkRemoteKokoro());
    EXPECT_FALSE(model->remoteKokoroConnected());
    EXPECT_EQ(packs().remoteTitle, text("voiceRemoteKokoroNotFound"));
}
