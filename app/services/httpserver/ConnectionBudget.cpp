#include "services/httpserver/ConnectionBudget.h"

#include "services/httpserver/ConnectionPlace.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{

// A rule's name and where it lives, as int or as qint64.
struct BudgetRuleField {
    const char *name;
    int ConnectionBudget::Rules::*asInt;
    qint64 ConnectionBudget::Rules::*asLong;
};

const BudgetRuleField kBudgetRuleFields[] = {
    {"handshakeMs", &ConnectionBudget::Rules::handshakeMs, nullptr},
    {"handshakeMaxMs", &ConnectionBudget::Rules::handshakeMaxMs, nullptr},
    {"handshakeMinRate", nullptr, &ConnectionBudget::Rules::handshakeMinRate},
    {"headMs", &ConnectionBudget::Rules::headMs, nullptr},
    {"headMaxMs", &ConnectionBudget::Rules::headMaxMs, nullptr},
    {"headMinRate", nullptr, &ConnectionBudget::Rules::headMinRate},
    {"idleMs", &ConnectionBudget::Rules::idleMs, nullptr},
    {"unprovenIdleMs", &ConnectionBudget::Rules::unprovenIdleMs, nullptr},
    {"bodyMinRate", nullptr, &ConnectionBudget::Rules::bodyMinRate},
    {"bodyRateSpanMs", &ConnectionBudget::Rules::bodyRateSpanMs, nullptr},
    {"answerStallMs", &ConnectionBudget::Rules::answerStallMs, nullptr},
    {"answerBytes", nullptr, &ConnectionBudget::Rules::answerBytes},
    {"answerGraceMs", &ConnectionBudget::Rules::answerGraceMs, nullptr},
    {"total", &ConnectionBudget::Rules::total, nullptr},
    {"perAddress", &ConnectionBudget::Rules::perAddress, nullptr},
    {"reserve", &ConnectionBudget::Rules::reserve, nullptr},
};

} // namespace

QList<std::pair<QString, qint64>> ConnectionBudget::ruleValues(const Rules &rules)
{
    QList<std::pair<QString, qint64>> values;
    for (const BudgetRuleField &field : kBudgetRuleFields)
        values.append(
            {QString::fromLatin1(field.name), field.asInt ? qint64(rules.*field.asInt) : rules.*field.asLong});
    return values;
}

bool ConnectionBudget::setRule(Rules &rules, const QString &name, qint64 value)
{
    for (const BudgetRuleField &field : kBudgetRuleFields) {
        if (name != QLatin1String(field.name)) continue;
        if (field.asInt)
            rules.*field.asInt = int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
        else
            rules.*field.asLong = std::max<qint64>(0, value);
        return true;
    }
    return false;
}

ConnectionBudget::Rules ConnectionBudget::lanServer(int total)
{
    Rules rules;
    rules.handshakeMs = 5000;
    rules.handshakeMaxMs = 10000;
    rules.handshakeMinRate = 500;
    rules.headMs = 10000;
    rules.headMaxMs = 20000;
    rules.headMinRate = 500;
    // The phone keeps its connection for the server's idle time-out; a peer
    // without the token is answered and closed anyway.
    rules.idleMs = 120000;
    rules.unprovenIdleMs = 10000;
    rules.bodyMinRate = 1024;
    rules.bodyRateSpanMs = 20000;
    // Answers to the phone pause their upstream at about 1 MiB each.
    rules.answerStallMs = 120000;
    rules.answerBytes = 32LL * 1024 * 1024;
    rules.answerGraceMs = 5000;
    rules.total = std::max(1, total);
    // A phone opens a handful of connections at once.
    rules.perAddress = std::max(std::min(rules.total, 8), rules.total / 8);
    rules.reserve = rules.total / 8;
    return rules;
}

