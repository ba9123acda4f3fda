// Keys and headers typed into the tool settings' dialogs, or imported from an
// mcp.json, go to the secure store: no file written for the settings holds
// them, and the next start reads them back whole.
#include "support/FakeSettingsServices.h"

#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"
#include "tools/screens/McpImportModel.h"
#include "tools/screens/ToolSettingsModel.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Builds the services for one start of the program, with settings kept in the given preferences
// and secret store. Both are passed by reference, and the test declares them before the provider
// so that they outlive it.
SettingsProvider::Services toolSecretsServices(FakeSettingsServices &fake, Preferences &prefs, SecretStore &secrets)
{
    auto s = fake.make();
    storeSettingsIn(s, prefs, secrets);
    return s;
}

// Every file under `root`, with its bytes.
QList<std::pair<QString, QByteArray>> everyFileUnder(const QString &root)
{
    QList<std::pair<QString, QByteArray>> out;
    // Hidden files and subfolders are included, so a secret in a dot file or a nested folder is
    // found too.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) out.append({path, file.readAll()});
    }
    return out;
}

} // namespace

// Plays two starts of the program. The inner block saves and is torn down, the files it left are
// searched, and then new objects load everything again.
TEST(ToolSettingsSecrets, DialogAndImportCredentialsNeverReachAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Lives outside the block, so it is what carries the secrets over to the second start; the
    // preferences carry the rest through their file.
    SecretStore secrets(std::make_unique<InMemorySecureStore>());
    // The first two are typed into the dialog below, the other two come from the imported fixture.
    const QList<QByteArray> secretTexts = {"typed-key-secret-81", "typed-header-secret-82", "docs-header-secret-71",
                                           "hub-env-secret-72"};
    {
        Preferences prefs(path);
        FakeSettingsServices fake;
        SettingsProvider provider(toolSecretsServices(fake, prefs, secrets));
        ToolSettingsModel page;
        page.setSettingsProvider(&provider);
        // Index -1 adds a server instead of changing a stored one.
        const QVariantMap added =
            page.saveServer(-1, QStringLiteral("Typed"), QStringLiteral("https://typed.example.test/mcp"),
                            QStringLiteral("typed-key-secret-81"), QStringLiteral("X-Api-Key: typed-header-secret-82"));
        ASSERT_TRUE(added.value(QStringLiteral("ok")).toBool());
        McpImportModel import;
        import.setText(QString::fromUtf8(TestUtil::fixture(QStringLiteral("mcp/http-with-headers.json"))));
        import.parse();
        ASSERT_TRUE(import.parsed()) << import.error().toStdString();
        page.importSelected(&import);
        // One typed server and two imported ones.
        ASSERT_EQ(provider.settings().mcpServers->size(), 3);
        // Saving is asynchronous, so it must be finished before the block ends and the files are
        // read.
        TestUtil::await(provider.flushPendingSave());
    }

    const auto files = everyFileUnder(dir.path());
    ASSERT_FALSE(files.isEmpty());
    // Guards against an empty success: the typed server's address must turn up in some file, or
    // the missing secrets would only show that nothing was saved.
    bool sawServers = false;
    for (const auto &[file, bytes] : files) {
        sawServers = sawServers || bytes.contains("typed.example.test");
        for (const QByteArray &secret : secretTexts)
            EXPECT_FALSE(bytes.contains(secret)) << secret.constData() << " in " << file.toStdString();
    }
    EXPECT_TRUE(sawServers);

    // The next start has every key and header back.
    Preferences prefs(path);
    FakeSettingsServices fake;
    SettingsProvider provider(toolSecretsServices(fake, prefs, secrets));
    TestUtil::await(provider.loadSettings());
    ASSERT_TRUE(provider.settings().mcpServers);
    const QList<McpServerConfig> servers = *provider.settings().mcpServers;
    ASSERT_EQ(servers.size(), 3);
    // The key was typed bare and comes back with "Bearer " in front of it.
    EXPECT_EQ(servers[0].authorization, QStringLiteral("Bearer typed-key-secret-81"));
    EXPECT_EQ(servers[0].headers->value(QStringLiteral("X-Api-Key")), QStringLiteral("typed-header-secret-82"));
    EXPECT_EQ(servers[1].headers->value(QStringLiteral("X-Api-Key")), QStringLiteral("docs-header-secret-71"));
    // An imported Authorization header stays among the headers.
    EXPECT_EQ(servers[2].headers->value(QStringLiteral("Authorization")), QStringLiteral("Bearer hub-env-secret-72"));
}
