#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class ConnectionPlace;

// The places of one server's connections and the rules they live by, the
// same for the home host's LAN server and the cloud host (what the servers
// people trust do: Apache's mod_reqtimeout, HAProxy's `timeout
// http-request`):
// - A TLS handshake and a request head each have a deadline counted from the
//   accept (a later head on a kept-alive connection from its first byte),
//   extended by a second for each `minRate` bytes that came, up to a most.
//   A byte now and then moves no deadline.
// - Kept alive between requests, a connection waits for its next head a
//   while; a body must come at a least rate; an answer waiting on its reader
//   must move within a while, and all the answers that wait together hold a
//   bounded number of bytes: past it, the one whose reader stalled longest
//   is cut.
// - One address holds a fair share of the places, well below the total;
//   connections that have neither shown the session's token nor finished a
//   head ("unsettled": a handshake, a head on its way, an idle kept-alive
//   connection) never take the reserve. When there is no room, a newcomer
//   takes the place of the oldest unsettled connection, however recently it
//   sent a byte, of the address that holds the most places (and more than
//   the newcomer's address); when there is none, of one whose answer has
//   waited on a reader that took nothing for the grace. A connection that showed the
//   token, or is moving a request or an answer, is never the one.
// Times are on one monotonic clock in milliseconds, passed in, so the rules
// are pure; ConnectionPlace runs them for a live connection.
class ConnectionBudget : public QObject
{
    Q_OBJECT
public:
    struct Rules {
        // A TLS handshake (with a PROXY header before it), from the accept.
        int handshakeMs = 10000;
        int handshakeMaxMs = 20000;
        qint64 handshakeMinRate = 500;
        // A request head: the first from the handshake's end, a later one from its first byte.
        int headMs = 20000;
        int headMaxMs = 40000;
        qint64 headMinRate = 500;
        // Kept alive after an answer: the wait for the next head's first byte,
        // once the connection showed the token and before it did.
        int idleMs = 120000;
        int unprovenIdleMs = 120000;
        // A body's least rate, measured over spans (a span in which the body
        // ends needs only what was left).
        qint64 bodyMinRate = 1024;
        int bodyRateSpanMs = 20000;
        // An answer waiting on its reader: some of it taken within the stall
        // time; all waiting answers together at most `answerBytes`, past which
        // the one that has not moved for longest (and at least the grace) is cut.
        int answerStallMs = 60000;
        qint64 answerBytes = 128LL * 1024 * 1024;
        int answerGraceMs = 2000;
        // Places: in all, of one address, and kept for settled connections.
        int total = 4096;
        int perAddress = 128;
        int reserve = 512;

        bool operator==(const Rules &) const = default;
    };
    // Every rule by its name (as the Rules field is named), in order.
    static QList<std::pair<QString, qint64>> ruleValues(const Rules &rules);
    // Sets the rule of that name; false when there is none.
    static bool setRule(Rules &rules, const QString &name, qint64 value);

    // The home host's LAN server: one user, a phone or two, so stricter.
    static Rules lanServer(int total = 512);
    // parvel-cloud: many users behind one port.
    static Rules cloudHost(int total = 4096);

    enum class Phase { handshake, head, idle, request };
    using Id = quint64;

    struct Admission {
        Id id = 0;                     // 0: refused
        QList<Id> evicted;             // places taken back to make room
        const char *refused = nullptr; // why, when refused
    };

    explicit ConnectionBudget(Rules rules, QObject *parent = nullptr);
    ~ConnectionBudget() override;

    const Rules &rules() const { return m_rules; }

    // A connection from `address` accepted at `nowMs`, in its handshake (or
    // at its head, without TLS). One from a trusted proxy whose client is not
    // known yet (`addressPending`) is held to the share and kept out of the
    // reserve only once setAddress() names the client; until then no other
    // connection gives way to it for the reserve, nor it to others.
    Admission admit(const QString &address, qint64 nowMs, bool addressPending = false);
    // The client behind a proxy; false (and the place given back) when that
    // address holds its share already, or no other connection gives way to
    // it outside the reserve (evicted ones are cut).
    bool setAddress(Id id, const QString &address);
    // Gives the place back; once (later calls do nothing).
    void release(Id id);
    bool holds(Id id) const { return m_entries.contains(id); }

    void setHandshakeBytes(Id id, qint64 bytes);
    void handshakeDone(Id id, qint64 nowMs);
    // Bytes of the head under way so far; the first byte of a next head starts its clock.
    void setHeadBytes(Id id, qint64 bytes, qint64 nowMs);
    void headDone(Id id);
    // The answer is out: kept alive, the connection waits for its next head.
    void waitForHead(Id id, qint64 nowMs);
    // It showed the session's token.
    void prove(Id id);
    // Bytes of answers waiting on the reader now; the places of answers
    // cut to keep all of them within the budget.
    QList<Id> answerQueued(Id id, qint64 bytes, qint64 nowMs);

    Phase phase(Id id) const;
    // When the connection's present wait runs out; -1 while it has a request in hand.
    qint64 deadline(Id id) const;
    // start + the base, a second more per `minRate` bytes, at most `maxMs`.
    static qint64 extendedDeadline(qint64 startMs, int baseMs, int maxMs, qint64 minRate, qint64 bytes);

    int count() const { return int(m_entries.size()); }
    int countOf(const QString &address) const;
    int unsettledCount() const { return m_unsettled; }
    qint64 answerBytes() const { return m_answerBytes; }

    // The place that runs an entry (null in pure use).
    void attach(Id id, ConnectionPlace *place);
    ConnectionPlace *placeOf(Id id) const;

    // An address as a key: an IPv4 address mapped into IPv6 counts as itself.
    static QString addressKey(const QHostAddress &address);

private:
    struct Entry {
        QString address;
        bool addressPending = false;
        Phase phase = Phase::handshake;
        qint64 acceptedMs = 0;
        // Since when the present wait counts, and since when the connection
        // has been unsettled (its accept, or the end of its last answer).
        qint64 sinceMs = 0;
        qint64 unsettledSinceMs = 0;
        qint64 handshakeBytes = 0;
        qint64 headBytes = 0;
        bool proven = false;
        qint64 queued = 0;
        qint64 answerMovedMs = 0;
        QPointer<ConnectionPlace> place;
    };
    struct Address {
        int count = 0;
        int unsettled = 0;
        QList<Id> ids;
    };
    static bool unsettled(const Entry &entry) { return !entry.proven && entry.phase != Phase::request; }
    // Changes an entry's phase or proof, keeping the counts.
    void _change(Entry &entry, Phase phase, bool proven);
    // An answer that waits on a reader who took none of it for the grace.
    bool _stalled(const Entry &entry, qint64 nowMs) const;
    Id _victimFor(const QString &newcomer, qint64 nowMs, bool unsettledOnly) const;
    // Evicts until a newcomer from `newcomer` fits (outside the reserve, or
    // at all), `counted` of it held already; false when none may go.
    bool _makeRoom(const QString &newcomer, qint64 nowMs, bool reserveOnly, int counted, QList<Id> &evicted);
    void _forget(Id id);
    // Takes the place back for another; its connection is cut by _cutEvicted().
    void _evict(Id id);
    void _cutEvicted();

    Rules m_rules;
    QHash<Id, Entry> m_entries;
    QHash<QString, Address> m_addresses;
    int m_unsettled = 0;
    qint64 m_answerBytes = 0;
    Id m_next = 1;
    QList<QPointer<ConnectionPlace>> m_evicted;
};
