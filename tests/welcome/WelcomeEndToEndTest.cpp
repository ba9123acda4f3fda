// From a fresh profile to a first streamed reply, driven through the set-up
// screens' view models: connect a server in the wizard, pick its model, finish,
// send. Nothing is set up by hand in between.
#include "WelcomeFixture.h"

#include "support/LlamaServerPeer.h"

#include <QDirIterator>
#include <QFile>

namespace
{

// Walks through the whole set-up and ends with a chat reply. Each test connects a server through
// the wizard's sheet, picks a model in the dialog, finishes the wizard and sends a message, in
// that order, because every step builds on the settings the one before has written. The first test
// talks to a real llama server shared by the suite; the other two use fake servers of their own.
class WelcomeEndToEnd : public WelcomeFixture
{
protected:
    static void SetUpTestSuite() { s_peer.start(); }
    static void TearDownTestSuite() { s_peer.stop(); }
    // A peer that is not available skips the test, but one that is available and did not start
    // fails it.
    void requirePeer()
    {
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        ASSERT_TRUE(s_peer.isRunning()) << s_peer.startError().toStdString();
    }

    // Every file below the test's data folder, read whole.
    QList<QPair<QString, QByteArray>> filesWritten() const
    {
        QList<QPair<QString, QByteArray>> files;
        // Hidden files and subfolders are included, so a key written to a dot file would be found
        // too.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened is left out, so a caller has to check that the files it
            // counts on are in the list.
            if (file.open(QIODevice::ReadOnly)) files.append({path, file.readAll()});
        }
        return files;
    }

    // Static, so that the suite's static set-up can reach it and one running server serves all
    // tests, although each test has its own fixture object.
    static inline SuiteLlamaServerPeer s_peer;
};

TEST_F(WelcomeEndToEnd, AnOpenAiCompatibleServerFromTheWizardAnswersTheFirstMessage)
{
    requirePeer();
    if (IsSkipped() || HasFatalFailure()) return; // a skip or failure in the helper does not end the test
    // A key typed into the sheet goes to the server and into the secure store only.
    const QString key = QStringLiteral("sk-wizard-e2e-5f3a9c");
    wizard->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->scanning(); }, 5000));
    // The port is all that is taken from this address; the host is typed as a user would.
    const QUrl peer = s_peer->baseUrl();
    ASSERT_TRUE(connectThroughSheet(QStringLiteral("jan"), QStringLiteral("http://127.0.0.1"),
                                    QString::number(peer.port()), key))
        << wizard->connectSheet()->statusText().toStdString();
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("jan"));
    EXPECT_TRUE(wizard->connectedKinds().contains(OnboardingProviderKind::jan));
    // The count has no value until it has been fetched, so an unknown count differs from zero. The
    // dereference below relies on this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->modelCount(OnboardingProviderKind::jan).has_value(); }, 30000));
    EXPECT_EQ(*wizard->modelCount(OnboardingProviderKind::jan), 1);

    pickModelInSetupDialog(s_peer->modelAlias());
    if (HasFatalFailure()) return;
    finishWizard();
    EXPECT_TRUE(settings->settings().hasCompletedOnboarding);
    EXPECT_EQ(settings->settings().selectedModel, s_peer->modelAlias());

    // A copy of all current settings with one field changed, so the provider and model just chosen
    // stay. The limit of 24 tokens keeps the real model's reply short.
    AppSettings short_ = settings->settings();
    short_.maxTokens = 24;
    TestUtil::await(settings->updateSettings(short_));
    const QString reply = sendFirstMessage(QStringLiteral("Hello from the wizard"));
    EXPECT_FALSE(reply.isEmpty());

    // The key went to the server as a bearer token, and nowhere on the disk.
    TestUtil::await(settings->flushPendingSave());
    const auto files = filesWritten();
    // With no files the loop below would pass without having checked anything.
    ASSERT_FALSE(files.isEmpty());
    // Shows that the search reached the file where the settings are kept, and not just some
    // others.
    bool sawPreferences = false;
    for (const auto &[path, bytes] : files) {
        sawPreferences = sawPreferences || path == AppPaths::preferencesFile();
        EXPECT_FALSE(bytes.contains(key.toUtf8())) << path.toStdString();
        // Catches a stored header even if the key in it had been changed in some way.
        EXPECT_FALSE(bytes.contains("Bearer ")) << path.toStdString();
    }
    EXPECT_TRUE(sawPreferences);
    EXPECT_TRUE(prefs->contains(QStringLiteral("server_profiles_v1")));
    // Nothing lost: the next start reads the key back from the secure store.
    ServerProfileService reread(profileStorage(*prefs));
    TestUtil::await(reread.load(settings->settings(), {}, std::nullopt));
    bool keyKept = false;
    for (const ServerProfile &p : reread.profiles())
        keyKept = keyKept || p.apiKey == key;
    EXPECT_TRUE(keyKept);
}

