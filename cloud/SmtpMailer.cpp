/*
 * Sends one plain text mail per call over SMTP, as a coroutine. send() checks the settings and the
 * recipient, builds the complete message, and hands both to a conversation object that lives for
 * this one mail. Socket signals drive that object: incoming bytes are cut into replies, and each
 * reply is judged by the current step, which picks the next command. The first outcome, be it
 * acceptance, a refusal, a socket error or the deadline, ends the conversation and resumes the
 * waiting coroutine, which throws on failure.
 */
#include "SmtpMailer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>

#include <coroutine>
#include <optional>

namespace
{

// Longest reply line, and whole reply, taken from the server.
constexpr qsizetype kMaxReplyLine = 4096;
constexpr qsizetype kMaxReply = 64 * 1024;

bool loopbackHost(const QString &host)
{
    const QHostAddress address(host);
    return host == u"localhost" || (!address.isNull() && address.isLoopback());
}

// One conversation with the server, driven by the socket's signals; the
// coroutine that started it waits on it and is resumed once it ends.
class SmtpConversation : public QObject
{
public:
    SmtpConversation(const SmtpSettings &settings, QString to, QByteArray message)
        : m_settings(settings), m_to(std::move(to)), m_message(std::move(message))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // A given list replaces the default authorities instead of adding to them.
        if (!m_settings.authorities.isEmpty()) tls.setCaCertificates(m_settings.authorities);
        m_socket.setSslConfiguration(tls);
        // The certificate has to match the configured host, both with TLS from the start and after
        // STARTTLS.
        m_socket.setPeerVerifyName(m_settings.host);
        connect(&m_socket, &QIODevice::readyRead, this, [this] { take(); });
        connect(&m_socket, &QSslSocket::encrypted, this, [this] {
            // After STARTTLS the server is greeted again; with TLS from the
            // start its greeting is still to come.
            if (m_step == Step::startTls) say("EHLO " + heloName(), Step::ehloAfterTls);
        });
        // A dropped connection can raise both this signal and disconnected; the first to arrive
        // sets the failure text. After a finished conversation both are ignored.
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (!m_finished) fail(QStringLiteral("the connection failed: ") + m_socket.errorString());
        });
        connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
            if (!m_finished) fail(QStringLiteral("the server closed the connection"));
        });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("the server took too long")); });
    }

    void start()
    {
        // One deadline spans the whole conversation. It is not restarted per reply, so a server
        // that answers slowly at every step still runs into it.
        m_deadline.start(m_settings.timeoutMs);
        if (m_settings.security == SmtpSettings::Security::tls)
            m_socket.connectToHostEncrypted(m_settings.host, m_settings.port);
        else
            m_socket.connectToHost(m_settings.host, m_settings.port);
    }

    // Awaits the end (GCC's coroutines take an awaiter by value: this one
    // holds the conversation's address only): the failure, none when the
    // server took the message.
    struct End {
        SmtpConversation *conversation;
        // The conversation may have ended before anyone awaits it; then the coroutine goes on at
        // once, as nothing would resume it later.
        bool await_ready() const noexcept { return conversation->m_finished; }
        // There is room for one handle, so a conversation can have only one waiter.
        void await_suspend(std::coroutine_handle<> waiting) { conversation->m_waiting = waiting; }
        std::optional<QString> await_resume() const { return conversation->m_failure; }
    };
    End end() { return End{this}; }

