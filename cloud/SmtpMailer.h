#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

// Where the cloud host hands its mail (password resets, address checks): an
// SMTP server the operator names. TLS from the first byte ("tls", as on port
// 465), after STARTTLS ("starttls": required, never skipped when the server
// does not offer it) or none ("none", for a relay on this machine); with a
// user, AUTH PLAIN or LOGIN, only over TLS or to a loopback address.
struct SmtpSettings {
    enum class Security { none, startTls, tls };
    QString host;
    quint16 port = 587;
    Security security = Security::startTls;
    QString user;
    QString password;
    // The sender's address (no display name).
    QString from;
    // Authorities the server's certificate is checked against; none: the system's.
    QList<QSslCertificate> authorities;
    // How long one message may take, the conversation whole.
    int timeoutMs = 60000;

    // Why the settings cannot be used ("" when they can).
    QString problem() const;
};

class SmtpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sends one plain-text mail at a time over its own connection. Nothing of the
// message (its text, its recipient) or of the credentials is ever logged or
// put into an error's text.
class SmtpMailer
{
public:
    explicit SmtpMailer(SmtpSettings settings);

    // Hands the message to the server; throws SmtpError when it was not
    // taken (the server's reply code in the text).
    QCoro::Task<void> send(QString to, QString subject, QString text);

    // Whether `address` can be a recipient (or sender): plain ASCII, one "@",
    // nothing a header or an SMTP command would read as more.
    static bool isMailAddress(const QString &address);
    // The whole message as sent after DATA, dot-stuffed, ending in CRLF.
    static QByteArray message(const QString &from, const QString &to, const QString &subject, const QString &text);

private:
    SmtpSettings m_settings;
};
