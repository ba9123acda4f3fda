/*
 * Checks e-mail passwords, creates accounts and issues session tokens for the cloud host.
 * passwordRoute() turns the token into a uid and picks one of three coroutines, which alternate
 * between database steps on the workers and a costly key derivation awaited in between. A password
 * check reserves its place in the shared throttle before the derivation, and checkPassword() then
 * ends it with the outcome. Since the object can be destroyed or stopped during a derivation,
 * members are used after one only behind a check for that. Errors leave as CloudError, apart from
 * a failure of the random source.
 */
#include "CloudHostAuth.h"

#include "CloudHostJson.h"
#include "CloudHostListener.h"
#include "CloudHostStore.h"
#include "CloudHostThrottle.h"
#include "CloudHostWorkers.h"

#include "services/cloud/CloudDocument.h"
#include "utils/AppLockCrypto.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>

#include <openssl/rand.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

using json = nlohmann::ordered_json;

namespace
{

// Accounts and throttle counts both go by this form, so spellings that differ only in case or
// surrounding spaces reach one account and share one allowance.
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
    // RAND_bytes returns 1 only on success. The arrays start uninitialized, so on any other result
    // their contents must not be used, and constructing the object fails instead.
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

// Runs on a worker, as it uses the store directly. email and lastSignIn are null rather than
// absent when there is no value, so the reply has the same members for guests and e-mail accounts.
json CloudHostAuth::session(CloudHostStore &store, const QString &uid, std::optional<qint64> startedAt)
{
    const std::optional<CloudHostStore::AccountInfo> account = store.account(uid);
    json out = {{"uid", uid.toStdString()}, {"token", store.issueToken(uid, startedAt).toStdString()}};
    out["email"] = account && account->email ? json(account->email->toStdString()) : json(nullptr);
    out["lastSignIn"] = account && account->lastSignInMs ? json(*account->lastSignInMs) : json(nullptr);
    out["emailVerified"] = account && account->emailVerified;
    return out;
}

namespace
{

qint64 authNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Read on the workers' threads.
std::atomic<qint64> g_signInLockMsForTests{0};

qint64 signInLockMs()
{
    // Zero or a negative value means no override: 0 gives 60000 ms, 5000 gives 5000 ms.
    const qint64 ms = g_signInLockMsForTests.load();
    return ms > 0 ? ms : CloudHostAuth::kSignInLockMs;
}

QString authPeerKey(const QString &peer)
{
    return QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
}

[[noreturn]] void refuseTooManySignIns()
{
    throw CloudError(QStringLiteral("too-many-requests"), QStringLiteral("Too many failed sign-ins. Try again later."));
}

// The checks a password check took, and the account it checks against.
struct PasswordCheck {
    QList<qint64> checks;
    std::optional<CloudHostStore::EmailAccount> account;
};

} // namespace

// The order matters: checkPassword() clears the failures of the first key after a pass, and
// callers take the last as the worker key. With 5 failures per e-mail address and 20 per peer,
// five wrong guesses at each of four accounts use up the peer's allowance as well.
QList<CloudHostThrottle::Allowance> CloudHostAuth::signInKeys(const QString &email, const QString &peer)
{
    return {{QStringLiteral("email:") + email, kSignInFailuresAllowed}, {authPeerKey(peer), kSignInFailuresPerPeer}};
}

// Guests and sign-ups draw on the same count: 28 guests and 2 sign-ups from one peer within the
// hour fill its 30. The "new:" prefix keeps this count apart from the peer's failed sign-ins.
bool CloudHostAuth::takeNewAccount(CloudHostStore &store, const QString &peer)
{
    return CloudHostThrottle(store.database())
        .takeFromWindow(QStringLiteral("new:") + authPeerKey(peer), kGuestsPerPeer, kGuestWindowMs, authNow());
}

json CloudHostAuth::newGuest(CloudHostStore &store, const QString &peer)
{
    // Counted before the account is created, so a refusal leaves no account behind.
    if (!takeNewAccount(store, peer))
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many new accounts from this address. Try again later."));
    return session(store, store.createGuest());
}

void CloudHostAuth::sweep()
{
    // The work captures nothing of this object, so it does not depend on the object still existing
    // when a worker gets to it.
    m_workers.runUnwaited(
        [](CloudHostStore &store) {
            CloudHostThrottle(store.database()).sweep(authNow(), signInLockMs(), kGuestWindowMs);
        },
        QStringLiteral("host:sweep"));
}

QCoro::Task<bool> CloudHostAuth::checkPassword(QString password, std::optional<QString> verifier, QList<qint64> checks,
                                               QList<CloudHostThrottle::Allowance> keys,
                                               std::function<void(CloudHostStore &)> onPass)
{
    // Taken before the first suspension, because afterwards `this` may already be deleted and
    // could not be asked.
    const QPointer<CloudHostAuth> self(this);
    // An unknown address costs the same derivation as a wrong password.
    const QString against = verifier ? *verifier : m_noAccountVerifier;
    bool matches = false;
    bool derived = true;
    try {
        matches = co_await AppLockCrypto::verifyPin(password, against);
    } catch (...) {
        // Only a flag is set here, since a coroutine cannot co_await inside a catch handler; the
        // checks are ended below and the error is thrown after that.
        derived = false;
    }
    // Gone meanwhile: the checks taken end by themselves.
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const bool passed = derived && verifier.has_value() && matches;
    // A derivation that threw says nothing about the password, so it is reported as undecided and
    // not as a failed guess.
    const CloudHostThrottle::Outcome outcome = !derived ? CloudHostThrottle::Outcome::undecided
                                               : passed ? CloudHostThrottle::Outcome::passed
                                                        : CloudHostThrottle::Outcome::failed;
    // A pass clears the address's failures (not the network address's).
    const QStringList cleared{keys.first().key};
    const std::function<int(CloudHostStore &)> end = [checks, keys, outcome, cleared, passed,
                                                      onPass](CloudHostStore &store) {
        // The checks end before onPass runs, so an exception from onPass cannot leave them
        // reserved.
        CloudHostThrottle(store.database()).end(checks, keys, outcome, cleared, authNow(), signInLockMs());
        if (passed && onPass) onPass(store);
        return 0;
    };
    QCoro::Task<int> ending = m_workers.run(end, keys.last().key);
    // Nothing below touches a member, so the object may be gone when this resumes.
    co_await std::move(ending);
    if (!derived) throw CloudError(QStringLiteral("internal"), QStringLiteral("The password could not be checked."));
    co_return passed;
}

QCoro::Task<json> CloudHostAuth::signIn(json body, QString peer)
{
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    const QList<CloudHostThrottle::Allowance> keys = signInKeys(email, peer);
    // The checks are taken before the derivation, in the database every host
    // shares: checks under way count, so a burst in parallel (or spread over
    // hosts) gets no more attempts than one after another.
    const std::function<PasswordCheck(CloudHostStore &)> find = [keys, email](CloudHostStore &store) {
        const std::optional<QList<qint64>> taken =
            CloudHostThrottle(store.database()).reserve(keys, authNow(), signInLockMs());
        // A refused reservation hands out no checks, so there is nothing to give back before
        // throwing.
        if (!taken) refuseTooManySignIns();
        PasswordCheck check{.checks = *taken};
        try {
            check.account = store.findEmailAccount(email);
        } catch (...) {
            // A failed lookup is not a wrong guess. Without this the reserved checks would keep
            // counting against the address and the peer although no password was tried.
            CloudHostThrottle(store.database())
                .end(check.checks, keys, CloudHostThrottle::Outcome::undecided, {}, authNow(), signInLockMs());
            throw;
        }
        return check;
    };
    QCoro::Task<PasswordCheck> finding = m_workers.run(find, keys.last().key);
    const PasswordCheck found = co_await std::move(finding);
    std::optional<QString> verifier;
    if (found.account) verifier = found.account->verifier;
    const QString signedIn = found.account ? found.account->uid : QString();
    // Shared with the closure that fills it on a worker. It is read only after checkPassword()
    // returned true, which means the closure has run.
    auto opened = std::make_shared<json>();
    const std::function<void(CloudHostStore &)> open = [signedIn, opened](CloudHostStore &store) {
        // Comes before session(), which reads the account again, so the reply reflects the account
        // as this sign-in left it.
        store.markSignedIn(signedIn);
        *opened = session(store, signedIn);
    };
    const bool passed = co_await checkPassword(password, verifier, found.checks, keys, open);
    // Thrown only after the derivation and the ended checks, so guesses at unknown addresses cost
    // as much and are counted as failures like any other.
    if (!found.account) throw CloudError(QStringLiteral("user-not-found"), QStringLiteral("There is no such account."));
    if (!passed) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    co_return json(*opened);
}

// Works in three stages: a worker checks the address and the caller, the key is derived off the
// workers, and a second worker trip creates the account. Text that can be refused without the
// database is refused first, so it uses none of the peer's allowance.
QCoro::Task<json> CloudHostAuth::signUp(json body, std::optional<QString> uid, QString peer)
{
    const QString peerKey = authPeerKey(peer);
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    // Measured after trimming: 320 characters pass, 321 do not. An empty address fails for want of
    // the "@".
    if (!email.contains(QLatin1Char('@')) || email.size() > 320)
        throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
    checkNewPassword(password);
    // Whether the address is taken, and whether the caller is a guest this
    // sign-up turns into the account (anyone else makes a new one, which
    // counts against the network address, whoever asks for it).
    const std::function<bool(CloudHostStore &)> check = [email, uid, peer](CloudHostStore &store) {
        // Comes before the allowance is touched, so trying an address that is taken does not use
        // up a new account.
        if (store.findEmailAccount(email))
            throw CloudError(QStringLiteral("email-already-in-use"),
                             QStringLiteral("The email address is already in use by another account."));
        const std::optional<CloudHostStore::AccountInfo> caller =
            uid ? store.account(*uid) : std::optional<CloudHostStore::AccountInfo>();
        // A caller who already has an e-mail address is not converted; the sign-up makes a
        // separate account. The same goes for no token or a uid without an account.
        const bool turnsGuest = caller && !caller->email;
        // The short circuit matters: takeNewAccount() counts as it checks, and a guest being
        // converted was already counted when it was created.
        if (!turnsGuest && !takeNewAccount(store, peer))
            throw CloudError(QStringLiteral("too-many-requests"),
                             QStringLiteral("Too many new accounts from this address. Try again later."));
        return turnsGuest;
    };
    QCoro::Task<bool> checking = m_workers.run(check, peerKey);
    const bool turnsGuest = co_await std::move(checking);
    // The derivation runs on the thread pool: the host may have stopped meanwhile.
    const QPointer<CloudHostAuth> self(this);
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(password);
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const QString verifierText = verifier.toText();
    // Exactly one of two cases holds from here: a guest uid with mayCreate false, or no uid with
    // mayCreate true. Only the second took a place in the peer's allowance.
    const std::optional<QString> guest = turnsGuest ? uid : std::nullopt;
    const bool mayCreate = !turnsGuest;
    const std::function<json(CloudHostStore &)> create = [guest, email, verifierText,
                                                          mayCreate](CloudHostStore &store) {
        return session(store, store.createEmailAccount(guest, email, verifierText, mayCreate));
    };
    QCoro::Task<json> created = m_workers.run(create, peerKey);
    co_return co_await std::move(created);
}

void CloudHostAuth::checkNewPassword(const QString &password)
{
    // size() counts UTF-16 units, so five letters are refused and six pass, while a character
    // outside the basic plane counts as two.
    if (password.size() < 6)
        throw CloudError(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
}

// Confirms the password of the account already signed in. Success is an empty object: no token is
// issued and the caller keeps the one it has.
QCoro::Task<json> CloudHostAuth::reauthenticate(json body, std::optional<QString> uid, QString peer)
{
    if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    const QString email = normalizedHostEmail(requiredHostText(body, "email"));
    const QString password = requiredHostText(body, "password");
    const QString caller = *uid;
    // The same allowance as a sign-in to the account: a stolen token does not
    // make its password easier to guess.
    const QList<CloudHostThrottle::Allowance> keys = signInKeys(email, peer);
    const std::function<PasswordCheck(CloudHostStore &)> lookup = [caller, email, keys](CloudHostStore &store) {
        const std::optional<CloudHostStore::AccountInfo> me = store.account(caller);
        if (!me || !me->email)
            throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no password."));
        // Compared with the normalized address, so case and surrounding spaces in the request do
        // not cause a mismatch.
        if (*me->email != email) throw CloudError(QStringLiteral("user-mismatch"), QStringLiteral("Another account."));
        const std::optional<CloudHostStore::EmailAccount> account = store.findEmailAccount(email);
        // Reserved last, after every step that can refuse or throw, so unlike in signIn() no path
        // here has to give checks back.
        const std::optional<QList<qint64>> taken =
            CloudHostThrottle(store.database()).reserve(keys, authNow(), signInLockMs());
        if (!taken) refuseTooManySignIns();
        return PasswordCheck{.checks = *taken, .account = account};
    };
    QCoro::Task<PasswordCheck> looking = m_workers.run(lookup, keys.last().key);
    const PasswordCheck found = co_await std::move(looking);
    std::optional<QString> verifier;
    if (found.account) verifier = found.account->verifier;
    // The empty onPass means that a pass only ends the checks and clears the address's failures.
    const bool matches = co_await checkPassword(password, verifier, found.checks, keys, {});
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    co_return json::object();
}

// A token that is sent has to be valid even for a sign-in, which makes no use of the uid. Without
// one the uid stays empty: signUp() then makes a new account and reauthenticate() refuses.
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
    // Any path other than the two above ends here, so the caller must pass only the three routes.
    co_return co_await reauthenticate(std::move(body), uid, peer);
}

// Applies to the whole process and takes effect at the next throttle step, even for a check
// already under way, as each step reads the value anew.
void CloudHostAuth::setSignInLockMsForTests(qint64 ms)
{
    g_signInLockMsForTests.store(ms);
}
