/*
 * Plays the server side of an SMTP conversation for each connection and keeps the messages it
 * accepts. Arriving bytes collect in the connection's session; serve() cuts them into command
 * lines or, after DATA, into one message, and command() answers a line and moves the session on.
 * Sessions are separate, while the accepted mails and the command log are shared by all
 * connections of the server. start() must have succeeded before port() means anything.
 */
#include "support/SmtpSink.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>

#include <memory>

// The state of one connection. An empty `from` or `to` means that MAIL or RCPT has not come yet,
// which is how command() enforces their order.
struct SmtpSink::Session {
    QByteArray buffer;
    bool greeted = false;
    bool inData = false;
    QByteArray data;
    QString from;
    QStringList to;
    QString authenticated;
    // AUTH LOGIN under way: the user given, waiting for the password.
    enum class Login { none, user, password } login = Login::none;
    QString loginUser;
};

namespace
{

QByteArray sinkAddressOf(const QByteArray &argument)
{
    const qsizetype open = argument.indexOf('<');
    const qsizetype close = argument.lastIndexOf('>');
    if (open < 0 || close < open) return {};
    return argument.mid(open + 1, close - open - 1);
}

} // namespace

QString SmtpSink::Mail::header(const QByteArray &name) const
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    // Without a blank line the whole message counts as headers. Splitting at "\n" leaves a "\r" on
    // each line, which trimmed() takes off. A value ends with its line, so of a folded header only
    // the first line is returned.
    for (const QByteArray &line : data.left(end < 0 ? data.size() : end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

QString SmtpSink::Mail::text() const
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    const QByteArray body = end < 0 ? QByteArray() : data.mid(end + 4);
    const QString encoding = header("Content-Transfer-Encoding").toLower();
    if (encoding == u"base64") return QString::fromUtf8(QByteArray::fromBase64(QByteArray(body).replace("\r\n", "")));
    if (encoding == u"quoted-printable") {
        // Soft line breaks go first, so that each "=" left over starts a two-digit hex escape.
        QByteArray plain = QByteArray(body).replace("=\r\n", "");
        QByteArray out;
        for (qsizetype i = 0; i < plain.size(); ++i) {
            // "=C3=A9" becomes the two bytes C3 and A9, which are one letter in UTF-8; that is why
            // the text is decoded only once all bytes are out. An "=" too near the end to have two
            // digits after it is copied as it is.
            if (plain[i] == '=' && i + 2 < plain.size()) {
                out += char(plain.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                out += plain[i];
            }
        }
        return QString::fromUtf8(out);
    }
    return QString::fromUtf8(body);
}

SmtpSink::SmtpSink(Options options, QObject *parent) : QTcpServer(parent), m_options(std::move(options)) {}

bool SmtpSink::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

void SmtpSink::incomingConnection(qintptr descriptor)
{
    // A QSslSocket can speak plainly first and turn to TLS later on the same connection, as
    // STARTTLS needs.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_options.certificate);
    tls.setPrivateKey(m_options.key);
    // The server asks the client for no certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    auto *session = new Session;
    // The session lives exactly as long as its socket. Since a disconnect only schedules the
    // socket's deletion, both still exist when serve() goes on after a QUIT.
    connect(socket, &QObject::destroyed, socket, [session] { delete session; });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::readyRead, this, [this, socket, session] { serve(socket, session); });
    const auto greet = [socket, session] {
        if (session->greeted) return;
        session->greeted = true;
        socket->write("220 sink.test ESMTP\r\n");
    };
    if (m_options.tls == Tls::implicit) {
        // With TLS from the first byte the greeting has to wait for the handshake to end.
        connect(socket, &QSslSocket::encrypted, socket, greet);
        socket->startServerEncryption();
    } else {
        greet();
    }
}

void SmtpSink::serve(QSslSocket *socket, Session *session)
{
    session->buffer += socket->readAll();
    while (true) {
        if (session->inData) {
            const qsizetype end = session->buffer.indexOf("\r\n.\r\n");
            // The data may also end right after DATA's answer ("." alone).
            if (session->buffer.startsWith(".\r\n")) {
                session->buffer.remove(0, 3);
            } else if (end < 0) {
                return;
            } else {
                // For "Hi\r\n.\r\nQUIT\r\n", `end` is 2: the data is "Hi\r\n", 7 bytes leave the
                // buffer, and "QUIT\r\n" stays for the next round.
                session->data = session->buffer.left(end + 2);
                session->buffer.remove(0, end + 5);
            }
            session->inData = false;
            QByteArray unstuffed;
            // A sender doubles a dot that starts a line, so one is taken off. Splitting yields one
            // piece more than there are line ends, hence one "\n" too many, which the chop below
            // removes.
            for (const QByteArray &line : session->data.split('\n'))
                unstuffed += (line.startsWith("..") ? line.mid(1) : line) + '\n';
            unstuffed.chop(1);
            if (m_options.refuseDataWith) {
                socket->write(QByteArray::number(m_options.refuseDataWith) + " refused\r\n");
            } else {
                m_mails.append(Mail{.from = session->from,
                                    .to = session->to,
                                    .data = unstuffed,
                                    .overTls = socket->isEncrypted(),
                                    .authenticated = session->authenticated});
                socket->write("250 queued\r\n");
            }
            // Accepted or refused, the envelope is used up; the login stays, so a second mail on
            // the connection needs no new AUTH.
            session->from.clear();
            session->to.clear();
            session->data.clear();
            continue;
        }
        const qsizetype end = session->buffer.indexOf("\r\n");
        // Half a line stays in the buffer until the next readyRead brings the rest.
        if (end < 0) return;
        const QByteArray line = session->buffer.left(end);
        session->buffer.remove(0, end + 2);
        command(socket, session, line);
        if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
}

void SmtpSink::command(QSslSocket *socket, Session *session, const QByteArray &line)
{
    const auto checkLogin = [&](const QString &user, const QString &password) {
        if (user == m_options.user && password == m_options.password) {
            session->authenticated = user;
            socket->write("235 accepted\r\n");
        } else {
            socket->write("535 refused\r\n");
        }
    };
    // During AUTH LOGIN the next two lines are credentials and not commands, so they are handled
    // before any verb is looked for, and only placeholders are logged.
    if (session->login == Session::Login::user) {
        session->loginUser = QString::fromUtf8(QByteArray::fromBase64(line));
        session->login = Session::Login::password;
        m_commands.append(QStringLiteral("(user)"));
        socket->write("334 UGFzc3dvcmQ6\r\n");
        return;
    }
    if (session->login == Session::Login::password) {
        session->login = Session::Login::none;
        m_commands.append(QStringLiteral("(password)"));
        checkLogin(session->loginUser, QString::fromUtf8(QByteArray::fromBase64(line)));
        return;
    }
    const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
    const QByteArray argument = line.mid(verb.size()).trimmed();
    // AUTH PLAIN carries the password on the same line, so only the mechanism's name is logged.
    m_commands.append(verb == "AUTH" ? QStringLiteral("AUTH ") + QString::fromLatin1(argument.split(' ').value(0))
                                     : QString::fromUtf8(line));
    // False once the connection is encrypted: EHLO then no longer lists STARTTLS, and the command
    // itself gets 500.
    const bool tlsOffered = m_options.tls == Tls::startTls && !socket->isEncrypted();
    if (verb == "EHLO" || verb == "HELO") {
        QByteArray answer = "250-sink.test\r\n";
        if (tlsOffered) answer += "250-STARTTLS\r\n";
        if (!m_options.user.isEmpty() && !m_options.mechanisms.isEmpty())
            answer += "250-AUTH " + m_options.mechanisms.join(u' ').toLatin1() + "\r\n";
        // "250-" announces further lines and "250 " ends the answer, so this line has to stay
        // last.
        answer += "250 8BITMIME\r\n";
        socket->write(answer);
    } else if (verb == "STARTTLS" && tlsOffered) {
        // The answer must go out in plain text before the handshake starts, because the client
        // waits for it.
        socket->write("220 go ahead\r\n");
        socket->startServerEncryption();
    } else if (verb == "AUTH" && argument.startsWith("PLAIN ") && m_options.mechanisms.contains(u"PLAIN")) {
        // The decoded form is identity, user and password with NUL between them: "\0ann\0pw"
        // splits into "", "ann" and "pw". value() gives an empty string for a part that is
        // missing.
        const QList<QByteArray> parts = QByteArray::fromBase64(argument.mid(6)).split('\0');
        checkLogin(QString::fromUtf8(parts.value(1)), QString::fromUtf8(parts.value(2)));
    } else if (verb == "AUTH" && argument == "LOGIN" && m_options.mechanisms.contains(u"LOGIN")) {
        session->login = Session::Login::user;
        socket->write("334 VXNlcm5hbWU6\r\n");
    } else if (verb == "MAIL") {
        if (!m_options.user.isEmpty() && session->authenticated.isEmpty()) {
            socket->write("530 authentication required\r\n");
            return;
        }
        session->from = QString::fromUtf8(sinkAddressOf(argument));
        socket->write("250 ok\r\n");
    } else if (verb == "RCPT") {
        if (session->from.isEmpty()) {
            socket->write("503 MAIL first\r\n");
            return;
        }
        session->to.append(QString::fromUtf8(sinkAddressOf(argument)));
        socket->write("250 ok\r\n");
    } else if (verb == "DATA") {
        if (session->to.isEmpty()) {
            socket->write("503 RCPT first\r\n");
            return;
        }
        session->inData = true;
        socket->write("354 go on\r\n");
    } else if (verb == "RSET" || verb == "NOOP") {
        socket->write("250 ok\r\n");
    } else if (verb == "QUIT") {
        socket->write("221 bye\r\n");
        socket->disconnectFromHost();
    } else {
        socket->write("500 unknown\r\n");
    }
}
