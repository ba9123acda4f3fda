// The LAN server's self-signed identity: what the certificate holds, and how
// the store keeps the key out of the file and replaces what does not fit.
#include "desktop/homehost/lan/DesktopLanIdentity.h"
#include "desktop/homehost/lan/DesktopLanIdentityStore.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"
#include "utils/CertificateFingerprint.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

OrderedJson identityFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return OrderedJson::parse(file.readAll().toStdString());
}

void writeIdentityFile(const QString &path, const OrderedJson &document)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(document.dump()));
}

} // namespace

TEST(LanIdentity, GeneratesASelfSignedP256CertificateThatPhonesCanPin)
{
    const DesktopLanIdentity identity = DesktopLanIdentity::generate();
    const QSslCertificate certificate(identity.certificate.toLatin1(), QSsl::Pem);
    ASSERT_FALSE(certificate.isNull());
    EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Parvel Zudu")});
    EXPECT_EQ(certificate.subjectInfo(QSslCertificate::Organization), QStringList{QStringLiteral("Parvel")});
    EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Parvel Zudu")});
    EXPECT_EQ(certificate.version(), "3");
    EXPECT_TRUE(certificate.isSelfSigned());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_LE(std::abs(certificate.effectiveDate().secsTo(now.addDays(-1))), 60);
    EXPECT_LE(std::abs(certificate.expiryDate().secsTo(now.addDays(-1).addDays(3650))), 60);
    EXPECT_EQ(certificate.publicKey().algorithm(), QSsl::Ec);
    EXPECT_EQ(certificate.publicKey().length(), 256);
    EXPECT_TRUE(identity.privateKey.startsWith(QStringLiteral("-----BEGIN EC PRIVATE KEY-----")));
    EXPECT_FALSE(QSslKey(identity.privateKey.toLatin1(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey).isNull());
    EXPECT_EQ(identity.fingerprint,
              QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(DesktopLanIdentity::derOf(identity.certificate), certificate.toDer());
    EXPECT_TRUE(certificateMatchesPin(certificate.toDer(), identity.fingerprint.toUpper()));

    const DesktopLanIdentity other = TestUtil::await(DesktopLanIdentity::generateInBackground());
    EXPECT_NE(other.fingerprint, identity.fingerprint);
    EXPECT_NE(QSslCertificate(other.certificate.toLatin1()).serialNumber(), certificate.serialNumber());
    EXPECT_FALSE(certificate.extensions().size());

    // OpenSSL itself reads it as an ecdsa-with-SHA256 certificate on prime256v1.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-text")});
    ASSERT_TRUE(openssl.waitForStarted());
    openssl.write(identity.certificate.toLatin1());
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished());
    const QString text = QString::fromUtf8(openssl.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("ecdsa-with-SHA256"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("prime256v1"))) << text.toStdString();
}

TEST(LanIdentity, FromJsonRefusesPartsThatDoNotBelongTogether)
{
    const DesktopLanIdentity identity = DesktopLanIdentity::generate();
    OrderedJson map = identity.toJson();
    ASSERT_TRUE(DesktopLanIdentity::fromJson(map));
    map["fingerprint"] = identity.fingerprint.toUpper().toStdString();
    EXPECT_TRUE(DesktopLanIdentity::fromJson(map));
    map["fingerprint"] = "not a fingerprint";
    EXPECT_EQ(DesktopLanIdentity::fromJson(map)->fingerprint, identity.fingerprint);
    map["fingerprint"] = std::string(64, 'a');
    EXPECT_FALSE(DesktopLanIdentity::fromJson(map));
    EXPECT_FALSE(
        DesktopLanIdentity::fromJson({{"certificate", identity.certificate.toStdString()}, {"privateKey", ""}}));
    EXPECT_FALSE(DesktopLanIdentity::fromJson({{"certificate", 5}, {"privateKey", "k"}}));
    EXPECT_FALSE(DesktopLanIdentity::fromJson(OrderedJson::array()));
}

class LanIdentityStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<InMemorySecureStore>();
        keyring = backend.get();
        secrets = std::make_unique<SecretStore>(std::move(backend));
        path = QDir(dir.path()).filePath(QStringLiteral("support/desktop_lan_identity.json"));
        const QString file = path;
        store = std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get());
    }

    QTemporaryDir dir;
    QString path;
    InMemorySecureStore *keyring = nullptr;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DesktopLanIdentityStore> store;
};

TEST_F(LanIdentityStoreTest, KeepsTheKeyInTheSecureStoreAndReusesTheIdentity)
{
    EXPECT_FALSE(TestUtil::await(store->load()));
    const DesktopLanIdentity made = TestUtil::await(store->loadOrCreate());
    const OrderedJson file = identityFile(path);
    EXPECT_EQ(file, OrderedJson({{"certificate", made.certificate.toStdString()},
                                 {"fingerprint", made.fingerprint.toStdString()}}));
    EXPECT_TRUE(keyring->entries().contains(QString::fromLatin1(DesktopLanIdentityStore::kSecretKey)));
    EXPECT_FALSE(store->isEphemeral());

    const DesktopLanIdentity again = TestUtil::await(store->loadOrCreate());
    EXPECT_EQ(again.fingerprint, made.fingerprint);
    EXPECT_EQ(again.privateKey, made.privateKey);

    TestUtil::await(store->deleteIdentity());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(keyring->entries().contains(QString::fromLatin1(DesktopLanIdentityStore::kSecretKey)));
    EXPECT_NE(TestUtil::await(store->loadOrCreate()).fingerprint, made.fingerprint);
}

TEST_F(LanIdentityStoreTest, AFileThatDoesNotMatchItsCertificateIsReplaced)
{
    const DesktopLanIdentity made = TestUtil::await(store->loadOrCreate());
    OrderedJson file = identityFile(path);
    file["fingerprint"] = std::string(64, 'b');
    writeIdentityFile(path, file);
    EXPECT_FALSE(TestUtil::await(store->load()));
    const DesktopLanIdentity replaced = TestUtil::await(store->loadOrCreate());
    EXPECT_NE(replaced.fingerprint, made.fingerprint);
    EXPECT_EQ(identityFile(path)["fingerprint"], replaced.fingerprint.toStdString());

    writeIdentityFile(path, OrderedJson::array());
    EXPECT_FALSE(TestUtil::await(store->load()));
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{not json");
    garbage.close();
    EXPECT_FALSE(TestUtil::await(store->load()));
}

TEST_F(LanIdentityStoreTest, AnOlderFileWithTheKeyHasItMovedToTheSecureStore)
{
    const DesktopLanIdentity identity = DesktopLanIdentity::generate();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeIdentityFile(path, identity.toJson());
    const std::optional<DesktopLanIdentity> loaded = TestUtil::await(store->load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fingerprint, identity.fingerprint);
    EXPECT_FALSE(identityFile(path).contains("privateKey"));
    EXPECT_TRUE(keyring->entries()
                    .value(QString::fromLatin1(DesktopLanIdentityStore::kSecretKey))
                    .contains(QStringLiteral("EC PRIVATE KEY")));
}

TEST_F(LanIdentityStoreTest, WithoutAKeyringTheKeyLivesForThisRunOnly)
{
    keyring->setAvailable(false);
    const DesktopLanIdentity made = TestUtil::await(store->loadOrCreate());
    EXPECT_TRUE(store->isEphemeral());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("PRIVATE KEY"));
    EXPECT_TRUE(keyring->entries().isEmpty());
    EXPECT_FALSE(made.privateKey.isEmpty());
}