TEST_F(WelcomeEndToEnd, AnOllamaServerFromTheWizardAnswersTheFirstMessage)
{
    // Needs no llama server, so this test also runs where the peer is missing.
    FakeHttpServer ollama;
    ASSERT_TRUE(ollama.listen());
    ollama.route("GET", QStringLiteral("/v1/models"),
                 FakeHttpServer::Response::json(R"({"object":"list","data":[{"id":"qwen3","object":"model"}]})"));
    ollama.route("GET", QStringLiteral("/api/tags"),
                 FakeHttpServer::Response::json(TestUtil::fixture(QStringLiteral("clients/ollama_tags.json"))));
    // Both chat paths get an answer, Ollama's own and the OpenAI-compatible one, so the test does
    // not depend on which of them the app uses.
    ollama.route("POST", QStringLiteral("/api/chat"),
                 FakeHttpServer::Response::stream({TestUtil::fixture(QStringLiteral("ollama/chat_reply.ndjson"))}, 1,
                                                  "application/x-ndjson"));
    ollama.route("POST", QStringLiteral("/v1/chat/completions"), ChatProviderFixture::sseReply("Hello from Ollama"));

    wizard->open();
    ASSERT_TRUE(connectThroughSheet(QStringLiteral("ollama"), QStringLiteral("http://127.0.0.1"),
                                    QString::number(ollama.port())))
        << wizard->connectSheet()->statusText().toStdString();
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("ollama"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->modelCount(OnboardingProviderKind::ollama).has_value(); }, 15000));

    const QList<ProviderModelSetupModel::ModelOption> options = listedModels();
    // first() below needs at least one option.
    ASSERT_FALSE(options.isEmpty());
    pickModelInSetupDialog(options.first().value);
    // A failed ASSERT in the helper returns only from the helper; without this check the wizard
    // would be finished with no model picked.
    if (HasFatalFailure()) return;
    finishWizard();
    const QString reply = sendFirstMessage(QStringLiteral("Hi"));
    EXPECT_FALSE(reply.isEmpty());
    // The two counts are added because either path will do. For the same reason the reply is
    // checked for being there, not for its text.
    EXPECT_GE(ollama.requestCount(QStringLiteral("/api/chat")) +
                  ollama.requestCount(QStringLiteral("/v1/chat/completions")),
              1);
}

TEST_F(WelcomeEndToEnd, AnLmStudioServerFromTheWizardAnswersTheFirstMessage)
{
    FakeHttpServer studio;
    ASSERT_TRUE(studio.listen());
    const QByteArray models = TestUtil::fixture(QStringLiteral("clients/lmstudio_v1_models.json"));
    studio.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(models));
    studio.route("GET", QStringLiteral("/api/v0/models"),
                 FakeHttpServer::Response::json(TestUtil::fixture(QStringLiteral("clients/lmstudio_v0_models.json"))));
    studio.route(
        "POST", QStringLiteral("/api/v1/chat"),
        FakeHttpServer::Response::stream({TestUtil::fixture(QStringLiteral("streams/lmstudio_chat_full.sse"))}, 1));
    // Answers a request to load the model, should one come before the chat.
    studio.route("POST", QStringLiteral("/api/v1/models/load"),
                 FakeHttpServer::Response::json(R"({"status":"loaded"})"));

    wizard->open();
    ASSERT_TRUE(connectThroughSheet(QStringLiteral("lmStudio"), QStringLiteral("http://127.0.0.1"),
                                    QString::number(studio.port())))
        << wizard->connectSheet()->statusText().toStdString();
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    // The sheet takes host and port apart; the stored address must be the two joined again, equal
    // to the server's own.
    EXPECT_EQ(settings->settings().serverUrl, studio.baseUrlString());

    const QList<ProviderModelSetupModel::ModelOption> options = listedModels();
    ASSERT_FALSE(options.isEmpty());
    pickModelInSetupDialog(options.first().value);
    if (HasFatalFailure()) return;
    finishWizard();
    const QString reply = sendFirstMessage(QStringLiteral("Hi"));
    EXPECT_FALSE(reply.isEmpty());
    // Exactly one: a single message must not be sent twice.
    EXPECT_EQ(studio.requestCount(QStringLiteral("/api/v1/chat")), 1);
}

} // namespace
