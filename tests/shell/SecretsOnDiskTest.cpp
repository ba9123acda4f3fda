// After the user sets a PIN, an API key and a custom header, no file the app wrote
// holds any of them (nor the PIN's verifier): they live in the secure store only.
#include "applock/AppLockService.h"
#include "models/AppSettings.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "support/TestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SecretsOnDisk, PinApiKeyAndHeaderAreInNoFileTheAppWrote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto backend = std::make_unique<InMemorySecureStore>();
    InMemorySecureStore *keys = backend.get();
    SecretStore secrets(std::move(backend));
    {
        Preferences prefs(dir.filePath(u"preferences.json"_s));
        auto &lock = AppLockService::instance();
        lock.resetForTests();
        lock.setPreferencesForTests(&prefs);
        lock.setSecretStoreForTests(&secrets);
        lock.setIterationsForTests(1000);
        TestUtil::await(lock.enable(u"804613"_s, 6));

        AppSettings settings;
        settings.apiToken = u"sk-live-scan-7731"_s;
        settings.customRequestHeaders = TextMap{{u"X-Team-Token"_s, u"hdr-scan-5520"_s}};
        settings.customHeadersEnabled = true;
        SettingsService service(prefs, secrets);
        TestUtil::await(service.saveSettings(settings));
        lock.resetForTests();
    }
    const QString verifier = keys->entries().value(AppLockService::verifierEntry());
    ASSERT_FALSE(verifier.isEmpty());
    QList<QByteArray> forbidden = {"804613", "sk-live-scan-7731", "hdr-scan-5520"};
    // The verifier's salt and derived key, as stored and as Base64 pieces.
    for (const QString &part : verifier.split(u'$').mid(2))
        forbidden.append(part.toLatin1());

    int files = 0;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ++files;
        for (const QByteArray &secret : forbidden)
            EXPECT_FALSE(bytes.contains(secret)) << secret.constData() << " in " << file.fileName().toStdString();
    }
    EXPECT_GE(files, 1) << "the preferences were written";
}
