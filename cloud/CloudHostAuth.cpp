#include "CloudHostAuth.h"

#include "CloudHostJson.h"
#include "CloudHostListener.h"
#include "CloudHostStore.h"
#include "CloudHostWorkers.h"

#include "services/cloud/CloudDocument.h"
#include "utils/AppLockCrypto.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>

#include <openssl/rand.h>

#include <functional>
#include <stdexcept>
#include <utility>

using json = nlohmann::ordered_json;

namespace
{

QString normalizedHostEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// A verifier no password matches, derived as costly as an account's.
QString noAccountVerifier()
{
    AppLockCrypto::Verifier verifier;
    verifier.salt = QByteArray(AppLockCrypto::kSaltBytes, Qt::Uninitialized);
    verifier.key = QByteArray(AppLockCrypto::kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(verifier.salt.data()), int(verifier.salt.size())) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char *>(verifier.key.data()), int(verifier.key.size())) != 1)
        throw std::runtime_error("no random bytes");
    return verifier.toText();
}

} // namespace

CloudHostAuth::CloudHostAuth(CloudHostWorkers &workers, QObject *parent)
    : QObject(parent), m_workers(workers), m_noAccountVerifier(noAccountVerifier())
{
}

json CloudHostAuth::session(CloudHostStore &store, const QString &uid, std::optional<qint64> startedAt)
{
    const std::optional<CloudHostStore::AccountInfo> account = store.account(uid);
    json out = {{"uid", uid.toStdString()}, {"token", store.issueToken(uid, startedAt).toStdString()}};
    out["email"] = account && account->email ? json(account->email->toStdString()) : json(nullptr);
    out["lastSignIn"] = account && account->lastSignInMs ? json(*account->lastSignInMs) : json(nullptr);
    return out;
}

bool CloudHostAuth::reserveAttempt(const QString &key, int allowed)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Attempts &attempts = m_signInAttempts[key];
    if (attempts.lockedUntil > now) return false;
    // A lock that ran out, or failures of long ago, count no more.
    if (attempts.lockedUntil != 0 || (attempts.since != 0 && now - attempts.since > kSignInLockMs)) {
        attempts.failures = 0;
        attempts.lockedUntil = 0;
        attempts.since = attempts.underWay > 0 ? now : 0;
    }
    if (attempts.failures + attempts.underWay >= allowed) return false;
    ++attempts.underWay;
    if (attempts.since == 0) attempts.since = now;
    return true;
}

void CloudHostAuth::endAttempt(const QString &key, int allowed, bool failed)
{
    const auto it = m_signInAttempts.find(key);
    if (it == m_signInAttempts.end()) return;
    --it->underWay;
    if (failed && ++it->failures >= allowed) {
        it->lockedUntil = QDateTime::currentMSecsSinceEpoch() + kSignInLockMs;
    } else if (!failed && key.startsWith(u"email:")) {
        it->failures = 0;
        it->since = 0;
    }
    if (it->underWay <= 0 && it->failures == 0 && it->lockedUntil == 0) m_signInAttempts.erase(it);
    // Keys of many addresses tried once each do not pile up.
    if (m_signInAttempts.size() > 100000) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (auto entry = m_signInAttempts.begin(); entry != m_signInAttempts.end();) {
            const bool over = entry->underWay <= 0 && entry->lockedUntil <= now && now - entry->since > kSignInLockMs;
            entry = over ? m_signInAttempts.erase(entry) : std::next(entry);
        }
    }
}

void CloudHostAuth::reserveSignIn(const QString &emailKey, const QString &peerKey)
{
    if (!reserveAttempt(emailKey, kSignInFailuresAllowed))
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many failed sign-ins. Try again later."));
    if (!reserveAttempt(peerKey, kSignInFailuresPerPeer)) {
        endAttempt(emailKey, kSignInFailuresAllowed, false);
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many failed sign-ins. Try again later."));
    }
}

void CloudHostAuth::endSignIn(const QString &emailKey, const QString &peerKey, bool failed)
{
    endAttempt(emailKey, kSignInFailuresAllowed, failed);
    endAttempt(peerKey, kSignInFailuresPerPeer, failed);
}

QCoro::Task<bool> CloudHostAuth::checkPassword(QString password, std::optional<QString> verifier, QString emailKey,
                                               QString peerKey)
{
    const QPointer<CloudHostAuth> self(this);
    // An unknown address costs the same derivation as a wrong password.
    const QString against = verifier ? *verifier : m_noAccountVerifier;
    bool matches = false;
    try {
        matches = co_await AppLockCrypto::verifyPin(password, against);
    } catch (...) {
        if (self) endSignIn(emailKey, peerKey, false);
        throw;
    }
    if (!self) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const bool passed = verifier.has_value() && matches;
    endSignIn(emailKey, peerKey, !passed);
    co_return passed;
}

bool CloudHostAuth::guestAllowed(const QString &peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_guests.size() > 100000) {
        for (auto it = m_guests.begin(); it != m_guests.end();)
            it = now - it->since > kGuestWindowMs ? m_guests.erase(it) : std::next(it);
    }
    Guests &guests = m_guests[CloudHostListener::peerKey(QHostAddress(peer))];
    if (now - guests.since > kGuestWindowMs) guests = Guests{.made = 0, .since = now};
    if (guests.made >= kGuestsPerPeer) return false;
    ++guests.made;
    return true;
}

