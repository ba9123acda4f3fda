// The loader of the modules that carry the heavy libraries (FFmpeg, poppler,
// source-highlight, espeak-ng, zxing-cpp, Qt Multimedia, OpenSSL), and what the
// features that use them do when a module is missing.
#include "utils/LazyModule.h"
#include "desktop/homehost/lan/DesktopLanIdentity.h"
#include "desktop/homehost/ui/QrCodeItem.h"
#include "remote/QrCodeScanner.h"
#include "remote/lazy/QrDecodeModule.h"
#include "services/backup/BackupCrypto.h"
#include "services/composer/CameraCapture.h"
#include "services/composer/PdfTextReader.h"
#include "services/composer/lazy/PdfTextModule.h"
#include "services/imagegen/VideoFrameDecoder.h"
#include "services/imagegen/lazy/VideoDecodeModule.h"
#include "services/media/lazy/MediaModule.h"
#include "services/speech/AudioCapture.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/speech/EspeakSynthesizer.h"
#include "services/speech/PcmPlayer.h"
#include "services/speech/lazy/EspeakModule.h"
#include "support/ModuleFolderOverride.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"
#include "utils/AppLockCrypto.h"
#include "utils/lazy/CryptoModule.h"
#include "widgets/content/CodeHighlighter.h"
#include "widgets/content/lazy/CodeHighlightModule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <latch>
#include <thread>

