/*
 * Makes, serialises and checks the certificate, key and fingerprint that identify the LAN server.
 * The fingerprint is computed from the certificate's DER bytes, by generate() for a new pair and
 * by fromJson() for a stored one, so a stored value can only confirm it. generateInBackground()
 * runs generate() on a pool thread and carries the result back as JSON text through toJson() and
 * fromJson(), falling back to a call on its own thread. securityContext() turns the PEM texts into
 * a TLS configuration.
 */
#include "desktop/homehost/lan/DesktopLanIdentity.h"

#include "services/http/ClientLog.h"
#include "utils/CertificateFingerprint.h"
#include "utils/JsonInput.h"
#include "utils/LazyModule.h"
#include "utils/NextSignal.h"
#include "utils/lazy/CryptoModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// Rebuilds the identity from its JSON text on the thread that waits for it.
class LanIdentityJob : public QObject
{
    Q_OBJECT
public:
    // The worker's outcome: the serialised identity or the exception's message. An exception with
    // an empty message leaves both empty, and the caller then treats the JSON as unreadable.
    QString json;
    QString error;
Q_SIGNALS:
    void done();
};

} // namespace

DesktopLanIdentity DesktopLanIdentity::generate()
{
    // OpenSSL comes with the module, loaded by the first identity.
    QString why;
    // The loader fills `why` for the error below, so a module that cannot be loaded is reported
    // with its cause.
    const CryptoModule *crypto = ModuleLoader::shared().interface<CryptoModule>(&why);
    if (!crypto) throw std::runtime_error("certificate generation failed: " + why.toStdString());
    auto [certificate, privateKey] = crypto->selfSignedCertificate("Parvel Zudu", "Parvel");
    DesktopLanIdentity identity;
    identity.certificate = certificate;
    identity.privateKey = privateKey;
    // Hashing the DER rather than the PEM text keeps the fingerprint independent of line breaks
    // and other whitespace in the PEM.
    identity.fingerprint = certificateFingerprint(derOf(identity.certificate));
    return identity;
}

QCoro::Task<DesktopLanIdentity> DesktopLanIdentity::generateInBackground()
{
    // The job lives in the coroutine's frame, so it disappears if the coroutine is destroyed while
    // waiting. The worker therefore gets a guard and a shared result, not a reference to the job.
    LanIdentityJob job;
    const QPointer<LanIdentityJob> guard(&job);
    auto result = std::make_shared<std::pair<QString, QString>>();
    QThreadPool::globalInstance()->start([guard, result] {
        try {
            result->first = QString::fromStdString(generate().toJson().dump());
        } catch (const std::exception &error) {
            result->second = QString::fromUtf8(error.what());
        }
        // The guard is checked and the signal emitted on the application's thread, through its
        // event loop, so the worker never touches the job itself.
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
    // fromJson() repeats its checks on the worker's text; a rejected result leaves `identity`
    // empty and leads to the fallback below.
    if (job.error.isEmpty()) identity = fromJson(JsonInput::parse<OrderedJson>(job.json.toStdString(), false));
    if (identity) co_return *identity;
    clientLog(QStringLiteral("🖥️ LAN identity: isolate failed (%1) — inline")
                  .arg(job.error.isEmpty() ? QStringLiteral("unreadable result") : job.error));
    // This blocks the calling thread while the key is made, and a second failure reaches the
    // caller as an exception.
    co_return generate();
}

std::optional<DesktopLanIdentity> DesktopLanIdentity::fromJson(const OrderedJson &map)
{
    try {
        if (!map.is_object()) return std::nullopt;
        // A missing entry and one that is not a string both read as empty, so one test below
        // rejects them along with empty texts.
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
            // The stored form is normalised before comparing, so a mere difference in notation is
            // no mismatch. A value that cannot be normalised is ignored and the computed
            // fingerprint stands; a readable but different one rejects the whole identity.
            const std::optional<QString> normalised =
                normalizeFingerprint(QString::fromStdString(stored->get<std::string>()));
            if (normalised && *normalised != identity.fingerprint) return std::nullopt;
        }
        return identity;
    } catch (...) {
        return std::nullopt;
    }
}

// The result holds the private key in clear, so it must not be written to a file or log as it
// stands. The identity store builds its own document without the key.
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
    // The key is read as an elliptic-curve PEM key; QSslKey yields a null key for text of another
    // algorithm.
    configuration.setPrivateKey(QSslKey(privateKey.toLatin1(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

// Strips the armour lines and all whitespace, then decodes the rest as Base64. Text without any
// Base64 characters gives an empty array, which fromJson() takes as a failure.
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
