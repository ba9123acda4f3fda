// Downloads the start picks up again: every interrupted speech download
// resumes at once beside the others (the voice-activity model too), LM
// Studio's job is followed without waiting for them, and an on-device model
// the get-started dialog fetched becomes the back-end only while the user has
// not chosen another one meanwhile.
#include "models/LocalModelSpec.h"
#include "models/ServerProfile.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/OnDeviceActivation.h"
#include "services/downloads/ModelDownloadJob.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// Checks, without outside servers, that downloads resume in parallel and that a finished on-device
// model does not override a newer choice. The resume tests start the task without awaiting it,
// look at what was asked while nothing can finish, then release the downloads and await the task.
// The two fixtures point process-wide singletons at a temporary directory and at members of the
// fixture, so TearDown has to detach them before those members are destroyed. Waits spin the event
// loop, since the coroutines and the local HTTP server need it to run.
class StartupDownloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(prefs.get());
        ASSERT_TRUE(server.listen());
        SpeechDownloads::setReleaseBaseForTesting(server.baseUrl().toString());
    }
    void TearDown() override
    {
        server.close();
        ModelDownloadService::instance().resetForTesting(nullptr);
        SpeechDownloads::setReleaseBaseForTesting(QString());
        AppPaths::setRootForTesting(QString());
    }

    // Declared first and so destroyed last: the directory outlasts the Preferences that has its
    // file in it.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeHttpServer server;
};

TEST_F(StartupDownloads, InterruptedSpeechDownloadsResumeSideBySide)
{
    // The last run stopped while these four were downloading.
    const QStringList jobs{QStringLiteral("asset:whisper-tiny"), QStringLiteral("asset:whisper-base"),
                           QString::fromLatin1(WhisperModelManager::kVadJobId),
                           QStringLiteral("asset:kokoro-en-v0_19")};
    nlohmann::ordered_json stored = nlohmann::ordered_json::array();
    for (const QString &id : jobs) {
        ModelDownloadJob job;
        job.id = id;
        // The stored address is /old, while the paths awaited below are release paths: a resume
        // that only repeated the stored address would fail the test.
        job.sourceUrl = server.url(QStringLiteral("/old")).toString();
        // mid(6) cuts the "asset:" prefix: asset:whisper-tiny gets whisper-tiny.bin as its target.
        job.destPath = dir.filePath(id.mid(6) + QStringLiteral(".bin"));
        job.status = ModelDownloadJobStatus::downloading;
        stored.push_back(job.toJson());
    }
    prefs->setString(QString::fromLatin1(ModelDownloadService::kPreferenceKey), QString::fromStdString(stored.dump()));
    // The service was already reset in SetUp, before this list existed, so it is reset again and
    // init reads the stored jobs. Each one was stored as downloading and must come back as
    // interrupted, since no run is fetching it any more.
    ModelDownloadService::instance().resetForTesting(prefs.get());
    TestUtil::await(ModelDownloadService::instance().init());
    for (const QString &id : jobs)
        ASSERT_EQ(ModelDownloadService::instance().job(id)->status, ModelDownloadJobStatus::interrupted);

    // No answer comes while they run: one after another, only the first would ask.
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.setFallback(hang);
    // A QCoro task runs at once up to its first suspension, so the downloads start here. The task
    // is kept and awaited only after the server is closed.
    QCoro::Task<void> resuming = SettingsProvider::defaultServices().models.resumeInterruptedDownloads();
    const QStringList paths{QStringLiteral("/asr-models/sherpa-onnx-whisper-tiny.tar.bz2"),
                            QStringLiteral("/asr-models/sherpa-onnx-whisper-base.tar.bz2"),
                            QStringLiteral("/tts-models/kokoro-en-v0_19.tar.bz2")};
    const auto asked = [&] {
        // A set, so a path asked for twice counts once.
        QSet<QString> seen;
        for (const FakeHttpServer::Request &r : server.requests())
            seen.insert(r.path);
        return seen;
    };
    const bool allAsked = QTest::qWaitFor(
        [&] {
            // Done when the three known paths were asked for and, besides them, one path under
            // /asr-models/ without whisper in it. The kokoro path lies under /tts-models/ and
            // cannot pass for that fourth one.
            const QSet<QString> seen = asked();
            for (const QString &path : paths)
                if (!seen.contains(path)) return false;
            // The voice-activity model is resumed as well.
            for (const QString &path : seen)
                if (path.startsWith(QStringLiteral("/asr-models/")) && !path.contains(QStringLiteral("whisper")))
                    return true;
            return false;
        },
        30000);
    QStringList seen = asked().values();
    seen.sort();
    EXPECT_TRUE(allAsked) << seen.join(' ').toStdString();
    // The server goes: every download ends (failed), and the resume with them.
    server.close();
    TestUtil::await(std::move(resuming));
}