ConnectionBudget::Rules ConnectionBudget::cloudHost(int total)
{
    Rules rules;
    // Apache's defaults for heads (header=20-40,MinRate=500), and half of
    // that for the handshake.
    rules.handshakeMs = 10000;
    rules.handshakeMaxMs = 20000;
    rules.handshakeMinRate = 500;
    rules.headMs = 20000;
    rules.headMaxMs = 40000;
    rules.headMinRate = 500;
    rules.idleMs = 120000;
    rules.unprovenIdleMs = 120000;
    rules.bodyMinRate = 1024;
    rules.bodyRateSpanMs = 20000;
    // A query's answer is one page of 1 MB at a time.
    rules.answerStallMs = 60000;
    rules.answerBytes = 128LL * 1024 * 1024;
    rules.answerGraceMs = 2000;
    rules.total = std::max(1, total);
    rules.perAddress = std::clamp(rules.total / 32, 1, 256);
    rules.reserve = rules.total / 8;
    return rules;
}

ConnectionBudget::ConnectionBudget(Rules rules, QObject *parent) : QObject(parent), m_rules(rules)
{
    m_rules.total = std::max(1, m_rules.total);
    m_rules.perAddress = std::clamp(m_rules.perAddress, 1, m_rules.total);
    m_rules.reserve = std::clamp(m_rules.reserve, 0, m_rules.total - 1);
}

ConnectionBudget::~ConnectionBudget() = default;

