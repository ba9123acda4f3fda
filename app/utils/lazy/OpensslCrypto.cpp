/*
 * Implements CryptoModule on OpenSSL's libcrypto and hands out one shared instance through a C
 * entry function. The byte operations report failure as an empty optional, while certificate
 * making throws through lanIdentityCheck() with the name of the failed step. OpenSSL objects live
 * in unique_ptr holders, so each early return or exception frees them. The class has no fields,
 * and each call builds what it needs.
 */
#include "utils/ModuleEntry.h"
#include "utils/lazy/CryptoModule.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{

// The free function is a template argument, so the deleter holds no state and calls it directly.
// It has to return void: BIO_free returns int and would not fit, BIO_free_all does.
template <typename T, void (*Free)(T *)> struct OpensslDeleter {
    void operator()(T *p) const { Free(p); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, OpensslDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpensslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpensslDeleter<X509, X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, OpensslDeleter<X509_REQ, X509_REQ_free>>;
using BioPtr = std::unique_ptr<BIO, OpensslDeleter<BIO, BIO_free_all>>;
using EncoderPtr = std::unique_ptr<OSSL_ENCODER_CTX, OpensslDeleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Throwing unwinds selfSignedCertificate(), whose holders then free whatever was made so far.
void lanIdentityCheck(bool ok, const char *step)
{
    if (!ok) throw std::runtime_error(std::string("certificate generation failed at ") + step);
}

QString bioText(BIO *bio)
{
    // The BIO keeps ownership of this memory, so the text is copied into the QString while the BIO
    // is alive. PEM is plain ASCII, which Latin-1 reads unchanged.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, size);
}

// Masking off the top bit of 32 random bits keeps every result equally likely, since the range is
// a power of two: 0xFFFFFFFF becomes 0x7FFFFFFF.
quint64 uniformBelow2To31()
{
    quint32 value = 0;
    lanIdentityCheck(RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) == 1, "random");
    return value & 0x7fffffffu;
}

class OpensslCrypto final : public CryptoModule
{
public:
    std::optional<QByteArray> randomBytes(int count) const override
    {
        // Left unfilled because RAND_bytes overwrites all of it; on failure the array is dropped
        // and never returned.
        QByteArray bytes(count, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1) return std::nullopt;
        return bytes;
    }

    std::optional<QByteArray> pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                           int length) const override
    {
        // `length` counts bytes of derived key, not bits or hex digits.
        QByteArray key(length, Qt::Uninitialized);
        const bool derived =
            PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytesOf(salt), int(salt.size()), iterations,
                              EVP_sha256(), length, reinterpret_cast<unsigned char *>(key.data())) == 1;
        if (!derived) return std::nullopt;
        return key;
    }

    std::optional<QByteArray> hmacSha256(const QByteArray &key, const QByteArray &message) const override
    {
        // The buffer fits the longest digest OpenSSL has; SHA-256 fills 32 bytes of it, and
        // macLength trims the result to that.
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int macLength = 0;
        if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytesOf(message), size_t(message.size()), mac,
                  &macLength))
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(mac), int(macLength));
    }

    // The result is cipher text followed by tag, the layout openAes256Gcm() expects, so both must
    // be given the same tagBytes. The nonce is not part of it: the caller has to keep it for
    // opening, and must not use it twice with one key.
    std::optional<QByteArray> sealAes256Gcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain,
                                            const QByteArray &aad, int tagBytes) const override
    {
        CipherContext ctx(EVP_CIPHER_CTX_new());
        // GCM does not pad, so 100 bytes of plain text with a 16-byte tag need exactly 116.
        QByteArray out(plain.size() + tagBytes, Qt::Uninitialized);
        auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
        int written = 0;
        int last = 0;
        // The order matters: cipher first, then the nonce length, and only then key and nonce, as
        // the nonce is read at the length set. Additional data goes in before the text, with a
        // null output because it is authenticated but not written out. The tag exists only after
        // the final call. The chain stops at the first step that fails, including a context that
        // could not be made.
        const bool ok =
            ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
            (aad.isEmpty() || EVP_EncryptUpdate(ctx.get(), nullptr, &last, bytesOf(aad), int(aad.size())) == 1) &&
            EVP_EncryptUpdate(ctx.get(), outBytes, &written, bytesOf(plain), int(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), outBytes + written, &last) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, outBytes + written + last) == 1;
        if (!ok) return std::nullopt;
        out.resize(written + last + tagBytes);
        return out;
    }

    std::optional<QByteArray> openAes256Gcm(const QByteArray &key, const QByteArray &nonce, const QByteArray &sealed,
                                            const QByteArray &aad, int tagBytes) const override
    {
        // Input shorter than a tag cannot be opened; returning here also keeps cipherBytes from
        // going negative.
        if (sealed.size() < tagBytes) return std::nullopt;
        const qsizetype cipherBytes = sealed.size() - tagBytes;
        // A copy, since the control call below takes a non-const pointer.
        QByteArray tag = sealed.right(tagBytes);
        CipherContext ctx(EVP_CIPHER_CTX_new());
        QByteArray out(cipherBytes, Qt::Uninitialized);
        auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
        int written = 0;
        int last = 0;
        // The tag must be set before the final call, which is where it is compared. Until that
        // succeeds the bytes in `out` are unverified, so a mismatch returns none of them. The
        // additional data must equal what was given when sealing, or the comparison fails as well.
        const bool ok =
            ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
            (aad.isEmpty() || EVP_DecryptUpdate(ctx.get(), nullptr, &last, bytesOf(aad), int(aad.size())) == 1) &&
            EVP_DecryptUpdate(ctx.get(), outBytes, &written, bytesOf(sealed), int(cipherBytes)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), outBytes + written, &last) == 1;
        if (!ok) return std::nullopt;
        out.resize(written + last);
        return out;
    }

    // Acts on the calling thread, so it has to run on the very thread that used OpenSSL.
    void releaseThreadState() const override { OPENSSL_thread_stop(); }

    std::pair<QString, QString> selfSignedCertificate(const char *commonName, const char *organization) const override
    {
        PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        lanIdentityCheck(key != nullptr, "key");

        // The request only carries the subject and public key over to the certificate; it is not
        // returned.
        X509ReqPtr request(X509_REQ_new());
        lanIdentityCheck(request != nullptr, "request");
        X509_NAME *subject = X509_REQ_get_subject_name(request.get());
        // The first -1 takes the value up to its terminating null, the second appends the entry,
        // and 0 starts a new name component, so CN comes before O.
        const auto addEntry = [subject](const char *field, const char *value) {
            lanIdentityCheck(X509_NAME_add_entry_by_txt(subject, field, V_ASN1_PRINTABLESTRING,
                                                        reinterpret_cast<const unsigned char *>(value), -1, -1, 0) == 1,
                             "subject");
        };
        addEntry("CN", commonName);
        addEntry("O", organization);
        lanIdentityCheck(X509_REQ_set_pubkey(request.get(), key.get()) == 1, "request key");
        // The signing calls return the signature's size, hence the test for more than 0 instead of
        // 1.
        lanIdentityCheck(X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0, "request signature");

        const quint64 a = uniformBelow2To31();
        const quint64 b = uniformBelow2To31();
        // Two 31-bit halves and 1 give a serial from 1 to 2^62, never zero and positive in 64
        // bits. With a = 1 and b = 5 it is 2147483648 + 5 + 1 = 2147483654.
        const quint64 serial = a * (quint64(1) << 31) + b + 1;

        X509Ptr certificate(X509_new());
        lanIdentityCheck(certificate != nullptr, "certificate");
        lanIdentityCheck(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
        lanIdentityCheck(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial) == 1, "serial");
        lanIdentityCheck(X509_set_subject_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1,
                         "subject");
        lanIdentityCheck(X509_set_issuer_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1,
                         "issuer");
        // Validity starts a day before now, so a peer whose clock runs up to a day slow still
        // accepts the certificate. The end is shifted back by the same day, which keeps the span
        // at exactly 3650 days.
        lanIdentityCheck(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400) != nullptr, "validity");
        lanIdentityCheck(X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 3650, -86400, nullptr) != nullptr,
                         "validity");
        lanIdentityCheck(X509_set_pubkey(certificate.get(), X509_REQ_get0_pubkey(request.get())) == 1, "public key");
        // The signature covers the fields set above, so any change to them has to come before this
        // step.
        lanIdentityCheck(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

        BioPtr certBio(BIO_new(BIO_s_mem()));
        lanIdentityCheck(certBio && PEM_write_bio_X509(certBio.get(), certificate.get()) == 1, "certificate PEM");

        BioPtr keyBio(BIO_new(BIO_s_mem()));
        lanIdentityCheck(keyBio != nullptr, "key PEM");
        // Writes the private and public parts in the key type's own format rather than PKCS#8. No
        // cipher is set on the encoder, so the text is not encrypted.
        EncoderPtr encoder(OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr));
        lanIdentityCheck(encoder && OSSL_ENCODER_to_bio(encoder.get(), keyBio.get()) == 1, "key PEM");
        return {bioText(certBio.get()), bioText(keyBio.get())};
    }
};

} // namespace

// C linkage keeps the symbol's name unmangled, so it can be found by the name in kModuleEntry. The
// instance is made on the first call, which C++ guards between threads; callers borrow the pointer
// and must not delete it.
extern "C" PARVEL_MODULE_ENTRY const CryptoModule *parvelCryptoModule()
{
    static const OpensslCrypto crypto;
    return &crypto;
}
