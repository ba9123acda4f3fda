#include "support/FakeClipPlayer.h"
#include "support/TinyVoicePacks.h"

#include "services/speech/KokoroTtsService.h"
#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerClient.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
using TinyVoicePacks::waitUntil;

// A program in place of the worker: a shell script of the given body.
QString writeScript(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

struct SpeakOutcome {
    bool completed = false;
    QString failure;
    QStringList clips;
};

// Speaks text and ends every clip as soon as it is loaded.
SpeakOutcome speakThrough(KokoroTtsService &engine, FakeClipPlayer *player, const QString &text)
{
    SpeakOutcome out;
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    QSignalSpy failed(&engine, &SpeechEngine::failed);
    const qsizetype before = player->loaded.size();
    const UtteranceToken token = engine.speak(text);
    if (!token) return out;
    waitUntil([&] {
        if (player->playing) player->endClip();
        return !completed.isEmpty() || !failed.isEmpty();
    });
    out.completed = !completed.isEmpty();
    if (!failed.isEmpty()) out.failure = failed.first().at(1).toString();
    out.clips = player->loaded.mid(before);
    return out;
}
} // namespace

class KokoroVoice : public TinyVoiceHome
{
};

// Each pack kind speaks through the worker: a 44-byte-header WAV at the
// model's own rate whose data size matches the header, and double speed
// gives about half the samples.
TEST_F(KokoroVoice, EachPackKindWritesWavAtItsModelsRate)
{
    ASSERT_TRUE(installPiper());
    ASSERT_TRUE(installKokoro());
    struct Case {
        const char *language;
        int rate;
        const char *group;
    } cases[] = {{"de", 22050, TinyVoicePacks::kPiperPack}, {"en", 24000, "kokoro:en"}};
    KokoroTtsService engine(new FakeClipPlayer, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        const auto normal = TestUtil::await(engine.synthesizeWav(
            QString::fromLatin1(c.language), 0, QStringLiteral("Hello there, how are you today?"), 1.0));
        ASSERT_TRUE(normal.has_value()) << engine.lastError().toStdString();
        const auto header = SpeechWav::readHeader(*normal);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->sampleRate, c.rate);
        EXPECT_EQ(qsizetype(header->dataBytes), normal->size() - 44);
        EXPECT_EQ(normal->mid(20, 2), QByteArray("\x01\x00", 2)); // PCM
        EXPECT_EQ(normal->mid(22, 2), QByteArray("\x01\x00", 2)); // mono
        EXPECT_EQ(engine.workerGroup(), QString::fromLatin1(c.group));
        const auto fast = TestUtil::await(engine.synthesizeWav(QString::fromLatin1(c.language), 0,
                                                               QStringLiteral("Hello there, how are you today?"), 2.0));
        ASSERT_TRUE(fast.has_value());
        EXPECT_NEAR(double(fast->size() - 44) / double(normal->size() - 44), 0.5, 0.1);
    }
    // The request's language served that request only.
    EXPECT_EQ(engine.preferredLanguage(), QStringLiteral("de"));
    // No worker output is left behind.
    EXPECT_TRUE(QDir(clips.path()).entryList(QDir::Files).isEmpty());
}

// Seven sentences fed at once play as chunks of 1, 1, 3 and 2 sentences, in
// order, and the stream completes; the one-shot path plays one clip whose
// safety time follows its own rate.
TEST_F(KokoroVoice, StreamsAndSpeaksThroughTheWorker)
{
    ASSERT_TRUE(installPiper());
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    const UtteranceToken token = engine.startStreaming();
    ASSERT_NE(token, 0u);
    QString text;
    for (int i = 1; i <= 7; ++i)
        text += QStringLiteral("This is sentence number %1 of seven. ").arg(i);
    engine.feedText(token, text);
    engine.finishStreaming(token);
    QList<qint64> sizes;
    ASSERT_TRUE(waitUntil([&] {
        if (player->playing) {
            sizes.append(QFileInfo(player->loaded.last()).size() - 44);
            player->endClip();
        }
        return !completed.isEmpty();
    }));
    ASSERT_EQ(sizes.size(), 4);
    // Audio grows with the sentences a chunk carries: 1, 1, 3, 2.
    EXPECT_NEAR(double(sizes[2]) / sizes[0], 3.0, 0.6);
    EXPECT_NEAR(double(sizes[3]) / sizes[0], 2.0, 0.5);
    EXPECT_EQ(completed.first().at(0).value<UtteranceToken>(), token);

    const SpeakOutcome once = speakThrough(engine, player, QStringLiteral("**Hallo** und [willkommen](https://x.y)!"));
    EXPECT_TRUE(once.completed) << once.failure.toStdString();
    ASSERT_EQ(once.clips.size(), 1);
    EXPECT_TRUE(QFileInfo(once.clips.first()).fileName().startsWith(QStringLiteral("kokoro_tts_")));
    // Only emoji: nothing to say, no worker call.
    EXPECT_EQ(engine.speak(QStringLiteral("😀 🎉")), 0u);
}