QString ConnectionBudget::addressKey(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

qint64 ConnectionBudget::extendedDeadline(qint64 startMs, int baseMs, int maxMs, qint64 minRate, qint64 bytes)
{
    qint64 allowed = baseMs;
    if (minRate > 0 && bytes > 0) allowed += std::min<qint64>(bytes / minRate, std::numeric_limits<int>::max()) * 1000;
    return startMs + std::min<qint64>(allowed, std::max(baseMs, maxMs));
}

int ConnectionBudget::countOf(const QString &address) const
{
    const auto it = m_addresses.constFind(address);
    return it == m_addresses.cend() ? 0 : it->count;
}

void ConnectionBudget::_change(Entry &entry, Phase phase, bool proven)
{
    const bool was = unsettled(entry);
    entry.phase = phase;
    entry.proven = proven;
    const bool now = unsettled(entry);
    if (was == now) return;
    const int step = now ? 1 : -1;
    m_unsettled += step;
    m_addresses[entry.address].unsettled += step;
}

bool ConnectionBudget::_stalled(const Entry &entry, qint64 nowMs) const
{
    return !entry.proven && entry.phase == Phase::request && entry.queued > 0 &&
           nowMs - entry.answerMovedMs >= m_rules.answerGraceMs;
}

ConnectionBudget::Id ConnectionBudget::_victimFor(const QString &newcomer, qint64 nowMs, bool unsettledOnly) const
{
    // Unsettled connections first; then, when none may go, one whose answer
    // waits on a reader that took none of it for a while (it is not moving
    // an answer). Only an address holding more places than the newcomer's
    // gives one up, the one holding most first and its oldest such
    // connection (the oldest breaks a tie between addresses): a flood from
    // many addresses, however fast its sockets come back, cannot take the
    // place of a client that holds fewer places than each of them.
    const int own = countOf(newcomer);
    for (const bool answers : {false, true}) {
        if (answers && unsettledOnly) break;
        // A balancer's connection whose client is not named yet belongs to
        // no address that could be said to hold more than the newcomer's.
        const auto candidate = [&](const Entry &entry) {
            return answers ? _stalled(entry, nowMs) : unsettled(entry) && !entry.addressPending;
        };
        const auto sinceOf = [&](const Entry &entry) { return answers ? entry.answerMovedMs : entry.unsettledSinceMs; };
        Id best = 0;
        int bestHeld = 0;
        qint64 bestSince = 0;
        for (auto it = m_addresses.cbegin(); it != m_addresses.cend(); ++it) {
            if (it.key() == newcomer || it->count <= own || (!answers && it->unsettled == 0)) continue;
            Id oldest = 0;
            qint64 oldestSince = 0;
            for (const Id id : it->ids) {
                const Entry &entry = m_entries.constFind(id).value();
                if (!candidate(entry)) continue;
                // Ids grow with the accept: the smaller one breaks a tie.
                if (oldest == 0 || sinceOf(entry) < oldestSince || (sinceOf(entry) == oldestSince && id < oldest)) {
                    oldest = id;
                    oldestSince = sinceOf(entry);
                }
            }
            if (oldest == 0) continue;
            const bool older = oldestSince < bestSince || (oldestSince == bestSince && oldest < best);
            if (best == 0 || it->count > bestHeld || (it->count == bestHeld && older)) {
                best = oldest;
                bestHeld = it->count;
                bestSince = oldestSince;
            }
        }
        if (best != 0) return best;
    }
    return 0;
}

bool ConnectionBudget::_makeRoom(const QString &newcomer, qint64 nowMs, bool reserveOnly, int counted,
                                 QList<Id> &evicted)
{
    while (reserveOnly ? m_unsettled - counted >= m_rules.total - m_rules.reserve
                       : count() - counted >= m_rules.total) {
        const Id victim = _victimFor(newcomer, nowMs, reserveOnly);
        if (victim == 0) return false;
        evicted.append(victim);
        _evict(victim);
    }
    return true;
}

ConnectionBudget::Admission ConnectionBudget::admit(const QString &address, qint64 nowMs, bool addressPending)
{
    Admission admission;
    if (!addressPending && countOf(address) >= m_rules.perAddress) {
        admission.refused = "too many from this address";
        return admission;
    }
    // A newcomer is unsettled: it needs an unsettled place (never the
    // reserve) and a place at all. One whose client a balancer has not named
    // yet holds nothing of its client's so far, and who should give way for
    // it can only be told once setAddress() names the client: it waits for
    // the reserve's room until then (its header comes with its first bytes)
    // and takes only a place at all now, as a client holding none would.
    const QString newcomer = addressPending ? QString() : address;
    for (const bool reserveOnly : {true, false}) {
        if (reserveOnly && addressPending) continue;
        if (!_makeRoom(newcomer, nowMs, reserveOnly, 0, admission.evicted)) {
            admission.refused = "too many connections";
            _cutEvicted();
            return admission;
        }
    }
    Entry entry;
    entry.address = address;
    entry.addressPending = addressPending;
    entry.acceptedMs = nowMs;
    entry.sinceMs = nowMs;
    entry.unsettledSinceMs = nowMs;
    const Id id = m_next++;
    Address &holder = m_addresses[address];
    ++holder.count;
    ++holder.unsettled;
    holder.ids.append(id);
    ++m_unsettled;
    m_entries.insert(id, entry);
    admission.id = id;
    _cutEvicted();
    return admission;
}

bool ConnectionBudget::setAddress(Id id, const QString &address)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return false;
    if (it->address == address && !it->addressPending) return true;
    if (countOf(address) >= m_rules.perAddress) {
        release(id);
        return false;
    }
    if (it->addressPending && unsettled(*it)) {
        // Named now: it makes room outside the reserve as a newcomer from
        // that address does, counted already.
        QList<Id> evicted;
        if (!_makeRoom(address, 0, true, 1, evicted)) {
            release(id);
            _cutEvicted();
            return false;
        }
        it = m_entries.find(id);
    }
    Address &from = m_addresses[it->address];
    --from.count;
    from.ids.removeOne(id);
    if (unsettled(*it)) --from.unsettled;
    if (from.count <= 0) m_addresses.remove(it->address);
    it->address = address;
    it->addressPending = false;
    Address &to = m_addresses[address];
    ++to.count;
    to.ids.append(id);
    if (unsettled(*it)) ++to.unsettled;
    _cutEvicted();
    return true;
}

void ConnectionBudget::_forget(Id id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    const auto holder = m_addresses.find(it->address);
    if (holder != m_addresses.end()) {
        --holder->count;
        if (unsettled(*it)) --holder->unsettled;
        holder->ids.removeOne(id);
        if (holder->count <= 0) m_addresses.erase(holder);
    }
    if (unsettled(*it)) --m_unsettled;
    m_answerBytes -= it->queued;
    m_entries.erase(it);
}

void ConnectionBudget::release(Id id)
{
    _forget(id);
}

void ConnectionBudget::_evict(Id id)
{
    if (ConnectionPlace *place = placeOf(id)) m_evicted.append(place);
    _forget(id);
}