QCoro::Task<json> CloudHostAuth::signIn(json body, QString peer)
{
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    const QString emailKey = QStringLiteral("email:") + email;
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    // Taken before anything is awaited: checks under way count, so a burst in
    // parallel gets no more attempts than one after another.
    reserveSignIn(emailKey, peerKey);
    const QPointer<CloudHostAuth> self(this);
    std::optional<CloudHostStore::EmailAccount> account;
    try {
        const std::function<std::optional<CloudHostStore::EmailAccount>(CloudHostStore &)> find =
            [email](CloudHostStore &store) { return store.findEmailAccount(email); };
        QCoro::Task<std::optional<CloudHostStore::EmailAccount>> found = m_workers.run(find, peerKey);
        account = co_await std::move(found);
    } catch (...) {
        if (self) endSignIn(emailKey, peerKey, false);
        throw;
    }
    if (!self) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    std::optional<QString> verifier;
    if (account) verifier = account->verifier;
    const bool matches = co_await checkPassword(password, verifier, emailKey, peerKey);
    if (!account) throw CloudError(QStringLiteral("user-not-found"), QStringLiteral("There is no such account."));
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    const QString signedIn = account->uid;
    const std::function<json(CloudHostStore &)> open = [signedIn](CloudHostStore &store) {
        store.markSignedIn(signedIn);
        return session(store, signedIn);
    };
    QCoro::Task<json> opened = m_workers.run(open, peerKey);
    co_return co_await std::move(opened);
}

QCoro::Task<json> CloudHostAuth::signUp(json body, std::optional<QString> uid, QString peer)
{
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    if (!email.contains(QLatin1Char('@')) || email.size() > 320)
        throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
    if (password.size() < 6)
        throw CloudError(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
    // Whether the address is taken, and whether the caller is a guest this
    // sign-up turns into the account (anyone else makes a new one).
    struct SignUpCheck {
        bool taken = false;
        bool turnsGuest = false;
    };
    const std::function<SignUpCheck(CloudHostStore &)> check = [email, uid](CloudHostStore &store) {
        SignUpCheck found{.taken = store.findEmailAccount(email).has_value()};
        if (uid) {
            const std::optional<CloudHostStore::AccountInfo> caller = store.account(*uid);
            found.turnsGuest = caller && !caller->email;
        }
        return found;
    };
    QCoro::Task<SignUpCheck> checking = m_workers.run(check, peerKey);
    const SignUpCheck checked = co_await std::move(checking);
    if (checked.taken)
        throw CloudError(QStringLiteral("email-already-in-use"),
                         QStringLiteral("The email address is already in use by another account."));
    // Every new account counts against the address, whoever asks for it.
    if (!checked.turnsGuest && !guestAllowed(peer))
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many new accounts from this address. Try again later."));
    // The derivation runs on the thread pool: the host may have stopped meanwhile.
    const QPointer<CloudHostAuth> self(this);
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(password);
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const QString verifierText = verifier.toText();
    const std::optional<QString> guest = checked.turnsGuest ? uid : std::nullopt;
    const bool mayCreate = !checked.turnsGuest;
    const std::function<json(CloudHostStore &)> create = [guest, email, verifierText,
                                                          mayCreate](CloudHostStore &store) {
        return session(store, store.createEmailAccount(guest, email, verifierText, mayCreate));
    };
    QCoro::Task<json> created = m_workers.run(create, peerKey);
    co_return co_await std::move(created);
}

QCoro::Task<json> CloudHostAuth::reauthenticate(json body, std::optional<QString> uid, QString peer)
{
    if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    const QString caller = *uid;
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    const std::function<std::pair<std::optional<CloudHostStore::AccountInfo>,
                                  std::optional<CloudHostStore::EmailAccount>>(CloudHostStore &)>
        lookup = [caller, email](CloudHostStore &store) {
            return std::make_pair(store.account(caller), store.findEmailAccount(email));
        };
    QCoro::Task<std::pair<std::optional<CloudHostStore::AccountInfo>, std::optional<CloudHostStore::EmailAccount>>>
        looking = m_workers.run(lookup, peerKey);
    const auto [me, account] = co_await std::move(looking);
    if (!me || !me->email)
        throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no password."));
    if (*me->email != email) throw CloudError(QStringLiteral("user-mismatch"), QStringLiteral("Another account."));
    // The same allowance as a sign-in to the account: a stolen token does not
    // make its password easier to guess.
    const QString emailKey = QStringLiteral("email:") + email;
    reserveSignIn(emailKey, peerKey);
    std::optional<QString> verifier;
    if (account) verifier = account->verifier;
    const bool matches = co_await checkPassword(password, verifier, emailKey, peerKey);
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    co_return json::object();
}

QCoro::Task<json> CloudHostAuth::passwordRoute(QString path, std::optional<QString> token, json body, QString peer)
{
    std::optional<QString> uid;
    if (token) {
        const QString shown = *token;
        const std::function<std::optional<QString>(CloudHostStore &)> lookup = [shown](CloudHostStore &store) {
            return store.uidForToken(shown);
        };
        QCoro::Task<std::optional<QString>> pending = m_workers.run(lookup, QStringLiteral("token:") + shown);
        uid = co_await std::move(pending);
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
    }
    if (path == u"/v1/auth/signin") co_return co_await signIn(std::move(body), peer);
    if (path == u"/v1/auth/signup") co_return co_await signUp(std::move(body), uid, peer);
    co_return co_await reauthenticate(std::move(body), uid, peer);
}