// A worker killed while loading leaves the pack pending: after two such deaths
// in a row the third load is refused with the crashing-pack text and starts no
// worker; a changed pack loads again.
TEST_F(KokoroVoice, CrashGuardBlocksAPackThatKeepsKillingItsWorker)
{
    ASSERT_TRUE(installPiper());
    const QString hanging = writeScript(clips.path(), QStringLiteral("hang.sh"), "exec sleep 60");
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    engine.setWorkerProgramForTesting(hanging);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QSignalSpy failed(&engine, &SpeechEngine::failed);
        ASSERT_NE(engine.speak(QStringLiteral("Guten Tag.")), 0u);
        ASSERT_TRUE(waitUntil([&] { return engine.workerPid() > 0; }));
        ::kill(pid_t(engine.workerPid()), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
        EXPECT_TRUE(failed.first().at(1).toString().startsWith(QStringLiteral("KokoroTtsService: Worker init")));
        EXPECT_TRUE(preferences->getString(QString::fromLatin1(KokoroTtsService::kPendingKey)).has_value());
    }
    const SpeakOutcome blocked = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_EQ(blocked.failure, QString::fromLatin1(KokoroTtsService::kCrashingPackText));
    EXPECT_EQ(engine.workerPid(), 0);

    // The same pack, replaced: a new modification time lifts the block.
    engine.setWorkerProgramForTesting(QString());
    const auto config = KokoroTtsService::workerConfigFor(QStringLiteral("de"));
    ASSERT_TRUE(config.has_value());
    QFile model(config->model);
    ASSERT_TRUE(model.open(QIODevice::ReadWrite));
    ASSERT_TRUE(model.setFileTime(QDateTime::currentDateTime().addSecs(7), QFileDevice::FileModificationTime));
    model.close();
    const SpeakOutcome loaded = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_TRUE(loaded.completed) << loaded.failure.toStdString();
    EXPECT_FALSE(preferences->contains(QString::fromLatin1(KokoroTtsService::kPendingKey)));
    EXPECT_EQ(preferences->getInt(QString::fromLatin1(KokoroTtsService::kStrikesKey)), 0);
}

