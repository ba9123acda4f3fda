#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct z_stream_s;

// The sealed form of a backup: gzip of the document, then AES-256-GCM under a
// key derived from the passphrase (PBKDF2-HMAC-SHA256). Blob layout: 0x01,
// 16-byte salt, 12-byte nonce, ciphertext, 16-byte tag; no associated data.
// Every function here is synchronous and meant for a pool thread.
namespace BackupCrypto
{

constexpr int kIterations = 100000;
constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kMinBlobBytes = 1 + kSaltBytes + kNonceBytes + kTagBytes;
constexpr char kFormatByte = 0x01;

// A blob that cannot be opened; what() is the message shown as it is.
class DecryptionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
// The passphrase's UTF-8 bytes exactly as typed.
QByteArray deriveKey(const QString &passphrase, const QByteArray &salt);

// AES-256-GCM with a 12-byte nonce: ciphertext followed by the 16-byte tag;
// open gives none when the tag does not match.
QByteArray sealGcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain,
                   const QByteArray &aad = QByteArray());
std::optional<QByteArray> openGcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &sealed,
                                  const QByteArray &aad = QByteArray());

// Twelve random bytes and four bytes of the clock's microseconds within the
// millisecond.
QByteArray makeSalt();
// A fresh salt and the key the passphrase gives with it: the slow part of
// sealing, which can run while the plain text is still being made.
struct SealingKey {
    QByteArray salt;
    QByteArray key;
};
SealingKey makeSealingKey(const QString &passphrase);
QByteArray encrypt(const QByteArray &plain, const QString &passphrase);
QByteArray encrypt(const QByteArray &plain, const SealingKey &key);
// Throws DecryptionError with the user's text.
QByteArray decrypt(const QByteArray &blob, const QString &passphrase);

// gzip (deflate level 6, 15-bit window, memory level 8, gzip header).
QByteArray gzip(const QByteArray &data, int level = 6);
// Throws std::runtime_error for data that is not gzip, or inflates past what
// memory can hold.
QByteArray gunzip(const QByteArray &data);

// A gzip member inflated a piece at a time, so a restore never holds the
// whole document; `maxOutput` bounds what it may inflate in all. The data
// must outlive the reader.
class GunzipReader
{
public:
    GunzipReader(QByteArrayView data, qint64 maxOutput);
    ~GunzipReader();
    GunzipReader(const GunzipReader &) = delete;
    GunzipReader &operator=(const GunzipReader &) = delete;

    // Up to `capacity` inflated bytes into `out`; 0 once the member has ended.
    // Throws std::runtime_error for data that is not gzip (or goes on after the
    // member) and for output beyond `maxOutput`.
    qsizetype read(char *out, qsizetype capacity);
    qint64 produced() const { return m_produced; }

private:
    std::unique_ptr<z_stream_s> m_stream;
    qint64 m_maxOutput;
    qint64 m_produced = 0;
    bool m_ended = false;
};

// What a restore refuses to inflate past: a message every size cap ends with.
extern const char *const kTooLargeToRestore;

// gzip as above, fed a piece at a time: only the compressed bytes are kept,
// never the whole input.
class GzipWriter
{
public:
    explicit GzipWriter(int level = 6);
    ~GzipWriter();
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    void append(const char *data, qsizetype size);
    void append(const std::string &text) { append(text.data(), qsizetype(text.size())); }
    // The whole gzip member; the writer takes nothing more afterwards.
    QByteArray finish();

private:
    void deflatePending(bool last);
    void deflateBytes(const char *data, qsizetype size, bool last);

    std::unique_ptr<z_stream_s> m_stream;
    std::string m_pending;
    QByteArray m_out;
    bool m_finished = false;
};

} // namespace BackupCrypto
