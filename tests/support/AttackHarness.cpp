#include "support/AttackHarness.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace
{

using Form = AttackHarness::Form;

bool attackUsesTls(Form form)
{
    return form != Form::silentTcp && form != Form::drippedHello;
}

// A WebSocket frame head that declares 2^40 bytes of binary payload, masked
// as a client's must be.
QByteArray hugeFrameHead()
{
    QByteArray head;
    head.append(char(0x82));
    head.append(char(0x80 | 127));
    const quint64 length = quint64(1) << 40;
    for (int shift = 56; shift >= 0; shift -= 8)
        head.append(char((length >> shift) & 0xff));
    head.append("\x11\x22\x33\x44", 4);
    return head;
}

// A client's WebSocket frame: masked, as a client's must be.
QByteArray maskedFrame(quint8 opcode, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    frame.append(char(0x80 | payload.size()));
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload.at(i) ^ mask[i % 4]));
    return frame;
}

// The hostile sockets of one run: each from its address, behaving as its
// form says; one the server closes comes back a moment later while the run
// lasts.
class HostileFleet
{
public:
    HostileFleet(const AttackHarness::Target &target, Form form, const AttackHarness::Plan &plan)
        : m_target(target), m_form(form), m_plan(plan),
          // Captured before any socket: it spins the event loop.
          m_hello(form == Form::drippedHello ? AttackHarness::clientHello() : QByteArray())
    {
    }
    ~HostileFleet()
    {
        m_keepUp = false;
        // Their signals must find nothing of the fleet while they close.
        for (QObject *child : m_owner.children())
            child->disconnect();
    }
    HostileFleet(const HostileFleet &) = delete;
    HostileFleet &operator=(const HostileFleet &) = delete;

    void start()
    {
        for (int a = 0; a < m_plan.addresses; ++a)
            for (int s = 0; s < m_plan.socketsPerAddress; ++s)
                _open(AttackHarness::hostileAddress(a), true);
    }
    void stop()
    {
        m_keepUp = false;
        for (QObject *child : m_owner.children())
            if (auto *socket = qobject_cast<QTcpSocket *>(child)) socket->abort();
    }
    // Every first socket connected or was turned away.
    bool settled() const { return m_initialSettled >= m_plan.addresses * m_plan.socketsPerAddress; }
    int opened() const { return m_opened; }
    int closed() const { return m_closed; }

private:
    void _open(const QHostAddress &from, bool initial)
    {
        QTcpSocket *socket = nullptr;
        if (attackUsesTls(m_form)) {
            auto *tls = new QSslSocket(&m_owner);
            // Any certificate: this peer only means to hold a place.
            QObject::connect(tls, &QSslSocket::sslErrors, tls,
                             [tls](const QList<QSslError> &errors) { tls->ignoreSslErrors(errors); });
            socket = tls;
        } else {
            socket = new QTcpSocket(&m_owner);
        }
        ++m_opened;
        auto settledOnce = std::make_shared<bool>(!initial);
        const auto settle = [this, settledOnce] {
            if (*settledOnce) return;
            *settledOnce = true;
            ++m_initialSettled;
        };
        if (m_form == Form::unreadAnswers) socket->setReadBufferSize(4096);
        auto *drip = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(socket, &QAbstractSocket::connected, socket, [this, socket, drip, sent, settle] {
            settle();
            if (m_form == Form::drippedHello) {
                const QByteArray hello = m_hello;
                QObject::connect(drip, &QTimer::timeout, socket, [socket, sent, hello] {
                    if (*sent < hello.size()) socket->write(hello.mid((*sent)++, 1));
                });
                drip->start(m_plan.dripMs);
            }
        });
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            QObject::connect(tls, &QSslSocket::encrypted, tls, [this, tls, drip, sent] { _secured(tls, drip, sent); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, socket, from, settle] {
            settle();
            if (!m_keepUp) return;
            ++m_closed;
            socket->deleteLater();
            QTimer::singleShot(20, &m_owner, [this, from] {
                if (m_keepUp) _open(from, false);
            });
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket, settle] {
            // Refused before it connected, or cut: either way it is settled.
            if (socket->state() == QAbstractSocket::UnconnectedState) settle();
        });
        if (!socket->bind(from, 0)) {
            settle();
            return;
        }
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_target.port);
        else
            socket->connectToHost(QHostAddress::LocalHost, m_target.port);
    }

    void _secured(QSslSocket *socket, QTimer *drip, const std::shared_ptr<qsizetype> &sent)
    {
        switch (m_form) {
        case Form::silentTls:
            break;
        case Form::drippedHeadBelowRate:
        case Form::drippedHeadAboveRate: {
            const QByteArray head = m_target.headStart + "X-Pad: ";
            const bool above = m_form == Form::drippedHeadAboveRate;
            // Ten pieces a second above the rate, one byte a drip below it.
            const qsizetype piece = above ? std::max<qint64>(1, m_plan.aboveRateBytesPerSecond / 10) : 1;
            QObject::connect(drip, &QTimer::timeout, socket, [socket, sent, head, piece] {
                QByteArray bytes;
                for (qsizetype i = 0; i < piece; ++i, ++*sent)
                    bytes.append(*sent < head.size() ? head.at(*sent) : 'a');
                socket->write(bytes);
            });
            drip->start(above ? 100 : m_plan.dripMs);
            break;
        }
        case Form::unreadAnswers:
            socket->write(m_target.largeAnswerRequest);
            break;
        case Form::hugeWebSocketFrames: {
            socket->write(m_target.webSocketUpgrade);
            auto answer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, drip, answer] {
                const bool upgraded = answer->contains("\r\n\r\n");
                *answer += socket->readAll();
                if (upgraded || !answer->contains("\r\n\r\n")) return;
                socket->write(hugeFrameHead());
                QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                drip->start(m_plan.dripMs);
            });
            break;
        }
        case Form::silentTcp:
        case Form::drippedHello:
            break;
        }
    }

    const AttackHarness::Target &m_target;
    Form m_form;
    AttackHarness::Plan m_plan;
    const QByteArray m_hello;
    QObject m_owner;
    bool m_keepUp = true;
    int m_opened = 0;
    int m_closed = 0;
    int m_initialSettled = 0;
};

} // namespace