// A worker program that cannot be run at all (missing, or not executable)
// says nothing about the pack: no load is left pending, so trying again and
// again never blocks the pack as one that keeps crashing.
TEST_F(KokoroVoice, AWorkerThatCannotRunIsNoStrikeAgainstThePack)
{
    ASSERT_TRUE(installPiper());
    const QString notExecutable = clips.filePath(QStringLiteral("worker-without-x"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    const QString programs[] = {clips.filePath(QStringLiteral("no-such-worker")), notExecutable};
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        engine.setWorkerProgramForTesting(programs[attempt % 2]);
        const SpeakOutcome outcome = speakThrough(engine, player, QStringLiteral("Guten Tag."));
        EXPECT_FALSE(outcome.completed);
        EXPECT_TRUE(outcome.failure.startsWith(QStringLiteral("KokoroTtsService: Worker failed to start: ")))
            << outcome.failure.toStdString();
        EXPECT_FALSE(preferences->contains(QString::fromLatin1(KokoroTtsService::kPendingKey)));
    }
    engine.setWorkerProgramForTesting(QString());
    const SpeakOutcome spoken = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_TRUE(spoken.completed) << spoken.failure.toStdString();
}

// Disposing ends the worker and leaves the engine not ready; an initialize
// that finds no pack leaves it not ready too, so no caller streams into it.
TEST_F(KokoroVoice, AnEngineWithoutPacksOrDisposedIsNotReady)
{
    ASSERT_TRUE(installPiper());
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    ASSERT_TRUE(speakThrough(engine, player, QStringLiteral("Guten Tag.")).completed);
    const qint64 pid = engine.workerPid();
    ASSERT_GT(pid, 0);
    engine.dispose();
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(engine.workerPid(), 0);
    EXPECT_EQ(engine.startStreaming(), 0u);
    // The worker, and the model it held, are gone.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));

    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    EXPECT_TRUE(engine.isInitialized());
    ASSERT_TRUE(QFile::remove(
        QDir(KokoroModelManager::modelsRoot()).filePath(QString::fromLatin1(TinyVoicePacks::kPiperPack))));
    EXPECT_FALSE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(engine.startStreaming(), 0u);
}

// A worker that dies in the middle of a request: the utterance fails at once
// (it never hangs), and the next one starts a new worker and speaks.
TEST_F(KokoroVoice, AWorkerThatDiesWhileSpeakingIsReplaced)
{
    ASSERT_TRUE(installPiper());
    // Says it is ready, then dies on the first request.
    const QString dying = writeScript(clips.path(), QStringLiteral("die.sh"),
                                      "printf '\\006\\000\\000\\000\\000\\000\\000\\000r1'\n"
                                      "head -c 1 > /dev/null\n"
                                      "kill -9 $$");
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    engine.setWorkerProgramForTesting(dying);
    const SpeakOutcome died = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_FALSE(died.completed);
    EXPECT_TRUE(died.failure.startsWith(QString::fromLatin1(SpeechWorkerClient::kEndedMessage)))
        << died.failure.toStdString();
    EXPECT_TRUE(died.clips.isEmpty());
    // A clean start: nothing pending, no strike.
    EXPECT_FALSE(preferences->contains(QString::fromLatin1(KokoroTtsService::kPendingKey)));

    engine.setWorkerProgramForTesting(QString());
    const SpeakOutcome again = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_TRUE(again.completed) << again.failure.toStdString();
    EXPECT_EQ(again.clips.size(), 1);
}

// An answer that is not a WAV file (a broken or foreign worker) is no clip:
// the utterance fails with the reason and nothing reaches the player.
TEST_F(KokoroVoice, AnAnswerThatIsNoWavIsRefused)
{
    ASSERT_TRUE(installPiper());
    // Ready, then answers the first request (id 1) with four bytes of audio.
    const QString junk = writeScript(clips.path(), QStringLiteral("junk.sh"),
                                     "printf '\\006\\000\\000\\000\\000\\000\\000\\000r1'\n"
                                     "head -c 4 > /dev/null\n"
                                     "printf '\\011\\000\\000\\000\\001\\000\\000\\000ajunk'\n"
                                     "exec sleep 5");
    auto *player = new FakeClipPlayer;
    KokoroTtsService engine(player, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
    engine.setWorkerProgramForTesting(junk);
    const SpeakOutcome outcome = speakThrough(engine, player, QStringLiteral("Guten Tag."));
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(outcome.failure.contains(QStringLiteral("not a WAV file"))) << outcome.failure.toStdString();
    EXPECT_TRUE(outcome.clips.isEmpty());
    engine.dispose();
}

// The worker itself answers a synthesis with the WAV file's bytes over its
// pipe (nothing is written to disk), and refuses a blank text with "Empty text".
TEST_F(KokoroVoice, WorkerAnswersWithTheWavOrRefusesBlankText)
{
    ASSERT_TRUE(installPiper());
    const auto config = KokoroTtsService::workerConfigFor(QStringLiteral("de"));
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->engine, QStringLiteral("vits"));
    SpeechWorkerClient worker;
    ASSERT_TRUE(TestUtil::await(worker.start(config->arguments(2)))) << worker.lastError().toStdString();
    const auto ask = [&worker](const QString &text) {
        return TestUtil::await(worker.request(SpeechWorkerProtocol::kSynthesize,
                                              SpeechWorkerProtocol::synthesisRequest(text, 0, 1.0), 60000));
    };
    const SpeechWorkerReply blank = ask(QStringLiteral("  \n "));
    EXPECT_FALSE(blank.ok);
    EXPECT_EQ(blank.text, QStringLiteral("Empty text"));
    EXPECT_TRUE(blank.audio.isEmpty());

    // Several seconds of audio: more than one default pipe buffer (64 KiB).
    QString longText;
    for (int i = 0; i < 12; ++i)
        longText += QStringLiteral("Guten Tag, das ist ein Satz zum Hören. ");
    const SpeechWorkerReply spoken = ask(longText);
    ASSERT_TRUE(spoken.ok) << spoken.text.toStdString();
    const auto header = SpeechWav::readHeader(spoken.audio);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->sampleRate, 22050);
    EXPECT_EQ(qsizetype(header->dataBytes), spoken.audio.size() - SpeechWav::kHeaderBytes);
    EXPECT_GT(spoken.audio.size(), 64 * 1024);
    // The worker is still in step: the next answer belongs to the next request.
    const SpeechWorkerReply again = ask(QStringLiteral("Hallo."));
    EXPECT_TRUE(again.ok && SpeechWav::readHeader(again.audio)) << again.text.toStdString();
    EXPECT_LT(again.audio.size(), spoken.audio.size());
    worker.shutdown();
    EXPECT_TRUE(QDir(clips.path()).entryList(QDir::Files).isEmpty());
}