namespace
{

// The text PdfTextReader::extract gives in place of a document's words when its module cannot be
// loaded. It is compared whole, so a change of wording in the reader has to be made here too.
const QString kUnreadablePdf =
    QStringLiteral("PDF file attached (text could not be extracted — open the file to view it).");

// The opener that the tests wrap in a counter, so that they count real loads and not imitated
// ones. RTLD_NOW resolves the module's symbols at once, so an unresolved function fails here and
// not at its first call; RTLD_LOCAL keeps its symbols out of those offered to libraries loaded
// later. The error pointer is written without a check, so it must not be null.
void *openForReal(const QByteArray &path, QString *error)
{
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    // dlerror clears its message once read, so it is read a single time, right after the failed
    // open.
    if (!handle) *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

// Gives empty bytes when the file cannot be opened, so a caller that depends on the content has to
// check for that first.
QByteArray fixture(const QString &name)
{
    QFile file(TestPaths::fixturesDir() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ModuleLoader, TheModulesLieBesideTheAppLibrary)
{
    // The app library marks the folder as the right one: when it is missing too, the folder is
    // wrong and not just one module. The checks go on after a failure, so one run names each
    // absent module.
    const QDir folder(ModuleLoader::defaultFolder());
    EXPECT_TRUE(folder.exists(QStringLiteral("libParvelApp.so"))) << folder.path().toStdString();
    for (const char *name :
         {VideoDecodeModule::kModuleName, PdfTextModule::kModuleName, CodeHighlightModule::kModuleName,
          EspeakModule::kModuleName, QrDecodeModule::kModuleName, MediaModule::kModuleName, CryptoModule::kModuleName})
        EXPECT_TRUE(folder.exists(u"lib"_qs + QLatin1String(name) + u".so"_qs)) << name;
}

// Each case asks the same loader twice and counts the opens. One open with the same message both
// times shows that the first outcome, good or bad, was remembered.
TEST(ModuleLoader, AMissingOrBrokenModuleIsAClearErrorAndIsNotLookedForAgain)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    ASSERT_TRUE(empty.isValid() && broken.isValid());
    {
        // The block closes the file, so its bytes are written out before the loader reads it. 4096
        // bytes are more than an ELF header needs; a shorter file would be refused as too short
        // and not for its header.
        QFile notElf(broken.filePath(QStringLiteral("libparvel-pdf.so")));
        ASSERT_TRUE(notElf.open(QIODevice::WriteOnly));
        notElf.write(QByteArray(4096, 'x'));
    }
    struct Case {
        QString folder;
        const char *symbol;
        QStringList said; // parts of the error
        int opens;        // files opened by two lookups
    };
    const QString real = ModuleLoader::defaultFolder();
    const Case cases[] = {
        {empty.path(),
         PdfTextModule::kModuleEntry,
         {u"Cannot load "_qs + empty.filePath(u"libparvel-pdf.so"_qs), u"No such file"_qs},
         1},
        {broken.path(),
         PdfTextModule::kModuleEntry,
         {u"Cannot load "_qs + broken.filePath(u"libparvel-pdf.so"_qs), u"invalid ELF header"_qs},
         1},
        // The module loads but lacks the entry: it stays loaded, only the lookup fails.
        {real, "parvelNoSuchEntry", {u"The module parvel-pdf has no entry parvelNoSuchEntry"_qs}, 1},
    };
    // A new loader and counter for each case, so that an outcome remembered in one cannot answer
    // another.
    for (const Case &c : cases) {
        int opens = 0;
        ModuleLoader loader(c.folder, [&opens](const QByteArray &path, QString *error) {
            ++opens;
            return openForReal(path, error);
        });
        for (int round = 0; round < 2; ++round) {
            // Declared inside the loop: the second round must fill in the message anew and cannot
            // pass on text left by the first.
            QString error;
            EXPECT_EQ(loader.symbol(QLatin1String(PdfTextModule::kModuleName), c.symbol, &error), nullptr);
            for (const QString &part : c.said)
                EXPECT_TRUE(error.contains(part)) << error.toStdString() << " / " << part.toStdString();
        }
        EXPECT_EQ(opens, c.opens) << c.folder.toStdString();
    }
}

// Both threads ask one loader for the same module; one does the open and the other has to wait for
// it and share the result.
TEST(ModuleLoader, TwoThreadsAskingAtOnceLoadTheModuleOnce)
{
    // Atomic because either thread may run the opener, and both would at once if the loader let
    // them through together.
    std::atomic<int> opens = 0;
    // The first open takes long enough for the second thread to ask meanwhile.
    ModuleLoader loader(ModuleLoader::defaultFolder(), [&opens](const QByteArray &path, QString *error) {
        ++opens;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return openForReal(path, error);
    });
    // Neither thread asks before the other is running. Without this, the first could be done
    // before the second starts, and the test would say nothing about simultaneous calls.
    std::latch start(2);
    // Each thread writes just its own slot, and the slots are read after the joins, so they need
    // no lock.
    const PdfTextModule *found[2] = {};
    QString errors[2];
    const auto ask = [&](int i) {
        start.arrive_and_wait();
        found[i] = loader.interface<PdfTextModule>(QLatin1String(PdfTextModule::kModuleName),
                                                   PdfTextModule::kModuleEntry, &errors[i]);
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    // dlopen returns the same handle for a library that is already loaded, so equal pointers alone
    // would not reveal a second open. The count does.
    EXPECT_EQ(opens.load(), 1);
    ASSERT_NE(found[0], nullptr) << errors[0].toStdString();
    EXPECT_EQ(found[0], found[1]) << errors[1].toStdString();
    // The interface is the module's own: it reads a real document.
    EXPECT_TRUE(found[0]->extract(fixture(u"composer/two-pages.pdf"_qs), -1).contains(u"Second page words"));
}

TEST(ModuleLoader, FeaturesWithoutTheirModuleFailCleanlyAndRecoverWhenItIsBack)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray pdf = fixture(u"composer/two-pages.pdf"_qs);
    // Makes sure that the placeholder text below is due to the missing module and not to a fixture
    // that could not be read.
    ASSERT_FALSE(pdf.isEmpty());
    // This file is never created, so opening it fails in both halves of the test. The message
    // tells the two apart: first the module cannot be loaded, later the video cannot be opened.
    const QString video = empty.filePath(u"clip.mp4"_qs);
    // A code block no other test shows, so the highlighter's cache has no answer.
    const QString code = u"const lazyProbe = \"<b>\";"_qs;
    {
        // Lives until the end of the block; the checks after it rely on the usual folder being in
        // force again.
        const ModuleFolderOverride missing(empty.path());

        VideoFrameDecoder decoder;
        QString error;
        EXPECT_FALSE(decoder.open(video, &error));
        // The words "Cannot load" come twice: the first are the decoder's own, the second begin
        // the loader's message, which names the file.
        EXPECT_TRUE(error.startsWith(u"Cannot load the video decoder: Cannot load "_qs)) << error.toStdString();
        EXPECT_TRUE(error.contains(u"libparvel-video.so"));
        EXPECT_EQ(decoder.error(), error);
        // After a failed open the decoder can still be asked anything: it answers with empty
        // values and does not call into a module that is not there.
        EXPECT_FALSE(decoder.next().has_value());
        EXPECT_FALSE(decoder.seek(0));
        EXPECT_FALSE(decoder.size().isValid());
        EXPECT_EQ(decoder.durationMs(), 0);

        EXPECT_EQ(PdfTextReader::extract(pdf), kUnreadablePdf);

        EXPECT_FALSE(CodeHighlighter::hasGrammar(u"js"_qs));
        // Without the module the code is shown plain but still escaped: "<b>" comes out as
        // &quot;&lt;b&gt;&quot;, so markup inside a code block is displayed and not obeyed.
        EXPECT_EQ(CodeHighlighter::toHtml(code, u"js"_qs, true),
                  u"<pre style=\"margin: 0;\">const lazyProbe = &quot;&lt;b&gt;&quot;;</pre>"_qs);
    }
    // The module's folder is back: the failures above were not kept.
    VideoFrameDecoder decoder;
    QString error;
    EXPECT_FALSE(decoder.open(video, &error));
    EXPECT_TRUE(error.startsWith(u"Cannot open the video: "_qs)) << error.toStdString();
    EXPECT_TRUE(PdfTextReader::extract(pdf).contains(u"First page words"));
    EXPECT_TRUE(CodeHighlighter::hasGrammar(u"js"_qs));
    // The added space makes this a new text, so a plain result cached for the code above cannot be
    // returned for it.
    EXPECT_TRUE(CodeHighlighter::toHtml(code + u' ', u"js"_qs, true).contains(u"<span style=\"color:#C678DD;\">const"));
}

TEST(ModuleLoader, VoicesAndCodeScansWithoutTheirModuleFailCleanly)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString link = u"https://relay.example/s/lazy#t=probe"_qs;
    // The same image is decoded with and without the module, so the empty result inside the block
    // cannot be blamed on the picture.
    const QImage code = QrCodeItem::render(link, 4);
    {
        const ModuleFolderOverride missing(empty.path());
        EXPECT_EQ(QrCodeScanner::decodeQr(code), std::nullopt);

        EspeakSynthesizer synthesizer;
        // A value no real rate can have: it shows that a failed start leaves the caller's variable
        // alone.
        int rate = -1;
        QList<EspeakVoice> voices;
        QString error;
        EXPECT_FALSE(synthesizer.initialize(&rate, &voices, &error));
        EXPECT_TRUE(error.startsWith(u"espeak-ng could not start: Cannot load "_qs + empty.path()))
            << error.toStdString();
        EXPECT_EQ(rate, -1);
        EXPECT_TRUE(voices.isEmpty());
    }
    EXPECT_EQ(QrCodeScanner::decodeQr(code), link);
}

TEST(ModuleLoader, RecordingPlayingAndFilmingWithoutTheirModuleFailCleanly)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The clip exists, though it holds just four bytes, so the load below cannot fail for want of
    // a file.
    const QString clip = empty.filePath(u"clip.wav"_qs);
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    const ModuleFolderOverride missing(empty.path());
    const QString module = empty.filePath(u"libparvel-media.so"_qs);

