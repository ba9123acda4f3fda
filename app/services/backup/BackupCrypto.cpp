/*
 * Seals bytes under a passphrase, opens them again, and does gzip in one call or piece by piece.
 * encrypt joins format byte, salt, nonce and sealed bytes into one blob; decrypt cuts it at the
 * same offsets and derives the key again from the salt it finds there. Cipher, key derivation and
 * random bytes come from a module reached through crypto(), while zlib is called directly.
 * Failures are thrown, except that openGcm answers a refused input with an empty optional. The
 * gzip reader and writer each own a z_stream that carries state from call to call.
 */
#include "services/backup/BackupCrypto.h"

#include "utils/LazyModule.h"
#include "utils/lazy/CryptoModule.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace
{

const char *const kUnknownFormat = "Unknown encryption version or corrupt backup.";
const char *const kDecryptionFailed = "Decryption failed — wrong passphrase or corrupted backup.";

// OpenSSL comes with the module, loaded by the first backup.
const CryptoModule &crypto()
{
    // Throwing here spares the callers a null check; the loader's reason becomes part of the
    // message.
    QString why;
    const CryptoModule *module = ModuleLoader::shared().interface<CryptoModule>(&why);
    if (!module) throw std::runtime_error("Encryption is unavailable: " + why.toStdString());
    return *module;
}

QByteArray randomBytes(int count)
{
    std::optional<QByteArray> bytes = crypto().randomBytes(count);
    // An empty optional becomes an exception, so no salt or nonce is ever built from missing
    // bytes.
    if (!bytes) throw std::runtime_error("The secure random source failed.");
    return *bytes;
}

// Pool threads release their OpenSSL state now, not at a thread exit that
// may come after OpenSSL's own exit handler.
void releaseThreadState()
{
    // Asks the loader directly because crypto() would throw without a module; here that case just
    // means there is nothing to release.
    QString why;
    if (const CryptoModule *module = ModuleLoader::shared().interface<CryptoModule>(&why)) module->releaseThreadState();
}

} // namespace

namespace BackupCrypto
{

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    std::optional<QByteArray> key = crypto().pbkdf2Sha256(password, salt, iterations, length);
    if (!key) throw std::runtime_error("Key derivation failed.");
    return *key;
}

// The iteration count is not stored in the blob. Changing kIterations would give another key for
// blobs already written, and they would no longer open although their format byte still matches.
QByteArray deriveKey(const QString &passphrase, const QByteArray &salt)
{
    return pbkdf2Sha256(passphrase.toUtf8(), salt, kIterations, kKeyBytes);
}

QByteArray sealGcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain, const QByteArray &aad)
{
    // The key's size is checked first: the cipher reads a whole key's bytes.
    std::optional<QByteArray> sealed;
    // A key of the wrong size leaves the optional empty and so ends in the same exception as a
    // failed cipher call.
    if (key.size() == kKeyBytes) sealed = crypto().sealAes256Gcm(key, nonce, plain, aad, kTagBytes);
    if (!sealed) throw std::runtime_error("Encryption failed.");
    return *sealed;
}

std::optional<QByteArray> openGcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &sealed,
                                  const QByteArray &aad)
{
    // Exactly 16 bytes pass, being the tag of an empty plain text; 15 cannot even hold a tag.
    if (sealed.size() < kTagBytes || key.size() != kKeyBytes) return std::nullopt;
    return crypto().openAes256Gcm(key, nonce, sealed, aad, kTagBytes);
}

QByteArray makeSalt()
{
    // Twelve bytes here and four from the loop make the 16 of kSaltBytes. encrypt appends the salt
    // without a length field, so another total would shift the nonce and the sealed part for
    // decrypt.
    QByteArray salt = randomBytes(12);
    for (int i = 0; i < 4; ++i) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The remainder is 0 to 999 and the mask keeps its low eight bits: 999 becomes 231.
        salt.append(char(quint8((micros % 1000) & 0xFF)));
    }
    return salt;
}

SealingKey makeSealingKey(const QString &passphrase)
{
    SealingKey sealing;
    // The salt comes first because the key is derived from it, and both are returned because the
    // blob must carry the salt.
    sealing.salt = makeSalt();
    sealing.key = deriveKey(passphrase, sealing.salt);
    releaseThreadState();
    return sealing;
}

QByteArray encrypt(const QByteArray &plain, const QString &passphrase)
{
    // Each call pays for a new salt and key derivation; the other overload reuses a key made
    // beforehand.
    return encrypt(plain, makeSealingKey(passphrase));
}