// Switching between languages of different groups replaces the worker; the
// multilingual pack's English reads both lexicons and speaks American English.
TEST_F(KokoroVoice, LanguagesOfAnotherGroupReplaceTheWorker)
{
    ASSERT_TRUE(installPiper());
    ASSERT_TRUE(installKokoro());
    const auto english = KokoroTtsService::workerConfigFor(QStringLiteral("en-US"));
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(english->group, QStringLiteral("kokoro:en"));
    EXPECT_EQ(english->lang, QStringLiteral("en-us"));
    EXPECT_EQ(english->lexicon.split(u',').size(), 2);
    EXPECT_TRUE(english->ruleFsts.isEmpty());
    const auto spanish = KokoroTtsService::workerConfigFor(QStringLiteral("es"));
    ASSERT_TRUE(spanish.has_value());
    EXPECT_TRUE(spanish->lexicon.endsWith(QStringLiteral("empty-lexicon.txt")));
    EXPECT_TRUE(QFile::exists(spanish->lexicon));
    EXPECT_EQ(spanish->lang, QStringLiteral("es"));

    KokoroTtsService engine(new FakeClipPlayer, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.synthesizeWav(QStringLiteral("en"), 3, QStringLiteral("Hello world."), 1.0)));
    const qint64 englishPid = engine.workerPid();
    ASSERT_TRUE(TestUtil::await(engine.synthesizeWav(QStringLiteral("en"), 5, QStringLiteral("Hello again."), 1.0)));
    EXPECT_EQ(engine.workerPid(), englishPid); // same group: same worker
    ASSERT_TRUE(TestUtil::await(engine.synthesizeWav(QStringLiteral("de"), 0, QStringLiteral("Guten Tag."), 1.0)));
    EXPECT_EQ(engine.workerGroup(), QString::fromLatin1(TinyVoicePacks::kPiperPack));
    EXPECT_NE(engine.workerPid(), englishPid);
}

// The running worker speaks its language again without a new look at the
// packs, until the packs change: a deleted pack is not spoken any more.
TEST_F(KokoroVoice, ADeletedPackIsNotSpokenByTheWorkerStillRunning)
{
    ASSERT_TRUE(installPiper());
    KokoroTtsService engine(new FakeClipPlayer, clips.path(), preferences.get());
    ASSERT_TRUE(TestUtil::await(engine.synthesizeWav(QStringLiteral("de"), 0, QStringLiteral("Guten Tag."), 1.0)));
    const qint64 pid = engine.workerPid();
    ASSERT_TRUE(TestUtil::await(engine.synthesizeWav(QStringLiteral("de"), 0, QStringLiteral("Wie geht's?"), 1.0)));
    EXPECT_EQ(engine.workerPid(), pid);
    // The tiny pack is a link into the process's shared folder: remove the
    // link only, then the manager's delete (nothing left) tells the engines.
    ASSERT_TRUE(QFile::remove(
        QDir(KokoroModelManager::modelsRoot()).filePath(QString::fromLatin1(TinyVoicePacks::kPiperPack))));
    KokoroModelManager::instance().deleteAsset(QString::fromLatin1(TinyVoicePacks::kPiperPack));
    EXPECT_FALSE(TestUtil::await(engine.synthesizeWav(QStringLiteral("de"), 0, QStringLiteral("Noch da?"), 1.0)));
    engine.dispose();
}

