/*
 * Keeps the LAN identity across runs in two places that must be read together: a JSON file with
 * certificate and fingerprint, and a secret store entry with the private key. load() joins the two
 * halves and lets DesktopLanIdentity::fromJson() judge them, while save() splits them again.
 * loadOrCreate() is the path the server takes: a load that yields nothing, for whatever reason,
 * leads to a new identity that is saved before it is returned.
 */
#include "desktop/homehost/lan/DesktopLanIdentityStore.h"

#include "services/http/ClientLog.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/JsonInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// Throws std::runtime_error when the folder or the file cannot be written. The document names its
// two fields explicitly instead of using toJson(), which would put the private key into the file.
void writeLanIdentityFile(const QString &path, const DesktopLanIdentity &identity)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create the folder of " + path.toStdString());
    const OrderedJson document{{"certificate", identity.certificate.toStdString()},
                               {"fingerprint", identity.fingerprint.toStdString()}};
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failure
    // midway leaves the former file intact. commit() also reports an earlier write error, which is
    // why the write itself is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(QByteArray::fromStdString(document.dump()));
    if (!file.commit()) throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

DesktopLanIdentityStore::DesktopLanIdentityStore(std::function<QString()> file, SecretStore *secrets)
    : m_file(std::move(file)), m_secrets(secrets)
{
}

SecretStore &DesktopLanIdentityStore::_secrets() const
{
    // The shared store is looked up only when none was passed in, so a test with its own store
    // does not touch it.
    return m_secrets ? *m_secrets : SecretStore::instance();
}

QCoro::Task<std::optional<DesktopLanIdentity>> DesktopLanIdentityStore::load()
{
    const QString path = m_file();
    std::optional<DesktopLanIdentity> identity;
    QString failure;
    try {
        QFile file(path);
        // No file is the normal first run: the result is empty and nothing is logged.
        if (!file.exists()) co_return identity;
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        OrderedJson document = JsonInput::parse<OrderedJson>(file.readAll().toStdString(), false);
        file.close();
        if (!document.is_object()) co_return identity;
        // An older file carries the key as a non-empty string. That key is used directly, and the
        // secret store is not asked for it.
        const bool olderForm = document.contains("privateKey") && document["privateKey"].is_string() &&
                               !document["privateKey"].get_ref<const std::string &>().empty();
        if (!olderForm) {
            const std::optional<QString> key =
                co_await _secrets().loadString(Preferences::instance(), QString::fromLatin1(kSecretKey));
            // A certificate without its key cannot serve TLS, so this counts as having no identity
            // and loadOrCreate() makes a new one.
            if (!key) co_return identity;
            document["privateKey"] = key->toStdString();
        }
        identity = DesktopLanIdentity::fromJson(document);
        if (identity && olderForm) {
            // The key leaves the file for the secure store.
            co_await save(*identity);
        }
        m_ephemeral = false;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        // Also drops an identity that was read well but whose move out of the older file failed in
        // save().
        identity.reset();
    }
    if (!failure.isEmpty()) clientLog(QStringLiteral("🖥️ LAN identity: load failed (%1)").arg(failure));
    co_return identity;
}

// The identity is taken by value because the coroutine may suspend in the secret store while the
// caller's object goes away.
QCoro::Task<void> DesktopLanIdentityStore::save(DesktopLanIdentity identity)
{
    const bool stored =
        co_await _secrets().saveString(Preferences::instance(), QString::fromLatin1(kSecretKey), identity.privateKey);
    // A refused key does not stop the save: the file is still written without it, and this flag
    // lets the server's status line warn the user.
    m_ephemeral = !stored;
    writeLanIdentityFile(m_file(), identity);
}

QCoro::Task<DesktopLanIdentity> DesktopLanIdentityStore::loadOrCreate()
{
    const std::optional<DesktopLanIdentity> loaded = co_await load();
    if (loaded) co_return *loaded;
    const DesktopLanIdentity identity = co_await DesktopLanIdentity::generateInBackground();
    co_await save(identity);
    co_return identity;
}

QCoro::Task<void> DesktopLanIdentityStore::deleteIdentity()
{
    // The file goes first. Without it load() returns before asking for a key, so a key left behind
    // by a failure below is not picked up.
    QFile::remove(m_file());
    try {
        co_await _secrets().saveString(Preferences::instance(), QString::fromLatin1(kSecretKey), std::nullopt);
    } catch (...) {
        // Failures are ignored: the next identity replaces the key anyway.
    }
    m_ephemeral = false;
}
