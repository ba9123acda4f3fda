#pragma once

// Peers that hold a TLS server's connections without finishing a request,
// in every form found so far, from several loopback addresses (127.0.0.0/8 is
// all this machine's, so a server sees each 127.0.x.y as another peer),
// beside an honest client on 127.0.0.1 that asks one request after another,
// each on a new connection, while the attack goes on (hostile sockets the
// server closes come back a moment later). What the honest client got is
// the outcome: served of tried. Run it against a server whose connection
// budget has deadlines of a fraction of a second and a few dozen places
// (quickRules), so that each form cycles through its deadlines in seconds.
#include "services/httpserver/ConnectionBudget.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSslSocket;
class QTcpSocket;

class AttackHarness
{
public:
    enum class Form {
        silentTcp,            // TCP sockets that never say anything
        silentTls,            // TLS sockets idle after their handshake
        drippedHello,         // a ClientHello a byte at a time
        drippedHeadBelowRate, // a request head a byte at a time
        drippedHeadAboveRate, // a head that never ends, just above the least rate
        unreadAnswers,        // requests of large answers, never read
        hugeWebSocketFrames,  // a live channel's frame of 2^40 bytes, sent slowly
    };
    static const QList<Form> &everyForm();
    static QString nameOf(Form form);

    struct Target {
        quint16 port = 0;
        // How the honest client trusts the server (a pin, the test's authority).
        std::function<void(QSslSocket &)> trust;
        // A whole request that closes after its answer, and a text the answer holds.
        QByteArray honestRequest;
        QByteArray honestAnswer;
        // The start of a head for the dripping forms (a header line follows that never ends).
        QByteArray headStart;
        // A request whose answer is large, kept alive.
        QByteArray largeAnswerRequest;
        // A request that asks for a WebSocket.
        QByteArray webSocketUpgrade;
    };
    struct Plan {
        int addresses = 12;
        int socketsPerAddress = 8;
        // A byte this often, for the forms that drip below the least rate.
        int dripMs = 200;
        // Bytes a second of the head that keeps above the least rate.
        qint64 aboveRateBytesPerSecond = 2400;
        // The honest client's requests, spread over the span at least (two
        // of the quick rules' longest deadlines).
        int honestRequests = 8;
        int spanMs = 6000;
        int honestTimeoutMs = 30000;
        // Shown after the form's name in the table.
        QString note;
    };
    struct Outcome {
        Form form = Form::silentTcp;
        int served = 0;
        int tried = 0;
        int hostileOpened = 0;
        // Hostile sockets the server closed (deadlines, shares, evictions, budgets).
        int hostileClosed = 0;
        QString note;
        // What each honest request that was not served got.
        QStringList failures;
    };

    // Ways a connection ends, each of which must give its place back once.
    enum class Ending {
        clientBeforeHandshake, // the client leaves before a byte
        failedHandshake,       // it speaks no TLS
        clientAfterHandshake,  // it leaves once secured
        answeredAndClosed,     // the server answers "Connection: close"
        malformedHead,         // the server refuses the head (400)
        headDeadline,          // it says nothing once secured: the server cuts it
        refusedUpgrade,        // the live channel refuses its upgrade (no key)
        clientOnLiveChannel,   // it leaves the live channel
        liveProtocolError,     // it sends the live channel no JSON
        liveFrameOverCap,      // it declares a live frame of 2^40 bytes and sends it slowly
    };
    static QString nameOf(Ending ending);

    explicit AttackHarness(Target target);
    ~AttackHarness();
    AttackHarness(AttackHarness &&) noexcept;
    AttackHarness &operator=(AttackHarness &&) = delete;
    AttackHarness(const AttackHarness &) = delete;
    AttackHarness &operator=(const AttackHarness &) = delete;

    Outcome run(Form form, const Plan &plan);
    // Opens one connection and ends it that way (from 127.0.0.1); empty when
    // done, else what went wrong. The client's end stays open (where it is
    // the server that ends the connection) until dropConnections().
    QString end(Ending ending, int timeoutMs = 20000);
    void dropConnections();

    // Deadlines of a few seconds and a few dozen places: every rule of
    // `shipped` shows within a form's span.
    static ConnectionBudget::Rules quickRules(ConnectionBudget::Rules shipped);
    // One line per form: served/tried and what the hostile sockets met.
    static QString table(const QString &title, const QList<Outcome> &outcomes);
    // The first flight of a TLS client (its ClientHello), as Qt sends it.
    static QByteArray clientHello();
    // The n-th hostile address (127.0.10.1 on), never 127.0.0.1.
    static QHostAddress hostileAddress(int n);

private:
    // One honest request on a new connection; empty when it was answered,
    // else what it got.
    QString _honestRequest(int timeoutMs);

    Target m_target;
    std::vector<std::unique_ptr<QTcpSocket>> m_held;
};