QByteArray encrypt(const QByteArray &plain, const SealingKey &key)
{
    // Drawn anew for each blob, since one SealingKey may seal several and GCM breaks down when a
    // nonce repeats under the same key.
    const QByteArray nonce = randomBytes(kNonceBytes);
    QByteArray blob;
    // The fixed parts come to 1 + 16 + 12 + 16 = 45 bytes on top of the plain text.
    blob.reserve(1 + kSaltBytes + kNonceBytes + plain.size() + kTagBytes);
    blob.append(kFormatByte);
    blob.append(key.salt);
    blob.append(nonce);
    blob.append(sealGcm(key.key, nonce, plain));
    releaseThreadState();
    return blob;
}

QByteArray decrypt(const QByteArray &blob, const QString &passphrase)
{
    // The size is tested first so that at(0) is valid. The minimum of 45 bytes is a blob whose
    // plain text is empty.
    if (blob.size() < kMinBlobBytes || blob.at(0) != kFormatByte) throw DecryptionError(kUnknownFormat);
    crypto(); // a missing module is its own failure, not a wrong passphrase
    const QByteArray salt = blob.mid(1, kSaltBytes);
    // The salt takes bytes 1 to 16, the nonce 17 to 28, and the sealed part starts at 29.
    const QByteArray nonce = blob.mid(1 + kSaltBytes, kNonceBytes);
    // The sealed part read where it lies: a copy would hold the blob twice.
    const qsizetype sealedStart = 1 + kSaltBytes + kNonceBytes;
    // fromRawData does not own the bytes, so this array must not outlive blob.
    const QByteArray sealed = QByteArray::fromRawData(blob.constData() + sealedStart, blob.size() - sealedStart);
    std::optional<QByteArray> plain;
    // An exception from derivation or the cipher is reported like a tag that does not match.
    // Catching it also lets the thread state be released below on either outcome.
    try {
        plain = openGcm(deriveKey(passphrase, salt), nonce, sealed);
    } catch (const std::exception &) {
        plain.reset();
    }
    releaseThreadState();
    if (!plain) throw DecryptionError(kDecryptionFailed);
    return std::move(*plain);
}

QByteArray gzip(const QByteArray &data, int level)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Compression failed.");
    // deflateBound is the worst case for this input, so one Z_FINISH call has room to complete and
    // any result but Z_STREAM_END is a failure.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("Compression failed.");
    out.resize(produced);
    return out;
}

QByteArray gunzip(const QByteArray &data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("Decompression failed.");
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    constexpr qsizetype kChunk = 1 << 20;
    // A QByteArray holds somewhat less than 2 GiB.
    constexpr qsizetype kMaxOut = std::numeric_limits<int>::max() - kChunk;
    // The member's last four bytes say its size (modulo 4 GiB): room for it
    // at once, so a large document is not moved and remapped as it grows.
    // Only a hint, bounded by what deflate can expand to.
    if (data.size() >= 18) {
        const auto *tail = reinterpret_cast<const unsigned char *>(data.constData() + data.size() - 4);
        // The size is little-endian: the bytes 00 10 00 00 give 4096.
        const qsizetype stated =
            qsizetype(tail[0]) | qsizetype(tail[1]) << 8 | qsizetype(tail[2]) << 16 | qsizetype(tail[3]) << 24;
        constexpr qsizetype kMaxRatio = 1032;
        // The stated size is just input, so a 10,000-byte member that claims 3 GiB reserves at
        // most 10,320,000 bytes.
        out.reserve(std::min({stated + 1, data.size() * kMaxRatio, kMaxOut}));
    }
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Tested before growing: a size up to kMaxOut plus one chunk still stays within the int
        // maximum.
        if (out.size() > kMaxOut) {
            inflateEnd(&stream);
            throw std::runtime_error("Backup is too large to restore on this device.");
        }
        const qsizetype before = out.size();
        // Within the room reserved while there is some.
        const qsizetype room = out.capacity() - before;
        // With a capacity of 2,500,000 the steps are 1,048,576 twice and then 402,848; after that
        // each pass asks for a whole chunk.
        const qsizetype step = room > 0 ? std::min(kChunk, room) : kChunk;
        out.resize(before + step);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = uInt(step);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + step - qsizetype(stream.avail_out));
        if (rc == Z_STREAM_END) break;
        // Input used up with output room to spare means a truncated member. If the output was full
        // as well, zlib may still hold bytes, so another pass runs.
        if (rc != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            inflateEnd(&stream);
            throw std::runtime_error("The backup data is not valid gzip.");
        }
    }
    // Bytes after the gzip member are not part of a backup.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing) throw std::runtime_error("The backup data is not valid gzip.");
    return out;
}