const QList<AttackHarness::Form> &AttackHarness::everyForm()
{
    static const QList<Form> forms{Form::silentTcp,
                                   Form::silentTls,
                                   Form::drippedHello,
                                   Form::drippedHeadBelowRate,
                                   Form::drippedHeadAboveRate,
                                   Form::unreadAnswers,
                                   Form::hugeWebSocketFrames};
    return forms;
}

QString AttackHarness::nameOf(Form form)
{
    switch (form) {
    case Form::silentTcp:
        return QStringLiteral("silent TCP sockets");
    case Form::silentTls:
        return QStringLiteral("TLS sockets idle after the handshake");
    case Form::drippedHello:
        return QStringLiteral("a ClientHello dripped byte by byte");
    case Form::drippedHeadBelowRate:
        return QStringLiteral("a head dripped byte by byte");
    case Form::drippedHeadAboveRate:
        return QStringLiteral("an endless head just above the least rate");
    case Form::unreadAnswers:
        return QStringLiteral("large answers never read");
    case Form::hugeWebSocketFrames:
        return QStringLiteral("WebSocket frames of 2^40 bytes sent slowly");
    }
    return {};
}

AttackHarness::AttackHarness(Target target) : m_target(std::move(target)) {}

AttackHarness::~AttackHarness()
{
    dropConnections();
}

AttackHarness::AttackHarness(AttackHarness &&other) noexcept
    : m_target(std::move(other.m_target)), m_held(std::move(other.m_held))
{
}

void AttackHarness::dropConnections()
{
    for (const std::unique_ptr<QTcpSocket> &socket : m_held) {
        socket->disconnect();
        socket->abort();
    }
    m_held.clear();
}

