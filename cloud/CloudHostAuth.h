#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class CloudHostStore;
class CloudHostWorkers;

// Sign-in, sign-up and reauthentication of the cloud host, with the throttle
// of failed password checks and of new accounts per network address. Their
// database steps go to the workers, the key derivation between them to its
// own thread. Passwords are never logged.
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
    // Whether the address may make another account now (counting it).
    bool guestAllowed(const QString &peer);

    // A new token of the account; `startedAt` keeps the age of the sign-in
    // it replaces.
    static nlohmann::ordered_json session(CloudHostStore &store, const QString &uid,
                                          std::optional<qint64> startedAt = std::nullopt);

private:
    QCoro::Task<nlohmann::ordered_json> signIn(nlohmann::ordered_json body, QString peer);
    QCoro::Task<nlohmann::ordered_json> signUp(nlohmann::ordered_json body, std::optional<QString> uid, QString peer);
    QCoro::Task<nlohmann::ordered_json> reauthenticate(nlohmann::ordered_json body, std::optional<QString> uid,
                                                       QString peer);
    // Takes one of the key's attempts for a password check under way; false
    // when the key must wait. endAttempt gives it back with the outcome.
    bool reserveAttempt(const QString &key, int allowed);
    void endAttempt(const QString &key, int allowed, bool failed);
    // The e-mail address's and the peer's attempt, or "too-many-requests".
    void reserveSignIn(const QString &emailKey, const QString &peerKey);
    // Gives both attempts back with the outcome.
    void endSignIn(const QString &emailKey, const QString &peerKey, bool failed);
    // The password against the account's verifier (none: an unknown address),
    // ending the attempts reserveSignIn took; true only for a known account.
    QCoro::Task<bool> checkPassword(QString password, std::optional<QString> verifier, QString emailKey,
                                    QString peerKey);

    CloudHostWorkers &m_workers;
    struct Attempts {
        int failures = 0;
        int underWay = 0;
        qint64 since = 0;
        qint64 lockedUntil = 0;
    };
    QHash<QString, Attempts> m_signInAttempts;
    struct Guests {
        int made = 0;
        qint64 since = 0;
    };
    QHash<QString, Guests> m_guests;
    // A verifier of no account: an unknown address costs the same derivation.
    QString m_noAccountVerifier;
    bool m_stopping = false;
};