private:
    // A step names the reply being waited for, not the command to send next. startTls also covers
    // the TLS handshake, until the encrypted signal sends the second EHLO.
    enum class Step {
        greeting,
        ehlo,
        startTls,
        ehloAfterTls,
        auth,
        authUser,
        authPassword,
        mailFrom,
        rcptTo,
        data,
        body,
        quit
    };

    QByteArray heloName() const
    {
        // The sender's domain names this side (nothing of this machine).
        const qsizetype at = m_settings.from.lastIndexOf(QLatin1Char('@'));
        return at >= 0 ? m_settings.from.mid(at + 1).toLatin1() : QByteArray("localhost");
    }

    void say(const QByteArray &line, Step next)
    {
        // Callers pass a line without line breaks: addresses were checked by isMailAddress() and
        // credentials are Base64, so neither can start a second command.
        m_step = next;
        m_socket.write(line + "\r\n");
    }

    void take()
    {
        // Bytes gather until a reply is whole; an unfinished one stays in m_reply and is parsed
        // again from its start on the next read. For "250-first\r\n250 AUTH PLAIN\r\n" the hyphen
        // continues the loop, the space ends it, and both lines go to answer() with code 250.
        m_reply += m_socket.readAll();
        if (m_reply.size() > kMaxReply) return fail(QStringLiteral("the server's reply is too long"));
        // A reply is complete with a line "NNN text" (not "NNN-text").
        qsizetype start = 0;
        QList<QByteArray> lines;
        while (true) {
            const qsizetype end = m_reply.indexOf("\r\n", start);
            if (end < 0) {
                if (m_reply.size() - start > kMaxReplyLine)
                    return fail(QStringLiteral("the server's reply is too long"));
                return;
            }
            const QByteArray line = m_reply.mid(start, end - start);
            start = end + 2;
            lines.append(line);
            if (line.size() < 3) return fail(QStringLiteral("the server's reply cannot be read"));
            if (line.size() == 3 || line.at(3) == ' ') break;
            if (line.at(3) != '-') return fail(QStringLiteral("the server's reply cannot be read"));
        }
        const QByteArray rest = m_reply.mid(start);
        m_reply.clear();
        bool numeric = false;
        // The code of the last line stands for the whole reply; the codes of earlier lines are not
        // compared with it.
        const int code = lines.last().left(3).toInt(&numeric);
        if (!numeric) return fail(QStringLiteral("the server's reply cannot be read"));
        // Nothing may follow the answer to STARTTLS in the clear: it would be
        // read as if it came over TLS.
        if (m_step == Step::startTls && !rest.isEmpty())
            return fail(QStringLiteral("the server sent more than it was asked"));
        answer(code, lines);
        // Further replies from the same read are handled in turn. answer() may have resumed the
        // coroutine, but that deletes this object only later, so the members can still be read
        // here.
        if (!m_finished && !rest.isEmpty()) {
            m_reply = rest;
            take();
        }
    }

    void answer(int code, const QList<QByteArray> &lines)
    {
        // On any other code this ends the conversation, so a caller must return without sending
        // when it gives false.
        const auto expect = [&](int wanted) {
            if (code == wanted) return true;
            fail(QStringLiteral("the server answered %1").arg(code));
            return false;
        };
        switch (m_step) {
        case Step::greeting:
            if (expect(220)) say("EHLO " + heloName(), Step::ehlo);
            return;
        case Step::ehlo:
        case Step::ehloAfterTls: {
            if (!expect(250)) return;
            QByteArrayList offered;
            // Drops the code and its separator and ignores case: "250-auth plain login" becomes
            // "AUTH PLAIN LOGIN".
            for (const QByteArray &line : lines)
                offered.append(line.mid(4).trimmed().toUpper());
            // What the server offered in the clear serves only to find STARTTLS. A missing offer
            // is a failure, never a reason to go on unencrypted, and login mechanisms are read
            // from the second EHLO.
            if (m_settings.security == SmtpSettings::Security::startTls && m_step == Step::ehlo) {
                if (!offered.contains("STARTTLS")) return fail(QStringLiteral("the server offers no STARTTLS"));
                return say("STARTTLS", Step::startTls);
            }
            if (m_settings.user.isEmpty()) return mailFrom();
            QByteArray mechanisms;
            // The spaces around the list allow a search for whole words: "AUTH PLAIN LOGIN" gives
            // " PLAIN LOGIN ", in which " PLAIN " is found, while a longer name that merely
            // contains PLAIN is not.
            for (const QByteArray &line : offered)
                if (line.startsWith("AUTH ") || line.startsWith("AUTH=")) mechanisms += ' ' + line.mid(5) + ' ';
            if (mechanisms.contains(" PLAIN ")) {
                // AUTH PLAIN wants an authorization identity (empty here), the user and the
                // password, parted by NUL bytes. User "u" with password "p" becomes "AHUAcA==".
                const QByteArray credentials = '\0' + m_settings.user.toUtf8() + '\0' + m_settings.password.toUtf8();
                return say("AUTH PLAIN " + credentials.toBase64(), Step::auth);
            }
            if (mechanisms.contains(" LOGIN ")) return say("AUTH LOGIN", Step::authUser);
            return fail(QStringLiteral("the server offers neither AUTH PLAIN nor LOGIN"));
        }
        case Step::startTls:
            if (!expect(220)) return;
            // The step stays startTls; the conversation goes on from the encrypted signal, not
            // from a further reply.
            m_socket.startClientEncryption();
            return;
        case Step::authUser:
            if (expect(334)) say(m_settings.user.toUtf8().toBase64(), Step::authPassword);
            return;
        case Step::authPassword:
            // The last part of AUTH LOGIN shares the auth step with PLAIN, as both end with 235.
            if (expect(334)) say(m_settings.password.toUtf8().toBase64(), Step::auth);
            return;
        case Step::auth:
            if (expect(235)) mailFrom();
            return;
        case Step::mailFrom:
            if (expect(250)) say("RCPT TO:<" + m_to.toLatin1() + ">", Step::rcptTo);
            return;
        case Step::rcptTo:
            // 251 also accepts the recipient: the server will forward the mail.
            if (code != 250 && code != 251) return fail(QStringLiteral("the server answered %1").arg(code));
            say("DATA", Step::data);
            return;
        case Step::data:
            if (!expect(354)) return;
            m_step = Step::body;
            // The message always ends with a line break, so the dot stands on a line of its own
            // and marks the end of the data.
            m_socket.write(m_message + ".\r\n");
            return;
        case Step::body:
            if (!expect(250)) return;
            // Taken: the rest is politeness.
            say("QUIT", Step::quit);
            // Comes after QUIT was written, because finish() resumes the coroutine, which
            // schedules this object's deletion. The answer to QUIT does not affect the result.
            finish(std::nullopt);
            return;
        case Step::quit:
            return;
        }
    }

    void mailFrom() { say("MAIL FROM:<" + m_settings.from.toLatin1() + ">", Step::mailFrom); }

    void fail(const QString &why) { finish(why); }

    void finish(std::optional<QString> failure)
    {
        if (m_finished) return;
        // Set before abort(), which can emit disconnected at once; the handler would otherwise
        // report a second failure.
        m_finished = true;
        m_failure = std::move(failure);
        m_deadline.stop();
        if (m_failure) m_socket.abort();
        if (m_waiting) {
            const std::coroutine_handle<> waiting = m_waiting;
            // Cleared before resuming, so the handle cannot be resumed twice. The coroutine runs
            // on inside this call.
            m_waiting = {};
            waiting.resume();
        }
    }

    SmtpSettings m_settings;
    QString m_to;
    QByteArray m_message;
    QSslSocket m_socket;
    QTimer m_deadline;
    QByteArray m_reply;
    Step m_step = Step::greeting;
    bool m_finished = false;
    // Empty means success only once m_finished is set; before that it says nothing.
    std::optional<QString> m_failure;
    std::coroutine_handle<> m_waiting;
};