    MicrophoneCapture microphone;
    QString error;
    EXPECT_FALSE(microphone.start(&error));
    EXPECT_TRUE(error.startsWith(u"The microphone could not be opened: Cannot load "_qs + module))
        << error.toStdString();
    EXPECT_FALSE(microphone.isRecording());

    // The player reports through a signal. Writing and finishing after the failed start must
    // neither crash nor report again, hence exactly one signal.
    AudioSinkPcmPlayer speaker;
    QSignalSpy speakerFailed(&speaker, &PcmPlayer::failed);
    speaker.start(22050);
    speaker.write(QByteArray(400, '\0'));
    speaker.finish();
    ASSERT_EQ(speakerFailed.size(), 1);
    EXPECT_TRUE(
        speakerFailed.at(0).at(0).toString().startsWith(u"The audio output could not be opened: Cannot load "_qs));
    EXPECT_EQ(speaker.playedSamples(), 0);

    MediaClipPlayer player;
    error.clear();
    EXPECT_FALSE(player.load(clip, &error));
    EXPECT_TRUE(error.startsWith(u"Audio cannot be played: Cannot load "_qs + module)) << error.toStdString();
    // Playing after a failed load has to do nothing.
    player.play();
    EXPECT_FALSE(player.isPlaying());

    EXPECT_FALSE(CameraCapture::instance().hasCamera());
    EXPECT_TRUE(TestUtil::await(TestUtil::catchFailure(CameraCapture::instance().capturePhoto()))
                    .startsWith(u"The camera cannot be used: Cannot load "_qs + module));