void ConnectionBudget::_cutEvicted()
{
    // Once the counts are whole again: cutting a connection runs its owner's code.
    const QList<QPointer<ConnectionPlace>> evicted = std::exchange(m_evicted, {});
    for (const QPointer<ConnectionPlace> &place : evicted)
        if (place) place->cutByBudget();
}

void ConnectionBudget::setHandshakeBytes(Id id, qint64 bytes)
{
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) it->handshakeBytes = std::max(it->handshakeBytes, bytes);
}

void ConnectionBudget::handshakeDone(Id id, qint64 nowMs)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->phase != Phase::handshake) return;
    // The first head's clock runs from here, as Apache's does: a slow honest
    // handshake leaves the head its whole time, and a place is held without
    // a finished head for the two deadlines together at most.
    _change(*it, Phase::head, it->proven);
    it->sinceMs = nowMs;
}

void ConnectionBudget::setHeadBytes(Id id, qint64 bytes, qint64 nowMs)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || bytes <= 0) return;
    if (it->phase == Phase::idle) {
        _change(*it, Phase::head, it->proven);
        it->sinceMs = nowMs;
        it->headBytes = 0;
    }
    if (it->phase == Phase::head) it->headBytes = std::max(it->headBytes, bytes);
}

void ConnectionBudget::headDone(Id id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->headBytes = 0;
    _change(*it, Phase::request, it->proven);
}

void ConnectionBudget::waitForHead(Id id, qint64 nowMs)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->phase != Phase::request) return;
    _change(*it, Phase::idle, it->proven);
    it->sinceMs = nowMs;
    it->unsettledSinceMs = nowMs;
    it->headBytes = 0;
}

void ConnectionBudget::prove(Id id)
{
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) _change(*it, it->phase, true);
}

QList<ConnectionBudget::Id> ConnectionBudget::answerQueued(Id id, qint64 bytes, qint64 nowMs)
{
    QList<Id> cut;
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return cut;
    bytes = std::max<qint64>(0, bytes);
    // The reader took some, or a new answer begins: its clock starts again.
    if (bytes < it->queued || (it->queued == 0 && bytes > 0)) it->answerMovedMs = nowMs;
    m_answerBytes += bytes - it->queued;
    it->queued = bytes;
    while (m_answerBytes > m_rules.answerBytes) {
        Id stalled = 0;
        qint64 movedMs = 0;
        for (auto other = m_entries.cbegin(); other != m_entries.cend(); ++other) {
            if (other.key() == id || other->queued <= 0 || nowMs - other->answerMovedMs < m_rules.answerGraceMs)
                continue;
            if (stalled == 0 || other->answerMovedMs < movedMs) {
                stalled = other.key();
                movedMs = other->answerMovedMs;
            }
        }
        // Readers all on their way: the budget waits for them.
        if (stalled == 0) break;
        cut.append(stalled);
        _evict(stalled);
    }
    _cutEvicted();
    return cut;
}

ConnectionBudget::Phase ConnectionBudget::phase(Id id) const
{
    return m_entries.value(id).phase;
}

qint64 ConnectionBudget::deadline(Id id) const
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.cend()) return -1;
    switch (it->phase) {
    case Phase::handshake:
        return extendedDeadline(it->acceptedMs, m_rules.handshakeMs, m_rules.handshakeMaxMs, m_rules.handshakeMinRate,
                                it->handshakeBytes);
    case Phase::head:
        return extendedDeadline(it->sinceMs, m_rules.headMs, m_rules.headMaxMs, m_rules.headMinRate, it->headBytes);
    case Phase::idle:
        return it->sinceMs + (it->proven ? m_rules.idleMs : m_rules.unprovenIdleMs);
    case Phase::request:
        return -1;
    }
    return -1;
}

void ConnectionBudget::attach(Id id, ConnectionPlace *place)
{
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) it->place = place;
}

ConnectionPlace *ConnectionBudget::placeOf(Id id) const
{
    const auto it = m_entries.constFind(id);
    return it == m_entries.cend() ? nullptr : it->place.data();
}