// A header's text: plain when it is printable ASCII, else one encoded word.
QByteArray headerText(const QString &text)
{
    // A line break is outside the plain range, so a subject holding one is encoded and cannot
    // start another header. "é" becomes "=?UTF-8?B?w6k=?=".
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

} // namespace

QString SmtpSettings::problem() const
{
    // Gives the first problem found, or an empty string when the settings can be used. Without a
    // user no password is sent, so an unencrypted connection to another host is accepted.
    if (host.isEmpty()) return QStringLiteral("the mail server has no host");
    if (port == 0) return QStringLiteral("the mail server has no port");
    if (!SmtpMailer::isMailAddress(from)) return QStringLiteral("the sender's address cannot be used");
    if (!user.isEmpty() && security == Security::none && !loopbackHost(host))
        return QStringLiteral("a mail password goes only over TLS (or to this machine)");
    return QString();
}

SmtpMailer::SmtpMailer(SmtpSettings settings) : m_settings(std::move(settings)) {}

bool SmtpMailer::isMailAddress(const QString &address)
{
    // Stricter than the mail standards, since the address goes unquoted into commands and headers.
    // Exactly one @ is allowed, with text on both sides.
    if (address.isEmpty() || address.size() > 254 || address.count(QLatin1Char('@')) != 1) return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at == 0 || at == address.size() - 1) return false;
    static const QString refused = QStringLiteral("<>()[]\\,;:\"");
    for (const QChar c : address) {
        // Refuses spaces, control characters and everything beyond ASCII, which also makes the
        // later toLatin1() calls lossless.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || refused.contains(c)) return false;
    }
    return true;
}

QByteArray SmtpMailer::message(const QString &from, const QString &to, const QString &subject, const QString &text)
{
    const QByteArray domain = from.mid(from.lastIndexOf(QLatin1Char('@')) + 1).toLatin1();
    QByteArray out;
    // Both addresses are written as they are, so they must have passed isMailAddress() first;
    // send() sees to that.
    out += "From: " + from.toLatin1() + "\r\n";
    out += "To: " + to.toLatin1() + "\r\n";
    out += "Subject: " + headerText(subject) + "\r\n";
    out +=
        "Date: " +
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
        " +0000\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    // Base64 keeps the body within what every server takes (7-bit, short
    // lines), whatever the text holds.
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    QString normalized = text;
    // Going through "\n" first keeps existing pairs intact: "a\r\nb\nc" ends as "a\r\nb\r\nc",
    // where a single replacement would turn the first break into "\r\r\n".
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray encoded = normalized.toUtf8().toBase64();
    // 76 characters is the longest Base64 line MIME allows: 60 bytes encode to 80 characters, sent
    // as lines of 76 and 4.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    // Base64 lines never start with a dot: nothing to stuff.
    return out;
}

QCoro::Task<void> SmtpMailer::send(QString to, QString subject, QString text)
{
    // Checked on each call, before any connection is opened. The arguments are taken by value
    // because they must live on in the coroutine while it is suspended.
    if (const QString problem = m_settings.problem(); !problem.isEmpty()) throw SmtpError(problem.toStdString());
    if (!isMailAddress(to)) throw SmtpError("the recipient's address cannot be used");
    // Deleted later: the conversation resumes this coroutine inside one of
    // its socket's signals.
    QPointer<SmtpConversation> conversation =
        new SmtpConversation(m_settings, to, message(m_settings.from, to, subject, text));
    conversation->start();
    // The failure is copied out of the conversation, so it stays valid after the deletion.
    const std::optional<QString> failure = co_await conversation->end();
    if (conversation) conversation->deleteLater();
    if (failure) throw SmtpError("mail not sent: " + failure->toStdString());
}