    // Unlike the photo capture above, the scanner does not pass on the loader's message: a missing
    // module looks like a device without a camera.
    EXPECT_FALSE(QrCodeScanner::hasCamera());
    EXPECT_TRUE(QrCodeScanner::cameras().isEmpty());
    QrCodeScanner scanner;
    EXPECT_FALSE(scanner.start());
    EXPECT_EQ(scanner.errorCode(), u"no camera"_qs);
    EXPECT_FALSE(scanner.isActive());
}

TEST(ModuleLoader, LockingBackupsAndTheLanIdentityWithoutTheirModuleFailCleanly)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Sealed while the module is there, opened while it is missing.
    const QByteArray sealed = BackupCrypto::encrypt("chats", u"passphrase"_qs);
    const QString legacySalt = u"c2FsdA=="_qs;
    const QString legacyHash = u"AK28cdPknH6ezrLv0T2fO7mLwVDSW+cW7ePVkYgH3Zk="_qs; // HMAC-SHA256("1234") keyed "salt"
    // Proves that the PIN, salt and hash match, so the refusal inside the block comes from the
    // missing module alone.
    EXPECT_TRUE(AppLockCrypto::verifyLegacyPin(u"1234"_qs, legacySalt, legacyHash));
    {
        const ModuleFolderOverride missing(empty.path());
        const std::string module = empty.filePath(u"libparvel-crypto.so"_qs).toStdString();
        // Turns the outcome into text that can be compared. A DecryptionError gets a prefix of its
        // own, so a missing module reported as a wrong passphrase fails the comparison, as does a
        // call that throws nothing.
        const auto said = [](const std::function<void()> &run) -> std::string {
            try {
                run();
            } catch (const BackupCrypto::DecryptionError &e) {
                return std::string("wrong passphrase: ") + e.what();
            } catch (const std::exception &e) {
                return e.what();
            }
            return "<no failure>";
        };
        const std::pair<const char *, std::function<void()>> cases[] = {
            {"Encryption is unavailable: Cannot load ", [] { BackupCrypto::encrypt("chats", u"passphrase"_qs); }},
            {"Encryption is unavailable: Cannot load ", [&sealed] { BackupCrypto::decrypt(sealed, u"passphrase"_qs); }},
            {"no secure random source: Cannot load ", [] { TestUtil::await(AppLockCrypto::hashPin(u"1234"_qs, 10)); }},
            {"certificate generation failed: Cannot load ", [] { DesktopLanIdentity::generate(); }},
        };
        for (const auto &[start, run] : cases) {
            const std::string text = said(run);
            // rfind with position 0 looks at the start of the text alone, so 0 means that it
            // begins with the feature's words followed by the module's full path.
            EXPECT_EQ(text.rfind(std::string(start) + module, 0), 0u) << text;
        }
        // This check has no way to report an error, so without the module even the right PIN is
        // refused.
        EXPECT_FALSE(AppLockCrypto::verifyLegacyPin(u"1234"_qs, legacySalt, legacyHash));
        // A token check needs no module.
        EXPECT_TRUE(AppLockCrypto::constantTimeEquals("same", "same"));
        // Same length, one letter apart, so the answer has to come from the content.
        EXPECT_FALSE(AppLockCrypto::constantTimeEquals("same", "sane"));
    }
    EXPECT_EQ(BackupCrypto::decrypt(sealed, u"passphrase"_qs), QByteArray("chats"));
}

} // namespace