QString AttackHarness::nameOf(Ending ending)
{
    switch (ending) {
    case Ending::clientBeforeHandshake:
        return QStringLiteral("closed by the client before its handshake");
    case Ending::failedHandshake:
        return QStringLiteral("a failed handshake");
    case Ending::clientAfterHandshake:
        return QStringLiteral("closed by the client after its handshake");
    case Ending::answeredAndClosed:
        return QStringLiteral("answered and closed by the server");
    case Ending::malformedHead:
        return QStringLiteral("a malformed head refused");
    case Ending::headDeadline:
        return QStringLiteral("cut at its head's deadline");
    case Ending::refusedUpgrade:
        return QStringLiteral("a live upgrade refused");
    case Ending::clientOnLiveChannel:
        return QStringLiteral("closed by the client on the live channel");
    case Ending::liveProtocolError:
        return QStringLiteral("ended for a protocol error on the live channel");
    case Ending::liveFrameOverCap:
        return QStringLiteral("ended for a live frame over the cap");
    }
    return {};
}

QString AttackHarness::end(Ending ending, int timeoutMs)
{
    const bool tls = ending != Ending::clientBeforeHandshake && ending != Ending::failedHandshake;
    const bool live = ending == Ending::clientOnLiveChannel || ending == Ending::liveProtocolError ||
                      ending == Ending::liveFrameOverCap;
    std::unique_ptr<QTcpSocket> owned;
    if (tls) {
        auto *ssl = new QSslSocket;
        if (m_target.trust) m_target.trust(*ssl);
        owned.reset(ssl);
    } else {
        owned = std::make_unique<QTcpSocket>();
    }
    QTcpSocket *socket = owned.get();
    m_held.push_back(std::move(owned));
    auto done = std::make_shared<bool>(false);
    auto answer = std::make_shared<QByteArray>();
    const auto secured = [this, socket, ending, live, done] {
        if (ending == Ending::clientAfterHandshake) {
            socket->abort();
        } else if (ending == Ending::answeredAndClosed) {
            socket->write(m_target.honestRequest);
        } else if (ending == Ending::malformedHead) {
            socket->write("GET /v1/config HTTP/1.1\r\nHost: x\nX: y\r\n\r\n");
        } else if (ending == Ending::refusedUpgrade) {
            socket->write(
                "GET /v1/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        } else if (live) {
            socket->write(m_target.webSocketUpgrade);
            return;
        }
        *done = true;
    };
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, ending, live, done, answer] {
        const bool upgraded = answer->contains("\r\n\r\n");
        *answer += socket->readAll();
        if (!live || upgraded || !answer->contains("\r\n\r\n")) return;
        if (!answer->startsWith("HTTP/1.1 101 ")) return;
        if (ending == Ending::clientOnLiveChannel)
            socket->abort();
        else if (ending == Ending::liveProtocolError)
            socket->write(maskedFrame(0x1, "not a watch"));
        else {
            // The frame's bytes keep coming, slowly, and the client never
            // answers a close: only the host can end this connection.
            socket->write(hugeFrameHead());
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(200);
        }
        *done = true;
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        QObject::connect(ssl, &QSslSocket::encrypted, ssl, secured);
        if (ending == Ending::headDeadline)
            QObject::connect(ssl, &QSslSocket::encrypted, ssl, [done] { *done = true; });
        ssl->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_target.port);
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, socket, [socket, ending, done] {
            if (ending == Ending::clientBeforeHandshake)
                socket->abort();
            else
                socket->write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            *done = true;
        });
        socket->connectToHost(QHostAddress::LocalHost, m_target.port);
    }
    if (!QTest::qWaitFor([&] { return *done; }, timeoutMs))
        return QStringLiteral("not done: %1 (%2)").arg(socket->errorString(), QString::fromLatin1(answer->left(60)));
    return {};
}

QHostAddress AttackHarness::hostileAddress(int n)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(10 + n / 250).arg(1 + n % 250));
}

ConnectionBudget::Rules AttackHarness::quickRules(ConnectionBudget::Rules shipped)
{
    ConnectionBudget::Rules rules = shipped;
    // Long enough for an honest handshake on a loaded two-core machine under
    // the sanitizers, with the attack's own clients in the same process.
    rules.handshakeMs = 1500;
    rules.handshakeMaxMs = 3000;
    rules.handshakeMinRate = 2000;
    rules.headMs = 1500;
    rules.headMaxMs = 3000;
    rules.headMinRate = 2000;
    rules.unprovenIdleMs = 1000;
    rules.bodyMinRate = 2000;
    rules.bodyRateSpanMs = 500;
    rules.answerStallMs = 3000;
    rules.answerBytes = 4 * 1024 * 1024;
    rules.answerGraceMs = 300;
    rules.total = 40;
    rules.perAddress = 6;
    rules.reserve = 6;
    return rules;
}

