#pragma once

// A mail server for tests on 127.0.0.1 that keeps every message it is given:
// ESMTP with, as asked, STARTTLS or TLS from the first byte (with the
// certificate given) and AUTH PLAIN or LOGIN of one user. It checks what a
// real server checks (the envelope, authentication before MAIL when a user is
// set, the end of the data) and answers a failure code when told to.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

class SmtpSink : public QTcpServer
{
    Q_OBJECT
public:
    enum class Tls { none, startTls, implicit };
    struct Options {
        Tls tls = Tls::none;
        QSslCertificate certificate;
        QSslKey key;
        // With a user, mail is taken only after AUTH with this password.
        QString user;
        QString password;
        // AUTH mechanisms offered ("PLAIN", "LOGIN").
        QStringList mechanisms{QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
        // A code to answer the end of the data with instead of 250.
        int refuseDataWith = 0;
    };
    struct Mail {
        QString from;
        QStringList to;
        QByteArray data;       // as received, dots unstuffed
        bool overTls = false;  // the message came encrypted
        QString authenticated; // the user it came under
        // A header's value (the first of its name).
        QString header(const QByteArray &name) const;
        // The body decoded (base64, quoted-printable or as it is).
        QString text() const;
    };

    explicit SmtpSink(Options options, QObject *parent = nullptr);
    // Listens on 127.0.0.1; false when it cannot.
    bool start();
    quint16 port() const { return serverPort(); }
    const QList<Mail> &mails() const { return m_mails; }
    // Commands as they came, credentials left out.
    const QStringList &commands() const { return m_commands; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Session;
    void serve(QSslSocket *socket, Session *session);
    void command(QSslSocket *socket, Session *session, const QByteArray &line);

    Options m_options;
    QList<Mail> m_mails;
    QStringList m_commands;
};
