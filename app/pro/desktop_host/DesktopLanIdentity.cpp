/*
 * Creates a self-signed P-256 certificate with its private key, and moves that identity between
 * PEM text, JSON and a TLS configuration. generate() does the slow work and throws on failure;
 * generateInBackground() runs it on a pool thread, carries the result back as JSON text and
 * rebuilds it with fromJson(). Both generate() and fromJson() compute the fingerprint from the
 * certificate's DER bytes, so it follows the certificate and not a stored value. OpenSSL objects
 * sit in owning pointers, which release them when a failed step throws.
 */
#include "pro/desktop_host/DesktopLanIdentity.h"

#include "services/http/ClientLog.h"
#include "utils/CertificateFingerprint.h"
#include "utils/JsonInput.h"
#include "utils/NextSignal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QThreadPool>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

using OrderedJson = nlohmann::ordered_json;

namespace
{

template <typename T, void (*Free)(T *)> struct OpensslDeleter {
    void operator()(T *p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpensslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpensslDeleter<X509, X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, OpensslDeleter<X509_REQ, X509_REQ_free>>;
using BioPtr = std::unique_ptr<BIO, OpensslDeleter<BIO, BIO_free_all>>;
using EncoderPtr = std::unique_ptr<OSSL_ENCODER_CTX, OpensslDeleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;

// Callers make the comparison themselves, because OpenSSL reports success in different ways: 1, a
// positive length or a non-null pointer. The step name ends up in the exception text that
// generateInBackground() logs.
void lanIdentityCheck(bool ok, const char *step)
{
    if (!ok) throw std::runtime_error(std::string("certificate generation failed at ") + step);
}

QString bioText(BIO *bio)
{
    // The data pointer belongs to the BIO, so the text is copied out while the BIO is alive. PEM
    // is plain ASCII, which Latin-1 keeps unchanged.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, size);
}

quint64 uniformBelow2To31()
{
    quint32 value = 0;
    lanIdentityCheck(RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) == 1, "random");
    return value & 0x7fffffffu;
}

// Rebuilds the identity from its JSON text on the thread that waits for it.
class LanIdentityJob : public QObject
{
    Q_OBJECT
public:
    QString json;
    QString error;
Q_SIGNALS:
    void done();
};

} // namespace

DesktopLanIdentity DesktopLanIdentity::generate()
{
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    lanIdentityCheck(key != nullptr, "key");

    // The request carries the subject and the public key; both are taken from it into the
    // certificate below, and the request itself is not kept.
    X509ReqPtr request(X509_REQ_new());
    lanIdentityCheck(request != nullptr, "request");
    X509_NAME *subject = X509_REQ_get_subject_name(request.get());
    const auto addEntry = [subject](const char *field, const char *value) {
        lanIdentityCheck(X509_NAME_add_entry_by_txt(subject, field, V_ASN1_PRINTABLESTRING,
                                                    reinterpret_cast<const unsigned char *>(value), -1, -1, 0) == 1,
                         "subject");
    };
    addEntry("CN", "Parvel Zudu");
    addEntry("O", "Parvel");
    lanIdentityCheck(X509_REQ_set_pubkey(request.get(), key.get()) == 1, "request key");
    lanIdentityCheck(X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0, "request signature");

    const quint64 a = uniformBelow2To31();
    const quint64 b = uniformBelow2To31();
    // Two 31-bit draws make one serial between 1 (both 0) and 2^62 (both 2^31 - 1). The added 1
    // rules out zero, and the sum still fits a positive signed 64-bit number.
    const quint64 serial = a * (quint64(1) << 31) + b + 1;

    X509Ptr certificate(X509_new());
    lanIdentityCheck(certificate != nullptr, "certificate");
    lanIdentityCheck(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    lanIdentityCheck(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial) == 1, "serial");
    lanIdentityCheck(X509_set_subject_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1,
                     "subject");
    // Issuer equals subject, and the certificate is signed with its own key below, which makes it
    // self-signed.
    lanIdentityCheck(X509_set_issuer_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1, "issuer");
    // Validity starts a day in the past, so a peer whose clock runs a few hours behind still
    // accepts the certificate. The end is 3650 days from now minus the same 86400 seconds, which
    // keeps the whole span at 3650 days.
    lanIdentityCheck(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400) != nullptr, "validity");
    lanIdentityCheck(X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 3650, -86400, nullptr) != nullptr,
                     "validity");
    lanIdentityCheck(X509_set_pubkey(certificate.get(), X509_REQ_get0_pubkey(request.get())) == 1, "public key");
    lanIdentityCheck(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    lanIdentityCheck(certBio && PEM_write_bio_X509(certBio.get(), certificate.get()) == 1, "certificate PEM");

    BioPtr keyBio(BIO_new(BIO_s_mem()));
    lanIdentityCheck(keyBio != nullptr, "key PEM");
    // The type-specific structure writes the EC key in its own format instead of PKCS#8;
    // securityContext() reads it back as an EC key.
    EncoderPtr encoder(OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr));
    lanIdentityCheck(encoder && OSSL_ENCODER_to_bio(encoder.get(), keyBio.get()) == 1, "key PEM");

    DesktopLanIdentity identity;
    identity.certificate = bioText(certBio.get());
    identity.privateKey = bioText(keyBio.get());
    identity.fingerprint = certificateFingerprint(derOf(identity.certificate));
    return identity;
}