// The pack test names the first missing or damaged file.
TEST_F(KokoroVoice, PackTestNamesTheFirstMissingFile)
{
    ASSERT_TRUE(installKokoro());
    const auto good = KokoroTtsService::workerConfigFor(QStringLiteral("en"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(KokoroTtsService::missingPackFile(*good), std::nullopt);
    const QString small = clips.filePath(QStringLiteral("small.onnx"));
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    struct Case {
        const char *what;
        std::function<void(KokoroWorkerConfig &)> change;
        const char *finding;
    } cases[] = {
        {"no model", [](KokoroWorkerConfig &c) { c.model.clear(); }, "(unset)"},
        {"no tokens", [](KokoroWorkerConfig &c) { c.tokens += QStringLiteral(".gone"); }, "tokens.txt.gone"},
        {"no voices", [](KokoroWorkerConfig &c) { c.voices.clear(); }, "(unset)"},
        {"VITS needs no voices",
         [](KokoroWorkerConfig &c) {
             c.engine = QStringLiteral("vits");
             c.voices.clear();
         },
         nullptr},
        {"small model", [&](KokoroWorkerConfig &c) { c.model = small; }, "small.onnx"},
        {"no data folder", [](KokoroWorkerConfig &c) { c.dataDir += QStringLiteral("-x"); }, "espeak-ng-data-x"},
        {"lexicon gone", [](KokoroWorkerConfig &c) { c.lexicon += QStringLiteral(", /nowhere/lex.txt "); }, "lex.txt"},
        {"rule file gone", [](KokoroWorkerConfig &c) { c.ruleFsts = QStringLiteral("/nowhere/phone-zh.fst"); },
         "phone-zh.fst"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KokoroWorkerConfig config = *good;
        c.change(config);
        const auto finding = KokoroTtsService::missingPackFile(config);
        if (c.finding) {
            EXPECT_EQ(finding, QString::fromLatin1(c.finding));
        } else {
            EXPECT_EQ(finding, std::nullopt);
        }
    }
}

TEST(KokoroText, SentenceEnds)
{
    const QString twenty(20, u'a');
    const QString nineteen(19, u'a');
    const QString longRun = QString(120, u'a') + u' ' + QString(79, u'b');
    struct Case {
        QString text;
        std::optional<qsizetype> end;
    } cases[] = {
        {QStringLiteral("Short one!"), std::nullopt},
        {nineteen + QStringLiteral(". more"), std::nullopt}, // period at 19
        {twenty + QStringLiteral(". more"), 20},             // period at 20
        {twenty + QStringLiteral("\nmore"), 20},             // a line feed ends it
        {twenty + QStringLiteral("?\rmore"), 20},
        {twenty + QStringLiteral(".more"), std::nullopt}, // no space after
        {twenty + u'!', 20},                              // the last character
        {QStringLiteral("This sentence is long enough. And two words"), 28},
        {longRun, 120},                     // > 160: first space from 100
        {QString(200, u'a'), std::nullopt}, // nowhere to cut
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(KokoroTtsService::findSentenceEnd(c.text), c.end);
    }
}

TEST(KokoroText, CleaningForSpeech)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"Run ```\ncode\n``` now", "Run now"},
        {"Use `x` here", "Use here"},
        {"**bold** and *it* and ***both***", "bold and it and both"},
        {"## Title\nText", "Title Text"},
        {"See [the docs](https://a.b) now", "See the docs now"},
        {"An ![](pic.png) image", "An image"},
        {"Before\n---\nAfter", "Before After"},
        {"A [IMG_PROMPT: a cat\non a mat] B", "A B"},
        {"Keep [MEMORY_SAVE: x] this [TOOL: y] [NOTE: z]", "Keep this [NOTE: z]"},
        {"Hi 👋🏽 there ❤️", "Hi there"},
        {"  Guten Tag,\n\n wie geht's?\tGut! (Danke.)  ", "Guten Tag, wie geht's? Gut! (Danke.)"},
        {"Zwei - drei_vier", "Zwei - drei_vier"},
        // Only ASCII white space collapses; a no-break space inside stays,
        // at either end it is trimmed, with and without Markdown around.
        {"a\v\f b\r\n\tc", "a b c"},
        {"\xc2\xa0Hallo\xc2\xa0Welt \xc2\xa0", "Hallo\xc2\xa0Welt"},
        {"**a**\t\t b\xc2\xa0"
         "c \xe2\x80\x83",
         "a b\xc2\xa0"
         "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(KokoroTtsService::cleanForTts(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// The safety time follows each clip's own rate: a 40 s Piper clip at
// 22.05 kHz is not cut at 37 s; an unreadable clip gets 10 + 3 s.
TEST(KokoroText, SafetyTimeReadsTheClipsRate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.wav"));
    const std::vector<float> samples(22050 * 40, 0.0f);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SpeechWav::encode(samples.data(), qsizetype(samples.size()), 22050));
    file.close();
    struct Probe : KokoroTtsService {
        using KokoroTtsService::KokoroTtsService;
        using KokoroTtsService::safetyMsFor;
    };
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    Probe engine(new FakeClipPlayer, dir.path(), &prefs);
    EXPECT_EQ(engine.safetyMsFor(path), 43000);
    EXPECT_EQ(engine.safetyMsFor(dir.filePath(QStringLiteral("missing.wav"))), 13000);
}

TEST(KokoroText, WavSamplesAreClampedAndRounded)
{
    struct Case {
        float in;
        qint16 out;
    } cases[] = {{0.0f, 0},       {1.0f, 32767},          {2.0f, 32767}, {-1.0f, -32767},
                 {-3.0f, -32767}, {std::nanf(""), 32767}, {0.5f, 16384}, {-0.5f, -16384}};
    for (const Case &c : cases)
        EXPECT_EQ(SpeechWav::toPcm16(c.in), c.out) << c.in;
    EXPECT_EQ(SpeechWav::toPcm16(std::numeric_limits<float>::infinity()), 32767);
    EXPECT_EQ(SpeechWav::toPcm16(-std::numeric_limits<float>::infinity()), -32767);
    // Every value in and a little beyond -1..1 (each float within ±1.2 whose
    // product with 32767 lies near a half, and a fine sweep) rounds as lround.
    int mismatches = 0;
    std::vector<float> sweep;
    for (int k = -39321; k <= 39321; ++k) {
        for (const float s : {std::nextafter(float((k + 0.5) / 32767.0), -2.0f), float((k + 0.5) / 32767.0),
                              std::nextafter(float((k + 0.5) / 32767.0), 2.0f), float(k / 32767.0)}) {
            const double clamped = std::clamp(double(s), -1.0, 1.0);
            if (SpeechWav::toPcm16(s) != qint16(std::lround(clamped * 32767.0))) ++mismatches;
            sweep.push_back(s);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A whole clip is converted several samples at a time: the same values,
    // not-a-number, the infinities and an odd count (a tail) included.
    for (const float s : {std::nanf(""), -std::nanf(""), -0.0f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 1.0f,
                          -1.0f, 0.5f / 32767.0f, -0.5f / 32767.0f, 1.5f / 32767.0f})
        sweep.insert(sweep.begin() + qsizetype(sweep.size() / 3), s);
    ASSERT_NE(sweep.size() % 8, 0u);
    const QByteArray clip = SpeechWav::encode(sweep.data(), qsizetype(sweep.size()), 22050);
    ASSERT_EQ(clip.size(), SpeechWav::kHeaderBytes + qsizetype(sweep.size()) * 2);
    const auto mismatchesIn = [&sweep](const char *pcm) {
        int count = 0;
        for (size_t i = 0; i < sweep.size(); ++i)
            if (qFromLittleEndian<qint16>(pcm + 2 * i) != SpeechWav::toPcm16(sweep[i])) ++count;
        return count;
    };
    EXPECT_EQ(mismatchesIn(clip.constData() + SpeechWav::kHeaderBytes), 0);
    // Each of the conversions this processor can run, whichever the clip took.
    using Conversion = void (*)(const float *, qsizetype, char *);
    std::vector<std::pair<const char *, Conversion>> conversions{{"scalar", SpeechWav::writePcm16Scalar}};
#if defined(__SSE2__)
    conversions.emplace_back("sse2", SpeechWav::writePcm16Sse2);
#endif
#if defined(PARVEL_SPEECH_WAV_AVX2)
    if (SpeechWav::hasAvx2()) conversions.emplace_back("avx2", SpeechWav::writePcm16Avx2);
#endif
    for (const auto &[name, convert] : conversions) {
        QByteArray pcm(qsizetype(sweep.size()) * 2, '\x55');
        convert(sweep.data(), qsizetype(sweep.size()), pcm.data());
        EXPECT_EQ(mismatchesIn(pcm.constData()), 0) << name;
    }
    // The encoded data are those samples, little-endian, after the header.
    const float samples[] = {0.25f, -0.25f, 1.5f, -0.00001f};
    const QByteArray wav = SpeechWav::encode(samples, 4, 16000);
    ASSERT_EQ(wav.size(), SpeechWav::kHeaderBytes + 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + SpeechWav::kHeaderBytes + 2 * i),
                  SpeechWav::toPcm16(samples[i]));
}