// LM Studio's download is followed again at once, however long the speech
// downloads take.
TEST(StartupResume, LmStudiosJobIsFollowedWithoutWaitingForTheSpeechDownloads)
{
    FakeHttpServer lmStudio;
    ASSERT_TRUE(lmStudio.listen());
    lmStudio.route("GET", QStringLiteral("/api/v1/models/download/status/old-job"),
                   FakeHttpServer::Response::json(R"({"status":"downloading"})"));
    FakeSettingsServices fake;
    SettingsProvider::Services services = fake.make();
    bool speechDone = false;
    services.models.resumeInterruptedDownloads = [&speechDone]() -> QCoro::Task<void> {
        // A long speech download: it ends only when the test says so.
        while (!speechDone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    };
    // The job id is stored before the provider is built, as a previous run would have left it.
    fake.prefStore.insert(QStringLiteral("lm_studio_download_job_id"), QStringLiteral("old-job"));
    SettingsProvider owner(services);
    SettingsProviderTestPeer::record(owner).serverUrl = lmStudio.baseUrlString();
    // Not awaited: the check on the next line runs before the event loop turns again, so LM
    // Studio's download must already be marked as running when the call returns.
    QCoro::Task<void> resuming = owner._resumeInterruptedDownloads();
    EXPECT_TRUE(owner.lmStudioDownloads().isDownloading());
    // EXPECT and not ASSERT: an early return would leave the fake speech download polling
    // speechDone, a local that is gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return lmStudio.requestCount(QStringLiteral("/api/v1/models/download/status/old-job")) >= 1; }, 10000))
        << "the job waited for the speech downloads";
    speechDone = true;
    TestUtil::await(std::move(resuming));
}

// Holds a download open until a test sets downloadEnded, so a test can act while it runs. Profiles
// live in memory alone, and the services that reconcile the on-device selection return the
// settings unchanged, so the provider kind the tests read comes from activation itself.
class GetStartedDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        LocalModelDownloadService::instance().resetForTesting(prefs.get());
        LocalModelDownloadService::instance().setDownloaderForTesting(
            [this](LocalModelSpec, std::function<void(double, qint64)> report) -> QCoro::Task<QString> {
                report(0.5, 1000);
                while (!downloadEnded)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                co_return QString();
            });
        services = fake.make();
        services.models.reconcileOnDeviceSelection = [](AppSettings a, bool) -> QCoro::Task<AppSettings> {
            co_return a;
        };
        services.models.reconcileOnDeviceEngineSelection = [](AppSettings a) -> QCoro::Task<AppSettings> {
            co_return a;
        };
        ServerProfileService::Storage storage;
        storage.loadList = [](QString) -> QCoro::Task<std::optional<nlohmann::ordered_json>> {
            co_return std::nullopt;
        };
        storage.saveList = [](QString, nlohmann::ordered_json) -> QCoro::Task<void> { co_return; };
        storage.readString = [](QString) -> std::optional<QString> { return std::nullopt; };
        storage.writeString = [](QString, std::optional<QString>) {};
        profiles = std::make_unique<ServerProfileService>(storage);
        // The closure gets a plain pointer; the fixture keeps ownership, and profiles has to
        // outlive owner, which is declared after it.
        ServerProfileService *profilesPtr = profiles.get();
        services.cloud.serverProfiles = [profilesPtr]() -> ServerProfileService & { return *profilesPtr; };
        owner = std::make_unique<SettingsProvider>(services);
        owner->setSaveDelay(0);
        SettingsProviderTestPeer::record(*owner).serverUrl =
            QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
        TestUtil::await(profiles->load(owner->settings(), {}, std::nullopt));
        ServerProfile lm;
        lm.id = QStringLiteral("lm");
        lm.name = QStringLiteral("LM Studio");
        lm.kind = ServerProfileKind::lmStudio;
        lm.baseUrl = owner->settings().serverUrl;
        TestUtil::await(profiles->upsert(lm));
        spec.id = QStringLiteral("tiny-gguf");
        spec.displayName = QStringLiteral("Tiny GGUF");
        spec.hfRepo = QStringLiteral("owner/tiny");
        spec.hfFile = QStringLiteral("tiny.gguf");
    }
    void TearDown() override
    {
        // Lets a download still polling every 5 ms run out when a failed ASSERT left the test
        // early; 30 ms covers several polls. owner goes only after that.
        downloadEnded = true;
        QTest::qWait(30);
        owner.reset();
        // The downloader captured this, so the singleton must drop it before the fixture is
        // destroyed.
        LocalModelDownloadService::instance().setDownloaderForTesting({});
        LocalModelDownloadService::instance().resetForTesting();
        AppPaths::setRootForTesting(QString());
        // Carries out pending deleteLater calls now rather than during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeSettingsServices fake;
    SettingsProvider::Services services;
    std::unique_ptr<ServerProfileService> profiles;
    std::unique_ptr<SettingsProvider> owner;
    LocalModelSpec spec;
    bool downloadEnded = false;
};