QByteArray AttackHarness::clientHello()
{
    static QByteArray hello;
    if (!hello.isEmpty()) return hello;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return {};
    QSslSocket client;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000)) return {};
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QByteArray bytes;
    // One TLS record: its five-byte header gives its length.
    (void)QTest::qWaitFor(
        [&] {
            bytes += peer->readAll();
            if (bytes.size() < 5) return false;
            const int length = (quint8(bytes.at(3)) << 8) | quint8(bytes.at(4));
            return bytes.size() >= 5 + length;
        },
        10000);
    client.abort();
    if (bytes.size() >= 5) hello = bytes.left(5 + ((quint8(bytes.at(3)) << 8) | quint8(bytes.at(4))));
    return hello;
}

QString AttackHarness::_honestRequest(int timeoutMs)
{
    QSslSocket socket;
    if (m_target.trust) m_target.trust(socket);
    QByteArray answer;
    bool done = false;
    QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] { socket.write(m_target.honestRequest); });
    QObject::connect(&socket, &QIODevice::readyRead, &socket, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &socket, [&] { done = true; });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [&] {
        if (socket.state() == QAbstractSocket::UnconnectedState) done = true;
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_target.port);
    QElapsedTimer took;
    took.start();
    (void)QTest::qWaitFor([&] { return done || answer.contains(m_target.honestAnswer); }, timeoutMs);
    answer += socket.readAll();
    const QString error = socket.errorString();
    const bool encrypted = socket.isEncrypted();
    socket.disconnect();
    socket.abort();
    if (answer.startsWith("HTTP/1.1 200 ") && answer.contains(m_target.honestAnswer)) return {};
    return QStringLiteral("after %1 ms, %2, %3: \"%4\"")
        .arg(took.elapsed())
        .arg(encrypted ? QStringLiteral("encrypted") : QStringLiteral("not encrypted"), error,
             QString::fromLatin1(answer.left(80)));
}

AttackHarness::Outcome AttackHarness::run(Form form, const Plan &plan)
{
    Outcome outcome;
    outcome.form = form;
    outcome.note = plan.note;
    HostileFleet fleet(m_target, form, plan);
    fleet.start();
    // The attack stands before the honest client comes: every hostile socket
    // connected or was turned away.
    (void)QTest::qWaitFor([&] { return fleet.settled(); }, 30000);
    QElapsedTimer span;
    span.start();
    while (outcome.tried < plan.honestRequests || span.elapsed() < plan.spanMs) {
        ++outcome.tried;
        const QString failure = _honestRequest(plan.honestTimeoutMs);
        if (failure.isEmpty())
            ++outcome.served;
        else
            outcome.failures.append(failure);
    }
    outcome.hostileOpened = fleet.opened();
    outcome.hostileClosed = fleet.closed();
    fleet.stop();
    return outcome;
}

QString AttackHarness::table(const QString &title, const QList<Outcome> &outcomes)
{
    QString text = title + QLatin1Char('\n');
    text += QStringLiteral("  %1 %2 %3 %4\n")
                .arg(QStringLiteral("form"), -58)
                .arg(QStringLiteral("served/tried"), 13)
                .arg(QStringLiteral("hostile opened"), 15)
                .arg(QStringLiteral("closed by server"), 17);
    for (const Outcome &outcome : outcomes)
        text += QStringLiteral("  %1 %2 %3 %4\n")
                    .arg(outcome.note.isEmpty()
                             ? nameOf(outcome.form)
                             : nameOf(outcome.form) + QStringLiteral(" (") + outcome.note + QLatin1Char(')'),
                         -58)
                    .arg(QStringLiteral("%1/%2").arg(outcome.served).arg(outcome.tried), 13)
                    .arg(outcome.hostileOpened, 15)
                    .arg(outcome.hostileClosed, 17);
    return text;
}
