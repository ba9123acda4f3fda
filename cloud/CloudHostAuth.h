#pragma once

#include "CloudHostThrottle.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CloudHostStore;
class CloudHostWorkers;

// Sign-in, sign-up and reauthentication of the cloud host, with the throttle
// of failed password checks and of new accounts per network address, both
// kept in the database every host process shares. Their database steps go
// to the workers, the key derivation between them to its own thread.
// Passwords are never logged.
class CloudHostAuth : public QObject
{
    Q_OBJECT
public:
    // Failed sign-ins (and reauthentications) of one e-mail address before it
    // must wait; checks under way count against the allowance, so a burst
    // in parallel gets no more. One address of the network may fail more
    // often (over several accounts) before it must wait too.
    static constexpr int kSignInFailuresAllowed = 5;
    static constexpr int kSignInFailuresPerPeer = 20;
    static constexpr qint64 kSignInLockMs = 60000;
    // A test on a slow machine stretches the span failures are counted over
    // and locked for (0: kSignInLockMs again), so that its run of guesses
    // falls in one span however long each takes.
    static void setSignInLockMsForTests(qint64 ms);
    // New guest accounts one address of the network may make per window.
    static constexpr int kGuestsPerPeer = 30;
    static constexpr qint64 kGuestWindowMs = 3600LL * 1000;

    CloudHostAuth(CloudHostWorkers &workers, QObject *parent = nullptr);

    // The host is going: derivations that end after this answer nothing.
    void stop() { m_stopping = true; }

    // "/v1/auth/signin", "/v1/auth/signup" or "/v1/auth/reauthenticate" with
    // its body, as the token's account (none: no token sent) from `peer`;
    // throws CloudError.
    QCoro::Task<nlohmann::ordered_json> passwordRoute(QString path, std::optional<QString> token,
                                                      nlohmann::ordered_json body, QString peer);
    // A new guest account from `peer` (counted against it, "too-many-requests"
    // past the allowance) and its first token; on a worker.
    static nlohmann::ordered_json newGuest(CloudHostStore &store, const QString &peer);
    // Refuses a password the sign-up would refuse ("weak-password").
    static void checkNewPassword(const QString &password);
    // Forgets counts that no longer matter, on a worker.
    void sweep();

    // A new token of the account; `startedAt` keeps the age of the sign-in
    // it replaces.
    static nlohmann::ordered_json session(CloudHostStore &store, const QString &uid,
                                          std::optional<qint64> startedAt = std::nullopt);

private:
    QCoro::Task<nlohmann::ordered_json> signIn(nlohmann::ordered_json body, QString peer);
    QCoro::Task<nlohmann::ordered_json> signUp(nlohmann::ordered_json body, std::optional<QString> uid, QString peer);
    QCoro::Task<nlohmann::ordered_json> reauthenticate(nlohmann::ordered_json body, std::optional<QString> uid,
                                                       QString peer);
    // The keys a password check of the e-mail address from `peer` counts
    // against, the address's first.
    static QList<CloudHostThrottle::Allowance> signInKeys(const QString &email, const QString &peer);
    static bool takeNewAccount(CloudHostStore &store, const QString &peer);
    // The password against the account's verifier (none: an unknown address),
    // ending the checks taken with the outcome (with `onPass`, on the same
    // worker trip, when it passed); true only for a known account.
    QCoro::Task<bool> checkPassword(QString password, std::optional<QString> verifier, QList<qint64> checks,
                                    QList<CloudHostThrottle::Allowance> keys,
                                    std::function<void(CloudHostStore &)> onPass);

    CloudHostWorkers &m_workers;
    // A verifier of no account: an unknown address costs the same derivation.
    QString m_noAccountVerifier;
    bool m_stopping = false;
};