// A namespace-level const is local to its file by default; the extern declaration in the header
// gives this one external linkage.
const char *const kTooLargeToRestore = "Backup is too large to restore on this device.";

GunzipReader::GunzipReader(QByteArrayView data, qint64 maxOutput)
    : m_stream(std::make_unique<z_stream>()), m_maxOutput(maxOutput)
{
    if (inflateInit2(m_stream.get(), 15 + 16) != Z_OK) {
        m_stream.reset();
        throw std::runtime_error("Decompression failed.");
    }
    // The bytes are not copied: zlib keeps this pointer between reads.
    m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    m_stream->avail_in = uInt(data.size());
}

GunzipReader::~GunzipReader()
{
    if (m_stream) inflateEnd(m_stream.get());
}

qsizetype GunzipReader::read(char *out, qsizetype capacity)
{
    // A capacity of 0 also answers 0, so 0 means the end just when the caller offered room.
    if (m_ended || capacity <= 0) return 0;
    z_stream &stream = *m_stream;
    const char *const notGzip = "The backup data is not valid gzip.";
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        // avail_out is narrower than qsizetype, so a larger capacity is served in part and the
        // caller reads again.
        stream.avail_out = uInt(std::min<qsizetype>(capacity, std::numeric_limits<uInt>::max()));
        const uInt room = stream.avail_out;
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const qsizetype got = qsizetype(room - stream.avail_out);
        m_produced += got;
        // Output of exactly m_maxOutput bytes passes. The excess is noticed after inflate has
        // written it, but never beyond the caller's capacity.
        if (m_produced > m_maxOutput) throw std::runtime_error(kTooLargeToRestore);
        if (rc == Z_STREAM_END) {
            // Bytes after the gzip member are not part of a backup.
            if (stream.avail_in != 0) throw std::runtime_error(notGzip);
            m_ended = true;
            return got;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && got > 0)) throw std::runtime_error(notGzip);
        // Returns with whatever came out, often less than capacity. A pass that consumed just
        // header bytes yields nothing and goes round again.
        if (got > 0) return got;
        // No output and nothing left to read: the member was cut short.
        if (stream.avail_in == 0) throw std::runtime_error(notGzip);
    }
}

namespace
{
// Input is handed to deflate in pieces of this size.
constexpr std::size_t kGzipPendingBytes = 1 << 20;
} // namespace

GzipWriter::GzipWriter(int level) : m_stream(std::make_unique<z_stream>())
{
    if (deflateInit2(m_stream.get(), level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        m_stream.reset();
        throw std::runtime_error("Compression failed.");
    }
    m_pending.reserve(kGzipPendingBytes);
}

GzipWriter::~GzipWriter()
{
    if (m_stream) deflateEnd(m_stream.get());
}

void GzipWriter::append(const char *data, qsizetype size)
{
    if (m_finished) throw std::logic_error("gzip already finished");
    // A large piece goes to deflate as it is, without a copy.
    if (m_pending.empty() && std::size_t(size) >= kGzipPendingBytes) {
        deflateBytes(data, size, false);
        return;
    }
    m_pending.append(data, std::size_t(size));
    if (m_pending.size() >= kGzipPendingBytes) deflatePending(false);
}

QByteArray GzipWriter::finish()
{
    if (m_finished) throw std::logic_error("gzip already finished");
    // Runs even with nothing pending, because Z_FINISH writes the trailer; a writer that was fed
    // nothing still gives a valid empty member.
    deflatePending(true);
    m_finished = true;
    m_out.squeeze();
    return std::move(m_out);
}

void GzipWriter::deflatePending(bool last)
{
    deflateBytes(m_pending.data(), qsizetype(m_pending.size()), last);
    m_pending.clear();
}

void GzipWriter::deflateBytes(const char *data, qsizetype size, bool last)
{
    z_stream &stream = *m_stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
        const qsizetype before = m_out.size();
        // The bound covers the bytes handed in now, while deflate may still hold earlier ones. The
        // loop therefore repeats until the input is taken or, for the last piece, the stream has
        // ended.
        const qsizetype room = qsizetype(deflateBound(&stream, stream.avail_in)) + 64;
        // Grows geometrically, so appending stays linear.
        if (m_out.capacity() < before + room) m_out.reserve(std::max(before + room, m_out.capacity() * 2));
        m_out.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef *>(m_out.data() + before);
        stream.avail_out = uInt(room);
        rc = deflate(&stream, flush);
        // Cut back to what was written, so the next pass continues right behind it.
        m_out.resize(before + room - qsizetype(stream.avail_out));
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("Compression failed.");
    } while (last ? rc != Z_STREAM_END : stream.avail_in > 0);
}

} // namespace BackupCrypto
