#pragma once

#include "desktop/homehost/lan/DesktopLanIdentity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SecretStore;

// Where the LAN identity is kept: the certificate and its fingerprint in a
// file, the private key in the secure store. When no keyring answers the key
// lasts for this run only (never written in clear), and phones must pair
// again after a restart.
class DesktopLanIdentityStore
{
public:
    static constexpr const char *kSecretKey = "desktop_lan_identity_key";
    static constexpr const char *kFileName = "desktop_lan_identity.json";

    // `file` yields the identity file's path (looked up on each use).
    explicit DesktopLanIdentityStore(std::function<QString()> file, SecretStore *secrets = nullptr);

    QCoro::Task<std::optional<DesktopLanIdentity>> load();
    // Throws std::runtime_error when the file cannot be written.
    QCoro::Task<void> save(DesktopLanIdentity identity);
    QCoro::Task<DesktopLanIdentity> loadOrCreate();
    QCoro::Task<void> deleteIdentity();

    // The key of the identity in use could not reach the secure store.
    bool isEphemeral() const { return m_ephemeral; }

private:
    SecretStore &_secrets() const;

    std::function<QString()> m_file;
    SecretStore *m_secrets = nullptr;
    bool m_ephemeral = false;
};
