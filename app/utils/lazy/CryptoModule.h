#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// OpenSSL's libcrypto, in the module libparvel-crypto.so so that only a
// process that locks, backs up or serves over the LAN maps it (its
// relocations alone kept 1.4 MB resident in every idle process).
class CryptoModule
{
public:
    // The module's file (libparvel-crypto.so) and its entry,
    // extern "C" const CryptoModule *parvelCryptoModule();
    static constexpr char kModuleName[] = "parvel-crypto";
    static constexpr char kModuleEntry[] = "parvelCryptoModule";

    // `count` bytes from the secure random source; none when it fails.
    virtual std::optional<QByteArray> randomBytes(int count) const = 0;
    // PBKDF2 with HMAC-SHA256; none when it fails.
    virtual std::optional<QByteArray> pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                                   int length) const = 0;
    virtual std::optional<QByteArray> hmacSha256(const QByteArray &key, const QByteArray &message) const = 0;
    // AES-256-GCM: the cipher text with the tag of `tagBytes` appended, and
    // back; none when it fails (or, opening, when the tag does not match).
    virtual std::optional<QByteArray> sealAes256Gcm(const QByteArray &key, const QByteArray &nonce,
                                                    const QByteArray &plain, const QByteArray &aad,
                                                    int tagBytes) const = 0;
    virtual std::optional<QByteArray> openAes256Gcm(const QByteArray &key, const QByteArray &nonce,
                                                    const QByteArray &sealed, const QByteArray &aad,
                                                    int tagBytes) const = 0;
    // Releases this thread's OpenSSL state (a pool thread's exit may come
    // after OpenSSL's own exit handler has stopped tracking threads).
    virtual void releaseThreadState() const = 0;
    // A new P-256 key and a self-signed certificate for it (ten years, a
    // random serial, subject and issuer CN and O), both as PEM: {certificate,
    // key}. Throws std::runtime_error "certificate generation failed at <step>".
    virtual std::pair<QString, QString> selfSignedCertificate(const char *commonName,
                                                              const char *organization) const = 0;

protected:
    ~CryptoModule() = default;
};