TEST_F(GetStartedDownload, AFinishedDownloadBecomesTheBackEndWhenNothingElseWasChosen)
{
    QCoro::Task<bool> download = OnDeviceActivation::downloadThenActivate(owner.get(), spec);
    // Ending the download before it has begun would test nothing of the wait, so the running state
    // is seen first.
    ASSERT_TRUE(QTest::qWaitFor([] { return LocalModelDownloadService::instance().anyDownloading(); }, 5000));
    downloadEnded = true;
    EXPECT_TRUE(TestUtil::await(std::move(download)));
    EXPECT_EQ(owner->settings().activeProviderKind, QStringLiteral("onDeviceGguf"));
    EXPECT_EQ(owner->settings().selectedLocalModelId, spec.id);
}

TEST_F(GetStartedDownload, AServerConnectedDuringTheDownloadStaysTheBackEnd)
{
    QCoro::Task<bool> download = OnDeviceActivation::downloadThenActivate(owner.get(), spec);
    ASSERT_TRUE(QTest::qWaitFor([] { return LocalModelDownloadService::instance().anyDownloading(); }, 5000));
    // Meanwhile the user connects LM Studio.
    ASSERT_TRUE(TestUtil::await(owner->cloudProfiles().activateServerProfile(QStringLiteral("lm"))));
    downloadEnded = true;
    // False means the model was not made the back-end, not that the download failed: the entry
    // below is ready.
    EXPECT_FALSE(TestUtil::await(std::move(download)));
    EXPECT_EQ(owner->settings().activeProviderKind, QStringLiteral("lmStudio"));
    EXPECT_EQ(profiles->activeId, QStringLiteral("lm"));
    // The model is on the disk for later.
    const std::optional<LocalModelEntry> entry = LocalModelDownloadService::instance().entryById(spec.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, LocalModelStatus::ready);
}

} // namespace
