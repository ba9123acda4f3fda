/*
 * Gives the voice settings tests their shared fixture, with helpers for localized texts, ready
 * answers, event-loop waits and packed archives. SetUp points process-wide singletons at the
 * temporary folder and the local server, then builds the engines and, last, the model. TearDown
 * destroys the model first and then resets the download service, the release address and the app
 * root. A test steers the model through change() or the fixture's flags, which the service lambdas
 * read when called, and reads results from stored(), listening and the model. makeModel() can be
 * called again for a second visit over the same settings and engines.
 */
#pragma once

#include "support/FakeClipPlayer.h"
#include "support/FakeHttpServer.h"
#include "support/FakePcmPlayer.h"
#include "support/FakeSettingsServices.h"
#include "support/FakeSpeechEngine.h"
#include "support/TestUtil.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/voicesettings/VoiceSettingsModel.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/TtsService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace VoiceRig
{
// Expected texts come from the app's own localization table, so the tests compare by key and do
// not depend on the wording.
inline QString text(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}
// Wraps a value that is already known in the task type the model's services must return. It never
// waits on anything.
inline QCoro::Task<bool> answer(bool value)
{
    co_return value;
}
// The co_return is what makes this a coroutine; without it the function would have to build and
// return a task itself.
inline QCoro::Task<void> nothing()
{
    co_return;
}

// Runs the event loop until the condition holds or the time passes.
template <typename Condition> bool waitUntil(Condition condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the clock, so one that already holds passes even with ms at
    // 0, and it gets one more look after the last round of events.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct ArchiveEntry {
    QByteArray path;
    QByteArray data;
    // When above 0 it wins and data is ignored, so a large file needs no large buffer.
    qint64 zeros = 0; // this many zero bytes instead of data
};

// A .tar.bz2 of the entries.
inline QByteArray tarBz2(const QList<ArchiveEntry> &entries)
{
    // The folder and the archive in it vanish when the function returns, which is why the bytes
    // are read into memory and not handed out as a path.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.tar.bz2"));
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, QFile::encodeName(file).constData());
    const QByteArray block(1 << 20, '\0');
    for (const ArchiveEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The tar header states the size ahead of the data, so it has to equal the number of bytes
        // written below.
        archive_entry_set_size(entry, e.zeros > 0 ? e.zeros : e.data.size());
        archive_write_header(out, entry);
        if (e.zeros > 0) {
            // Writes whole 1 MiB blocks and then the rest: 2.5 MiB goes out as 1, 1 and 0.5.
            for (qint64 left = e.zeros; left > 0; left -= block.size())
                archive_write_data(out, block.constData(), size_t(std::min<qint64>(left, block.size())));
        } else {
            archive_write_data(out, e.data.constData(), size_t(e.data.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes the end of the tar and flushes the bzip2 stream. The file is complete only
    // after this, so it must come before the read.
    archive_write_close(out);
    archive_write_free(out);
    QFile in(file);
    // A file that cannot be opened gives an empty array, not a test failure at this point.
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.readAll();
}

} // namespace VoiceRig

// A temporary app folder with its own download engine and a release server on
// 127.0.0.1, a settings owner that writes nothing, engines on fake players (the
// cloud ones pointed at the same server), and the model under test with them.
class VoiceSettingsRig : public ::testing::Test
{
protected:
    // A failed ASSERT leaves SetUp early and the test body is skipped, but TearDown still runs. It
    // copes because resetting an empty unique_ptr does nothing.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
        ASSERT_TRUE(server.listen());
        // The address holds the port, which is known only once the server listens, so this has to
        // follow listen().
        SpeechDownloads::setReleaseBaseForTesting(server.baseUrl().toString());
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        settings = std::make_unique<SettingsProvider>(quietSettingsServices({.resetsSpeechEngines = false}));
        pcm = new FakePcmPlayer;
        // The service takes ownership of the player. The raw pointer stays for tests to look at
        // and is valid only as long as system is.
        system = std::make_unique<TtsService>(std::unique_ptr<PcmPlayer>(pcm));
        for (const char *folder : {"remote", "eleven", "grok"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
        remotePlayer = new FakeClipPlayer;
        remote = std::make_unique<RemoteKokoroTtsService>(remotePlayer, dir.filePath(QStringLiteral("remote")));
        elevenPlayer = new FakeClipPlayer;
        eleven = std::make_unique<ElevenLabsTtsService>(elevenPlayer, dir.filePath(QStringLiteral("eleven")));
        ASSERT_TRUE(eleven->setBaseUrl(server.baseUrlString()));
        grokPlayer = new FakeClipPlayer;
        grok = std::make_unique<GrokTtsService>(grokPlayer, dir.filePath(QStringLiteral("grok")));
        ASSERT_TRUE(grok->setBaseUrl(server.baseUrlString()));
        onDevice = std::make_unique<FakeSpeechEngine>(QStringLiteral("kokoro"), false);
        model = makeModel();
    }
    void TearDown() override
    {
        // The model goes first because its service lambdas hand out pointers to the engines
        // destroyed below.
        model.reset();
        // Work the model started may still hold the engines for a moment.
        QCoreApplication::processEvents();
        onDevice.reset();
        grok.reset();
        eleven.reset();
        remote.reset();
        system.reset();
        settings.reset();
        // This wait is static and shared by all tests in the process, so a test that shortens it
        // must not pass the short value on.
        VoiceSettingsModel::voiceTestWaitMs = 60000;
        // The download service was given a raw pointer to preferences, which dies with the
        // fixture, so the pointer is withdrawn here.
        ModelDownloadService::instance().resetForTesting(nullptr);
        SpeechDownloads::setReleaseBaseForTesting(QString());
        AppPaths::setRootForTesting(QString());
    }
    // The caller owns the result, and it must not outlive the fixture: the lambdas capture this,
    // and the settings provider is passed as a raw pointer.
    std::unique_ptr<VoiceSettingsModel> makeModel()
    {
        auto m = std::make_unique<VoiceSettingsModel>();
        VoiceSettingsModel::Services s = VoiceSettingsModel::defaultServices();
        s.systemVoices = [this] { return system.get(); };
        // The flag is read at each call, so a test can take the on-device engine away after the
        // model was built.
        s.onDeviceVoices = [this]() -> SpeechEngine * { return withOnDevice ? onDevice.get() : nullptr; };
        s.remoteVoices = [this] { return remote.get(); };
        s.elevenLabs = [this] { return eleven.get(); };
        s.grok = [this] { return grok.get(); };
        s.initializeListening = [this](QString locale, QString engine) {
            listening << engine + u'@' + locale;
            return VoiceRig::answer(listeningAnswer);
        };
        s.systemRecognizerAvailable = [this] { return VoiceRig::answer(systemRecognizer); };
        s.microphoneAllowed = [] { return VoiceRig::answer(true); };
        s.resetWhisperEngine = [] { return VoiceRig::nothing(); };
        s.isModerator = [this] { return VoiceRig::answer(moderator); };
        s.sandboxed = [] { return false; };
        s.soundOutput = [this] { return soundOutput; };
        m->setServices(s);
        m->setSettingsProvider(settings.get());
        return m;
    }
    void change(const AppSettings::Changes &c) { settings->applyChanges(c); }
    // Returns a reference to the provider's live settings, so a copy is needed to compare values
    // from before and after a change.
    const AppSettings &stored() const { return settings->settings(); }

    // Declared first and therefore destroyed last, so the members that use files in the folder are
    // gone before it is deleted.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> settings;
    FakePcmPlayer *pcm = nullptr;
    std::unique_ptr<TtsService> system;
    FakeClipPlayer *remotePlayer = nullptr;
    std::unique_ptr<RemoteKokoroTtsService> remote;
    FakeClipPlayer *elevenPlayer = nullptr;
    std::unique_ptr<ElevenLabsTtsService> eleven;
    FakeClipPlayer *grokPlayer = nullptr;
    std::unique_ptr<GrokTtsService> grok;
    std::unique_ptr<FakeSpeechEngine> onDevice;
    bool withOnDevice = true;
    bool listeningAnswer = true;
    // Whether the machine has a sound output to speak on.
    bool soundOutput = true;
    bool systemRecognizer = false;
    bool moderator = false;
    // One engine@locale entry per call to initializeListening, in call order, whatever
    // listeningAnswer is.
    QStringList listening;
    std::unique_ptr<VoiceSettingsModel> model;
};
