// parvel-cloud: the shared cloud host for many users of the app.
//   parvel-cloud CONFIG.json
// The configuration file (keep it owner-only: it names the database):
//   {"listen": "0.0.0.0", "port": 8443,
//    "certificate": "/etc/parvel-cloud/cert.pem", "key": "/etc/parvel-cloud/key.pem",
//    "database": "host=/run/postgresql dbname=parvel_cloud",
//    "files": "/var/lib/parvel-cloud/files", "workers": 4,
//    "admins": ["<uid>"], "moderators": [], "changelogPublishers": [],
//    "publicUrl": "https://cloud.example.org:8443",
//    "smtp": {"host": "mail.example.org", "port": 587, "security": "starttls",
//             "user": "parvel", "password": "...", "from": "noreply@example.org"},
//    "trustedProxies": ["10.0.0.5", "10.0.1.0/24"]}
// "smtp" (optional) names the server that takes the host's mail (password
// resets, address checks); "security" is "starttls", "tls" or "none", and
// "caFile" (optional) the authorities its certificate is checked against.
// "publicUrl" is where the links in those mails lead.
// "trustedProxies" (optional) names the balancers in front of the host: their
// connections must begin with a PROXY protocol header (v1 or v2), whose
// client address the host's per-address rules then use. None: the
// connection's own address is the client's.
#include "CloudHostServer.h"
#include "SmtpMailer.h"

#include "services/httpserver/ConnectionBudget.h"
#include "utils/JsonInput.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

namespace
{

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// As many descriptors as the system lets this user have: each client holds
// one, and the host caps its connections by what is there.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

QString configText(const nlohmann::ordered_json &config, const char *key)
{
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) throw std::runtime_error(std::string("the configuration lacks ") + key);
    return QString::fromStdString(it->get<std::string>());
}

// The SMTP server of the configuration, none without "smtp".
std::optional<SmtpSettings> mailSettings(const nlohmann::ordered_json &config)
{
    const auto it = config.find("smtp");
    if (it == config.end()) return std::nullopt;
    if (!it->is_object()) throw std::runtime_error("\"smtp\" is not an object");
    const nlohmann::ordered_json &smtp = *it;
    SmtpSettings settings;
    settings.host = configText(smtp, "host");
    settings.from = configText(smtp, "from");
    const auto port = smtp.find("port");
    if (port != smtp.end() && (!port->is_number_integer() || *port < 1 || *port > 65535))
        throw std::runtime_error("the mail server's port is not a port");
    const QString security = smtp.contains("security") ? configText(smtp, "security") : QStringLiteral("starttls");
    if (security == u"starttls") {
        settings.security = SmtpSettings::Security::startTls;
    } else if (security == u"tls") {
        settings.security = SmtpSettings::Security::tls;
    } else if (security == u"none") {
        settings.security = SmtpSettings::Security::none;
    } else {
        throw std::runtime_error("the mail server's \"security\" is \"starttls\", \"tls\" or \"none\"");
    }
    settings.port = quint16(port != smtp.end()                                 ? int(*port)
                            : settings.security == SmtpSettings::Security::tls ? 465
                                                                               : 587);
    if (smtp.contains("user")) settings.user = configText(smtp, "user");
    if (smtp.contains("password")) settings.password = configText(smtp, "password");
    if (smtp.contains("caFile")) {
        settings.authorities = QSslCertificate::fromData(readWholeFile(configText(smtp, "caFile")), QSsl::Pem);
        if (settings.authorities.isEmpty()) throw std::runtime_error("the mail server's caFile holds no certificate");
    }
    if (const QString problem = settings.problem(); !problem.isEmpty()) throw std::runtime_error(problem.toStdString());
    return settings;
}

// The balancers in front of the host, as addresses or subnets.
QList<std::pair<QHostAddress, int>> trustedProxies(const nlohmann::ordered_json &config)
{
    QList<std::pair<QHostAddress, int>> subnets;
    const auto it = config.find("trustedProxies");
    if (it == config.end()) return subnets;
    if (!it->is_array()) throw std::runtime_error("\"trustedProxies\" is not a list");
    for (const nlohmann::ordered_json &entry : *it) {
        const QString text = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
        std::pair<QHostAddress, int> subnet;
        if (text.contains(QLatin1Char('/'))) {
            subnet = QHostAddress::parseSubnet(text);
        } else {
            const QHostAddress single(text);
            subnet = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (subnet.first.isNull() || subnet.second < 0)
            throw std::runtime_error("\"trustedProxies\" holds no address: " + text.toStdString());
        subnets.append(subnet);
    }
    return subnets;
}

// A test run (PARVEL_TEST set) may give the connection budget rules of its
// own, by name ("testConnectionBudget": {"headMs": 1000, ...}), so that its
// deadlines pass in a second.
std::optional<ConnectionBudget::Rules> testBudgetRules(const nlohmann::ordered_json &config)
{
    const auto it = config.find("testConnectionBudget");
    if (it == config.end() || !qEnvironmentVariableIsSet("PARVEL_TEST")) return std::nullopt;
    if (!it->is_object()) throw std::runtime_error("\"testConnectionBudget\" is not an object");
    ConnectionBudget::Rules rules = ConnectionBudget::cloudHost();
    for (auto rule = it->begin(); rule != it->end(); ++rule) {
        if (!rule->is_number_integer() ||
            !ConnectionBudget::setRule(rules, QString::fromStdString(rule.key()), rule->get<qint64>()))
            throw std::runtime_error("\"testConnectionBudget\" holds no rule " + rule.key());
    }
    return rules;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    raiseDescriptorLimit();
    if (argc != 2) {
        std::fprintf(stderr, "usage: parvel-cloud CONFIG.json\n");
        return 2;
    }
    try {
        const nlohmann::ordered_json config =
            JsonInput::parse<nlohmann::ordered_json>(readWholeFile(QString::fromLocal8Bit(argv[1])).toStdString());
        CloudHostServer::Config host;
        host.conninfo = configText(config, "database");
        host.address = QHostAddress(configText(config, "listen"));
        host.port = quint16(config.value("port", 8443));
        host.filesFolder = configText(config, "files");
        host.workers = std::clamp(int(config.value("workers", CloudHostServer::Config().workers)), 1, 64);
        const QSslCertificate certificate(readWholeFile(configText(config, "certificate")), QSsl::Pem);
        QSslKey key(readWholeFile(configText(config, "key")), QSsl::Ec, QSsl::Pem);
        if (key.isNull()) key = QSslKey(readWholeFile(configText(config, "key")), QSsl::Rsa, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) throw std::runtime_error("the certificate or key cannot be read");
        host.tls = QSslConfiguration::defaultConfiguration();
        host.tls.setLocalCertificate(certificate);
        host.tls.setPrivateKey(key);
        host.adminConfig = config;
        host.mail = mailSettings(config);
        if (host.mail) {
            // The links in the mails must lead to where clients reach the host.
            host.publicUrl = configText(config, "publicUrl");
            const QUrl url(host.publicUrl);
            if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
                throw std::runtime_error("\"publicUrl\" must be an https address");
        }
        host.door.trustedProxies = trustedProxies(config);
        host.door.rules = testBudgetRules(config);
        CloudHostServer server(std::move(host));
        server.start();
        std::fprintf(stderr, "parvel-cloud: listening on port %u\n", unsigned(server.port()));
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "parvel-cloud: %s\n", e.what());
        return 1;
    }
}