QCoro::Task<DesktopLanIdentity> DesktopLanIdentity::generateInBackground()
{
    // The job lives in the coroutine frame and may be gone before the worker ends, so the worker
    // holds just the guard and the shared result.
    LanIdentityJob job;
    const QPointer<LanIdentityJob> guard(&job);
    auto result = std::make_shared<std::pair<QString, QString>>();
    QThreadPool::globalInstance()->start([guard, result] {
        try {
            result->first = QString::fromStdString(generate().toJson().dump());
        } catch (const std::exception &error) {
            result->second = QString::fromUtf8(error.what());
        }
        // Posting to the application object's thread means the job is touched there and not on the
        // worker. For a caller on that thread, done() cannot fire before the co_await below has
        // subscribed, since the posted call waits for the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result] {
                if (!guard) return;
                guard->json = result->first;
                guard->error = result->second;
                Q_EMIT guard->done();
            },
            Qt::QueuedConnection);
    });
    co_await NextSignal(&job, &LanIdentityJob::done);
    std::optional<DesktopLanIdentity> identity;
    if (job.error.isEmpty()) identity = fromJson(JsonInput::parse<OrderedJson>(job.json.toStdString(), false));
    if (identity) co_return *identity;
    // A worker error and an unreadable result both end here. The identity is then made on the
    // calling thread, and an exception from this second attempt reaches the awaiting caller.
    clientLog(QStringLiteral("🖥️ LAN identity: isolate failed (%1) — inline")
                  .arg(job.error.isEmpty() ? QStringLiteral("unreadable result") : job.error));
    co_return generate();
}

std::optional<DesktopLanIdentity> DesktopLanIdentity::fromJson(const OrderedJson &map)
{
    try {
        if (!map.is_object()) return std::nullopt;
        const auto text = [&map](const char *key) -> QString {
            const auto it = map.find(key);
            if (it == map.end() || !it->is_string()) return {};
            return QString::fromStdString(it->get<std::string>());
        };
        DesktopLanIdentity identity;
        identity.certificate = text("certificate");
        identity.privateKey = text("privateKey");
        if (identity.certificate.isEmpty() || identity.privateKey.isEmpty()) return std::nullopt;
        const QByteArray der = derOf(identity.certificate);
        if (der.isEmpty()) return std::nullopt;
        identity.fingerprint = certificateFingerprint(der);
        const auto stored = map.find("fingerprint");
        if (stored != map.end() && stored->is_string()) {
            const std::optional<QString> normalised =
                normalizeFingerprint(QString::fromStdString(stored->get<std::string>()));
            // A stored fingerprint can only reject: a readable one that differs from the computed
            // value means the record is inconsistent, while a missing or unreadable one is
            // ignored.
            if (normalised && *normalised != identity.fingerprint) return std::nullopt;
        }
        return identity;
    } catch (...) {
        return std::nullopt;
    }
}

OrderedJson DesktopLanIdentity::toJson() const
{
    return {{"certificate", certificate.toStdString()},
            {"privateKey", privateKey.toStdString()},
            {"fingerprint", fingerprint.toStdString()}};
}

QSslConfiguration DesktopLanIdentity::securityContext() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate.toLatin1(), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(privateKey.toLatin1(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

// Drops the PEM markers and white space and decodes the rest as Base64. Text with nothing to
// decode gives an empty array, which fromJson() refuses.
QByteArray DesktopLanIdentity::derOf(const QString &pem)
{
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN CERTIFICATE-----"));
    body.remove(QStringLiteral("-----END CERTIFICATE-----"));
    QByteArray compact;
    for (const QChar c : body)
        if (!c.isSpace()) compact.append(char(c.unicode() & 0xff));
    return QByteArray::fromBase64(compact);
}

#include "DesktopLanIdentity.moc"
