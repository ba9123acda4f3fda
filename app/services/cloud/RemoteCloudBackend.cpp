/*
 * Implements the cloud back-end as a client of a host reached over HTTPS, with JSON requests for
 * accounts, documents and file links and raw bytes for file contents. HTTP requests all pass
 * through send(), which adds the session token and turns failures into CloudError; call() puts
 * JSON on top of it. The session in m_session is shared state: sign-in, account creation and
 * refresh hand their answers to adoptSession(), which replaces it, stores it and tells the live
 * channel. Document writes meet in commit() and uploads in uploadPieces(). initializeApp() has to
 * succeed first, since send() refuses to work before it.
 */
#include "services/cloud/RemoteCloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudFileTrust.h"
#include "services/cloud/CloudWire.h"
#include "services/cloud/RemoteLiveChannel.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/AppAdminConfig.h"
#include "utils/JsonInput.h"
#include "utils/JsonQuickRead.h"
#include "utils/NextSignal.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

using json = nlohmann::ordered_json;

namespace
{

// Reads leniently, so a faulty configuration never throws here: a missing key or a value that is
// no array gives an empty list, and entries that are not strings are skipped. For example ["a", 5,
// "b"] gives "a" and "b".
QStringList remoteStringList(const json &config, const char *key)
{
    QStringList out;
    const auto it = config.find(key);
    if (it == config.end() || !it->is_array()) return out;
    for (const json &value : *it) {
        if (value.is_string()) out.append(QString::fromStdString(value.get<std::string>()));
    }
    return out;
}

// A missing key, a null and a value of another type all come back as nullopt, so callers need one
// test only. An empty string still counts as present.
std::optional<QString> remoteOptionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

RemoteCloudBackend::RemoteCloudBackend(QUrl baseUrl, QString caFile, QObject *parent)
    : CloudBackend(parent), m_base(std::move(baseUrl)), m_caFile(std::move(caFile))
{
    // A redirect is not followed but comes back with its own 3xx status, which send() reports as
    // an error like every status other than 200. The token and the payload therefore go to the
    // configured host only.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // send() still reads the status, body and certificate after the reply has finished, and then
    // schedules the deletion itself.
    m_network.setAutoDeleteReplies(false);
}

RemoteCloudBackend::~RemoteCloudBackend()
{
    // Requests still under way end now, so every coroutine awaiting one
    // finishes (with "unavailable") instead of waiting forever.
    for (QNetworkReply *reply : m_network.findChildren<QNetworkReply *>()) {
        // abort() finishes the reply without an HTTP status, which is the case send() reports with
        // the caller's network code.
        if (reply->isRunning()) reply->abort();
    }
}

// Checks everything before it marks the client as ready: when the address or the certificate file
// is refused, m_initialised stays false and the call may be made again. Only a call after a
// successful one throws "duplicate-app".
void RemoteCloudBackend::initializeApp()
{
    if (m_initialised) throw CloudError(QStringLiteral("duplicate-app"), QStringLiteral("already initialised"));
    if (!m_base.isValid() || m_base.scheme() != u"https" || m_base.host().isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The cloud host address must be https."));
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
        // An unreadable file and one without PEM certificates both give an empty list. Stopping
        // here names the file, where going on would only show up later as failed TLS handshakes.
        if (authorities.isEmpty())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("No certificate in ") + m_caFile);
        // This replaces the system's authorities and does not add to them: with a CA file set,
        // only a host whose certificate chains to that file is accepted.
        m_tls.setCaCertificates(authorities);
    }
    // Set before the configuration is loaded, because loadAdminConfig() goes through send(), which
    // throws while this is false. The load is started and not awaited; it catches its own
    // exceptions, so dropping its task loses no error.
    m_initialised = true;
    loadAdminConfig();
}

// Sends one request and returns the body of a 200 answer; everything else becomes a CloudError.
// The arguments are taken by value because the coroutine outlives the call that started it.
// networkCode is the error code used when the host gave no answer at all, so each caller can
// choose how a lost connection is reported; a refusal by the host carries the host's own code
// instead.
QCoro::Task<QByteArray> RemoteCloudBackend::send(QByteArray method, QString path, QByteArray payload,
                                                 QList<std::pair<QByteArray, QByteArray>> headers, bool authorised,
                                                 QString networkCode)
{
    if (!m_initialised) throw CloudError(QStringLiteral("app-not-initialized"), QStringLiteral("not initialised"));
    QUrl url = m_base;
    // Drops one trailing slash of the base path so that the joined path has no double one: "/api/"
    // and "/api" both give "/api/v1/config" for "/v1/config".
    url.setPath(m_base.path().chopped(m_base.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls);
    // Qt counts the time in which no bytes move, so a long transfer that keeps going is not cut
    // off.
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Without a session the header is simply left out and the request still goes. The token is
    // read at this moment, so m_session must already hold the one to be used, as the refresh in
    // signInAnonymouslyOnce() arranges.
    if (authorised && m_session) request.setRawHeader("Authorization", "Bearer " + m_session->token.toLatin1());
    QNetworkReply *reply = method == "GET" ? m_network.get(request) : m_network.post(request, payload);
    // The reply is a child of m_network and may be deleted while this coroutine waits, for
    // instance along with the back-end. The pointer then turns null, and the throw after the wait
    // touches neither the reply nor a member.
    const QPointer<QNetworkReply> guard(reply);
    co_await reply;
    if (!guard) throw CloudError(networkCode, QStringLiteral("The request was dropped."));
    // A reply that never got a status line has no such attribute, and its empty value converts to
    // 0. That tells a lost connection from a refusal by the host.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QSslCertificate peerCertificate = reply->sslConfiguration().peerCertificate();
    // Deferred to the event loop, as this code may be running from the reply's own finished
    // signal.
    reply->deleteLater();
    if (status == 0) {
        // No answer from the host: TLS refused, time-out, connection lost.
        qWarning().noquote() << QStringLiteral("☁️ Cloud host unreachable: ") + QString::number(int(error));
        throw CloudError(networkCode, errorText);
    }
    // The host answered over TLS verified as configured: its certificate is
    // what the screens' loads of its stored files may meet.
    CloudFileTrust::remember(m_base, peerCertificate);
    // An error body is expected to be an object with "code" and "message", each optional. A body
    // that is something else, such as an HTML page with status 502, gives the code "unknown" and
    // the text "The cloud host answered 502."
    if (status != 200) {
        const json answer = JsonInput::parse<json>(bytes.toStdString(), false);
        const std::optional<QString> code = answer.is_object() ? remoteOptionalText(answer, "code") : std::nullopt;
        const std::optional<QString> message =
            answer.is_object() ? remoteOptionalText(answer, "message") : std::nullopt;
        throw CloudError(code.value_or(QStringLiteral("unknown")),
                         message.value_or(QStringLiteral("The cloud host answered %1.").arg(status)));
    }
    co_return bytes;
}

// The JSON layer over send(): writes the body, asks for the answer and parses it. A GET has no
// payload, so its body argument is dropped. An answer that is neither an object nor an array is
// refused here, so callers never get a bare string, number or null.
QCoro::Task<json> RemoteCloudBackend::call(QByteArray method, QString path, json body, bool authorised,
                                           QString networkCode)
{
    const QByteArray payload = method == "GET" ? QByteArray() : QByteArray::fromStdString(body.dump());
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    QCoro::Task<QByteArray> pending =
        send(std::move(method), std::move(path), payload, std::move(headers), authorised, std::move(networkCode));
    const QByteArray bytes = co_await std::move(pending);
    json answer = JsonQuickRead::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!answer.is_object() && !answer.is_array())
        throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host's answer cannot be read."));
    co_return answer;
}

// Fetches the account lists and the e-mail flag without a token, since it starts before anyone has
// signed in. When the request fails, the failure is only logged, the lists and the flag keep their
// earlier values and adminConfigLoaded is not emitted. A list missing from a good answer is set to
// empty.
QCoro::Task<void> RemoteCloudBackend::loadAdminConfig()
{
    try {
        QCoro::Task<json> pending1 = call("GET", QStringLiteral("/v1/config"), json::object(), false);
        const json config = co_await std::move(pending1);
        AppAdminConfig::setAdminAccountIds(remoteStringList(config, "admins"));
        AppAdminConfig::setModeratorAccountIds(remoteStringList(config, "moderators"));
        AppAdminConfig::setChangelogPublisherIds(remoteStringList(config, "changelogPublishers"));
        const auto mail = config.find("sendsEmail");
        // Only a real boolean true switches this on; a missing key or a value such as "yes" or 1
        // counts as false.
        m_hostSendsEmail = mail != config.end() && mail->is_boolean() && mail->get<bool>();
        Q_EMIT adminConfigLoaded();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("☁️ Cloud host configuration not loaded: ") +
                                    QString::fromUtf8(e.what());
    }
}

// Keeps the session as one string in the keyring. Loading reports whether the keyring answered
// apart from what it held, because signInAnonymouslyOnce() must tell "nothing stored" from "cannot
// be read now".
RemoteCloudBackend::SessionStore RemoteCloudBackend::keyringSessionStore()
{
    // Static, so the lambdas can use it without a capture after this function has returned.
    static const QString key = QStringLiteral("cloud_host_session");
    return SessionStore{.load = []() -> QCoro::Task<SessionStore::Loaded> {
                            const SecretStore::StringRead read =
                                co_await SecretStore::instance().readString(Preferences::instance(), key);
                            co_return SessionStore::Loaded{.readable = read.answered, .session = read.value};
                        },
                        .save = [](QString session) -> QCoro::Task<void> {
                            co_await SecretStore::instance().saveString(Preferences::instance(), key, session);
                        }};
}

// Makes the host's answer the current session. Without both a uid and a token it throws before
// anything has changed. Then the order is: memory, live watches, stored copy, signal; so a
// listener of authStateChanged already finds the new session in place and saved.
QCoro::Task<void> RemoteCloudBackend::adoptSession(json answer)
{
    const std::optional<QString> uid = remoteOptionalText(answer, "uid");
    const std::optional<QString> token = remoteOptionalText(answer, "token");
    if (!uid || !token) throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host gave no session."));
    // Both this and newToken are worked out against the old session, so they must come before
    // m_session is replaced. They differ on purpose in effect: a refresh that brings a new token
    // for the same uid renews the watches but emits no authStateChanged.
    const bool changed = !m_session || m_session->uid != *uid;
    Session session{*uid, *token, remoteOptionalText(answer, "email"), std::nullopt};
    // The extra fields are optional: one that is missing or of the wrong type leaves the session's
    // default and does not fail the sign-in.
    if (const auto it = answer.find("lastSignIn"); it != answer.end() && it->is_number_integer())
        session.lastSignInMs = it->get<qint64>();
    if (const auto it = answer.find("emailVerified"); it != answer.end() && it->is_boolean())
        session.emailVerified = it->get<bool>();
    const bool newToken = !m_session || m_session->token != *token;
    m_session = session;
    // Watches run as the caller: the host reads them again as the account now signed in.
    if (m_live && newToken) m_live->resubscribe();
    if (m_sessionStore.save) {
        // Only the uid and the token are stored. The e-mail, the verified flag and the last
        // sign-in come back with the refresh answer when the session is restored.
        const json stored = {{"uid", uid->toStdString()}, {"token", token->toStdString()}};
        co_await m_sessionStore.save(QString::fromStdString(stored.dump()));
    }
    if (changed) Q_EMIT authStateChanged(*uid);
}

std::optional<QString> RemoteCloudBackend::currentUserId() const
{
    if (!m_session) return std::nullopt;
    return m_session->uid;
}

namespace
{
// A failed sign-in as a value: waiting for a task that throws would never
// return.
struct RemoteSignIn {
    QString uid;
    // Keeps the whole CloudError, so that signInAnonymously() can throw it again with its code.
    // Other exceptions leave only their text in failure.
    std::optional<CloudError> refusal;
    QString failure;
};

QCoro::Task<RemoteSignIn> signInCatching(RemoteCloudBackend *backend)
{
    RemoteSignIn outcome;
    try {
        outcome.uid = co_await backend->signInAnonymouslyAsync();
    } catch (const CloudError &e) {
        outcome.refusal = e;
    } catch (const std::exception &e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    co_return outcome;
}
} // namespace

// Blocks its caller but not the application: waitFor runs a nested event loop, so other code may
// run, and may even ask for a sign-in, before this returns. signInAnonymouslyAsync() joins such a
// request to the one under way.
QString RemoteCloudBackend::signInAnonymously()
{
    const RemoteSignIn outcome = QCoro::waitFor(signInCatching(this));
    if (outcome.refusal) throw *outcome.refusal;
    if (!outcome.failure.isEmpty()) throw std::runtime_error(outcome.failure.toStdString());
    return outcome.uid;
}

// Lets one guest sign-in run at a time. The first caller does the work and the others wait for
// anonymousSignInSettled, then return the uid of the shared session or throw the first caller's
// error.
QCoro::Task<QString> RemoteCloudBackend::signInAnonymouslyAsync()
{
    if (m_signingIn) {
        // Another caller's sign-in is under way (the start's, a screen's):
        // its outcome is this one's, so the app never makes two guests.
        const QPointer<RemoteCloudBackend> self(this);
        co_await NextSignal(this, &RemoteCloudBackend::anonymousSignInSettled);
        // Tested before any member is read, because the back-end may have been destroyed during
        // the wait.
        if (!self) throw CloudError(QStringLiteral("network-request-failed"), QStringLiteral("The client is gone."));
        if (m_session) co_return QString(m_session->uid);
        throw m_lastSignInFailure.value_or(
            CloudError(QStringLiteral("network-request-failed"), QStringLiteral("The sign-in failed.")));
    }
    // Set before the first wait, so a second caller that arrives meanwhile takes the branch above.
    // Success and both catch blocks clear it through settleSignIn(); a way out that skipped this
    // would leave later callers waiting for a signal that never comes.
    m_signingIn = true;
    const QPointer<RemoteCloudBackend> self(this);
    QString uid;
    try {
        uid = co_await signInAnonymouslyOnce();
    } catch (const CloudError &e) {
        if (self) settleSignIn(e);
        throw;
    } catch (const std::exception &e) {
        // The waiting callers get the failure as a CloudError with a network code, while this
        // caller gets the original exception.
        if (self) settleSignIn(CloudError(QStringLiteral("network-request-failed"), QString::fromUtf8(e.what())));
        throw;
    }
    if (self) settleSignIn(std::nullopt);
    co_return uid;
}

// The flag and the failure are set before the signal, since the waiting sign-ins resume from it
// and read them. A success passes nullopt, which also clears the failure of an earlier attempt.
void RemoteCloudBackend::settleSignIn(std::optional<CloudError> failure)
{
    m_signingIn = false;
    m_lastSignInFailure = std::move(failure);
    Q_EMIT anonymousSignInSettled();
}

// Tries the stored session and asks for a new guest only if there is none to keep. With a session
// already in memory, or without a session store, it goes straight to the anonymous request.
QCoro::Task<QString> RemoteCloudBackend::signInAnonymouslyOnce()
{
    // The session of an earlier run first, so the account and its data stay.
    if (!m_session && m_sessionStore.load) {
        const SessionStore::Loaded loaded = co_await m_sessionStore.load();
        // The session of an earlier run may be there, unread: a new guest
        // would take its place, and its account and data would be lost.
        if (!loaded.readable)
            throw CloudError(QStringLiteral("unavailable"),
                             QStringLiteral("The keyring does not answer: the stored session is kept until it does."));
        const std::optional<QString> &stored = loaded.session;
        // Nothing stored, text that is not JSON, and an object without uid or token all lead past
        // this block to a new guest.
        const json parsed = stored ? JsonInput::parse<json>(stored->toStdString(), false) : json();
        if (parsed.is_object()) {
            const std::optional<QString> uid = remoteOptionalText(parsed, "uid");
            const std::optional<QString> token = remoteOptionalText(parsed, "token");
            if (uid && token) {
                // Put in place provisionally, because send() takes the token for the refresh from
                // m_session. adoptSession() then replaces it with the full answer.
                m_session = Session{*uid, *token, std::nullopt, std::nullopt};
                try {
                    QCoro::Task<json> pending2 = call("POST", QStringLiteral("/v1/auth/refresh"), json::object());
                    json refreshed = co_await std::move(pending2);
                    co_await adoptSession(std::move(refreshed));
                    co_return QString(m_session->uid);
                } catch (const CloudError &e) {
                    // The provisional session must not survive a failed refresh. Only
                    // "unauthenticated" means that the host no longer accepts the token, and leads
                    // on to a new guest. Any other error, such as a lost connection, is thrown
                    // again: a new guest would overwrite the stored session of an account that
                    // still exists.
                    m_session.reset();
                    if (e.code() != u"unauthenticated") throw;
                }
            }
        }
    }
    QCoro::Task<json> pending3 = call("POST", QStringLiteral("/v1/auth/anonymous"), json::object(), false,
                                      QStringLiteral("network-request-failed"));
    const json answer = co_await std::move(pending3);
    co_await adoptSession(answer);
    co_return QString(m_session->uid);
}

// Built from the session in memory, without a request. An account counts as a guest exactly when
// the session has no e-mail, and the verified flag is reported only together with one.
std::optional<CloudUser> RemoteCloudBackend::currentUser() const
{
    if (!m_session) return std::nullopt;
    CloudUser user;
    user.uid = m_session->uid;
    user.isAnonymous = !m_session->email.has_value();
    user.email = m_session->email;
    user.emailVerified = m_session->email && m_session->emailVerified;
    if (m_session->email) user.providers = {QStringLiteral("password")};
    if (m_session->lastSignInMs) user.lastSignInTime = QDateTime::fromMSecsSinceEpoch(*m_session->lastSignInMs);
    return user;
}

// Sent without the current token, so the host is not told of a guest signed in here. The session
// changes only once the host has accepted: a wrong password leaves the present one in use.
QCoro::Task<void> RemoteCloudBackend::signInWithEmail(QString email, QString password)
{
    QCoro::Task<json> pending4 = call("POST", QStringLiteral("/v1/auth/signin"),
                                      {{"email", email.toStdString()}, {"password", password.toStdString()}}, false,
                                      QStringLiteral("network-request-failed"));
    const json answer = co_await std::move(pending4);
    co_await adoptSession(answer);
}

QCoro::Task<void> RemoteCloudBackend::createAccountWithEmail(QString email, QString password)
{
    // A signed-in guest sends its token and keeps its user id.
    QCoro::Task<json> pending5 = call("POST", QStringLiteral("/v1/auth/signup"),
                                      {{"email", email.toStdString()}, {"password", password.toStdString()}}, true,
                                      QStringLiteral("network-request-failed"));
    const json answer = co_await std::move(pending5);
    co_await adoptSession(answer);
}

QCoro::Task<void> RemoteCloudBackend::sendPasswordResetEmail(QString email)
{
    // The host answers alike whether the address has an account.
    QCoro::Task<json> pending = call("POST", QStringLiteral("/v1/auth/reset"), {{"email", email.toStdString()}}, false,
                                     QStringLiteral("network-request-failed"));
    co_await std::move(pending);
}

QCoro::Task<void> RemoteCloudBackend::sendEmailVerification()
{
    if (!m_session || !m_session->email)
        throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no address to verify."));
    QCoro::Task<json> pending =
        call("POST", QStringLiteral("/v1/auth/verify"), json::object(), true, QStringLiteral("network-request-failed"));
    co_await std::move(pending);
}

QCoro::Task<void> RemoteCloudBackend::signOutToGuest()
{
    // The request comes before the reset because it needs the session's token. A failure is logged
    // and not thrown, so being offline does not keep the session in memory.
    if (m_session) {
        try {
            QCoro::Task<json> pending6 = call("POST", QStringLiteral("/v1/auth/signout"), json::object());
            co_await std::move(pending6);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("☁️ Sign-out not confirmed by the host: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    m_session.reset();
    co_await signInAnonymouslyAsync();
}

// Only asks the host whether the password is right: a refusal throws, and on success the answer is
// dropped and m_session stays as it is.
QCoro::Task<void> RemoteCloudBackend::reauthenticateWithEmail(QString email, QString password)
{
    if (!m_session || !m_session->email)
        throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no password."));
    QCoro::Task<json> pending7 = call("POST", QStringLiteral("/v1/auth/reauthenticate"),
                                      {{"email", email.toStdString()}, {"password", password.toStdString()}}, true,
                                      QStringLiteral("network-request-failed"));
    co_await std::move(pending7);
}

std::optional<QString> RemoteCloudBackend::currentIdToken() const
{
    if (!m_session) return std::nullopt;
    return m_session->token;
}

// Without a session there is no token and no request is made. A forced refresh goes through
// adoptSession(), so the new token is also stored and handed to the live watches before it is
// returned; a refused refresh throws.
QCoro::Task<std::optional<QString>> RemoteCloudBackend::fetchIdToken(bool forceRefresh)
{
    if (!m_session) co_return std::nullopt;
    if (forceRefresh) {
        QCoro::Task<json> pending8 = call("POST", QStringLiteral("/v1/auth/refresh"), json::object());
        json refreshed = co_await std::move(pending8);
        co_await adoptSession(std::move(refreshed));
    }
    co_return std::optional<QString>(m_session->token);
}

QCoro::Task<std::optional<CloudDocument>> RemoteCloudBackend::readVersioned(QString collection, QString id,
                                                                            qint64 *version)
{
    QCoro::Task<json> pending9 = call("POST", QStringLiteral("/v1/docs/get"),
                                      {{"collection", collection.toStdString()}, {"id", id.toStdString()}});
    const json answer = co_await std::move(pending9);
    // Written before the test for existence, so the caller also learns the version reported for a
    // missing document; 0 stands for an answer without one. The pointer may be null, and otherwise
    // has to stay valid until the task has finished.
    if (version) *version = answer.value("version", qint64(0));
    if (!answer.value("exists", false)) co_return std::nullopt;
    const auto data = answer.find("data");
    // A document said to exist but without a map as its data is an error, so that it is not
    // mistaken for a missing or an empty one.
    if (data == answer.end() || !data->is_object())
        throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host's document cannot be read."));
    co_return CloudDocument{.id = id, .data = *data};
}

QCoro::Task<std::optional<CloudDocument>> RemoteCloudBackend::getDocument(QString collection, QString id)
{
    co_return co_await readVersioned(std::move(collection), std::move(id), nullptr);
}

QCoro::Task<QList<CloudDocument>> RemoteCloudBackend::queryDocuments(CloudQuery query)
{
    // The host answers a large result in pages: each names where the next
    // one starts, and the query is asked again from there.
    QList<CloudDocument> all;
    for (;;) {
        json body = json::object();
        // Written anew for each page, since the limit and the starting point in the query change
        // below.
        body["query"] = CloudWire::queryToJson(query);
        QCoro::Task<json> pending10 = call("POST", QStringLiteral("/v1/docs/query"), std::move(body));
        json answer = co_await std::move(pending10);
        const auto documents = answer.find("documents");
        if (documents == answer.end() || !documents->is_array())
            throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host's answer cannot be read."));
        // Moves the documents out of the answer to save a copy of a large page; "next" is a
        // separate member and can still be read afterwards.
        QList<CloudDocument> page = CloudWire::documentsFromJson(std::move(*documents));
        const auto next = answer.find("next");
        if (next == answer.end() || next->is_null()) {
            all.append(std::move(page));
            co_return all;
        }
        CloudDocument cursor = CloudWire::documentFromJson(*next);
        // A page that moved nothing on would be asked for again without end.
        if (query.startAfter && query.startAfter->id == cursor.id && query.startAfter->data == cursor.data)
            throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host's answer cannot be read."));
        if (query.limit) {
            // The limit covers the whole result, not one page. With a limit of 50 and pages of 20,
            // the next requests ask for 30 and then 10, and after those 10 the rest is 0 and the
            // loop ends without another request. The lower bound of 0 keeps a page larger than the
            // rest from making the limit negative.
            query.limit = std::max(0, *query.limit - int(page.size()));
            if (*query.limit == 0) {
                all.append(std::move(page));
                co_return all;
            }
        }
        all.append(std::move(page));
        query.startAfter = std::move(cursor);
    }
}

// All watches share one live channel, which is made by the first of them and owned by this object.
// Until then m_live is null, which is why adoptSession() tests it. Before initializeApp() there
// are no TLS settings to connect with, so the base class answers.
CloudLiveQuery *RemoteCloudBackend::watchQuery(CloudQuery query, QObject *parent)
{
    if (!m_initialised) return CloudBackend::watchQuery(std::move(query), parent);
    if (!m_live) {
        QUrl url = m_base;
        url.setScheme(QStringLiteral("wss"));
        url.setPath(m_base.path().chopped(m_base.path().endsWith(QLatin1Char('/')) ? 1 : 0) +
                    QStringLiteral("/v1/live"));
        // The channel gets a function and not a token, so whenever it asks, it receives the token
        // of the session current at that time.
        m_live = new RemoteLiveChannel(
            url, m_tls, [this] { return currentIdToken(); }, this);
    }
    return m_live->watch(std::move(query), parent);
}

// The single way for document writes to reach the host: sets, updates, increments, removals and
// batches differ only in the list they pass. Returns the ids the host names, which addDocument()
// needs and the others ignore; an answer without an "ids" array gives an empty list.
QCoro::Task<QStringList> RemoteCloudBackend::commit(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads)
{
    // nlohmann reads a list of pairs that begin with a string as an object, so this is a map with
    // two arrays. Both keys are sent even when a list is empty.
    json body = {{"writes", json::array()}, {"reads", json::array()}};
    for (const CloudBatchWrite &write : writes) {
        body["writes"].push_back(CloudWire::writeToJson(write));
    }
    for (const CloudReadVersion &read : reads) {
        body["reads"].push_back(CloudWire::readToJson(read));
    }
    QCoro::Task<json> pending11 = call("POST", QStringLiteral("/v1/docs/commit"), std::move(body));
    const json answer = co_await std::move(pending11);
    QStringList ids;
    if (const auto it = answer.find("ids"); it != answer.end() && it->is_array()) {
        for (const json &id : *it) {
            if (id.is_string()) ids.append(QString::fromStdString(id.get<std::string>()));
        }
    }
    co_return ids;
}

QCoro::Task<void> RemoteCloudBackend::setDocument(QString collection, QString id, json data, bool merge)
{
    if (!data.is_object()) throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    // An empty id has to be stopped here, because addDocument() sends a write without an id to
    // have the host choose one: a set with an empty id would look the same. An id such as "a/b" is
    // refused as well.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a document id: ") + id);
    QList<CloudBatchWrite> writes{CloudBatchWrite{
        .collection = std::move(collection), .id = std::move(id), .data = std::move(data), .merge = merge}};
    QCoro::Task<QStringList> pending = commit(std::move(writes), {});
    co_await std::move(pending);
}

QCoro::Task<void> RemoteCloudBackend::updateDocument(QString collection, QString id, json fields)
{
    QList<CloudBatchWrite> writes{CloudBatchWrite{.collection = std::move(collection),
                                                  .id = std::move(id),
                                                  .data = std::move(fields),
                                                  .kind = CloudBatchWrite::Kind::update}};
    QCoro::Task<QStringList> pending = commit(std::move(writes), {});
    co_await std::move(pending);
}

QCoro::Task<void> RemoteCloudBackend::incrementField(QString collection, QString id, QString field, qint64 by)
{
    json fields = json::object();
    // Sends a marker that holds the amount, not a sum worked out here, so the present value need
    // not be read first. It travels as an ordinary field of an update.
    fields[field.toStdString()] = CloudFieldValue::increment(by);
    co_await updateDocument(std::move(collection), std::move(id), std::move(fields));
}

QCoro::Task<void> RemoteCloudBackend::deleteDocument(QString collection, QString id)
{
    QList<CloudBatchWrite> writes{CloudBatchWrite{
        .collection = std::move(collection), .id = std::move(id), .kind = CloudBatchWrite::Kind::remove}};
    QCoro::Task<QStringList> pending = commit(std::move(writes), {});
    co_await std::move(pending);
}

QCoro::Task<QString> RemoteCloudBackend::addDocument(QString collection, json data)
{
    if (!data.is_object()) throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    // The id is left out on purpose: the host chooses it and names it in its answer.
    QList<CloudBatchWrite> writes{CloudBatchWrite{.collection = std::move(collection), .data = std::move(data)}};
    QCoro::Task<QStringList> pending = commit(std::move(writes), {});
    const QStringList ids = co_await std::move(pending);
    // One write must bring back exactly one id. With none or several, nobody could say which
    // document was added.
    if (ids.size() != 1) throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host gave no id."));
    co_return ids.first();
}

QCoro::Task<void> RemoteCloudBackend::commitBatch(QList<CloudBatchWrite> writes)
{
    QCoro::Task<QStringList> pending = commit(std::move(writes), {});
    co_await std::move(pending);
}

// The versions come from readVersioned() and travel in the same request as the writes, so the host
// has both at once. commitBatch() is the same call with no versions.
QCoro::Task<void> RemoteCloudBackend::commitChecked(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads)
{
    QCoro::Task<QStringList> pending = commit(std::move(writes), std::move(reads));
    co_await std::move(pending);
}

QCoro::Task<void> RemoteCloudBackend::uploadBytes(QString path, QByteArray bytes, QString contentType,
                                                  UploadProgress progress)
{
    // The lambda points at the parameter in this coroutine's frame. That stays valid because the
    // upload is awaited here, so the frame lives until the last piece has been sent.
    const QByteArray *source = &bytes;
    const PieceSource piece = [source](qint64 offset, qint64 length) { return source->mid(offset, length); };
    co_await uploadPieces(std::move(path), bytes.size(), piece, std::move(contentType), std::move(progress));
}

QCoro::Task<void> RemoteCloudBackend::uploadFile(QString path, QString localFile, QString contentType,
                                                 UploadProgress progress)
{
    // One piece in memory at a time: a video may be far larger than a piece.
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("cannot read ") + localFile);
    QFile *source = &file;
    const PieceSource piece = [source](qint64 offset, qint64 length) {
        // The file is read strictly in order, without seeking. Were the position not the expected
        // offset, the empty result would differ from the requested length and uploadPieces() would
        // stop.
        return source->pos() == offset ? source->read(length) : QByteArray();
    };
    // The size is taken once, at the start: bytes appended to the file later are not sent.
    co_await uploadPieces(std::move(path), file.size(), piece, std::move(contentType), std::move(progress));
}

// Sends the object in order, one request per piece, and waits for each answer before it reads the
// next piece. The first failure throws and ends the upload; no piece is sent again here. The
// source must return exactly the number of bytes asked for.
QCoro::Task<void> RemoteCloudBackend::uploadPieces(QString path, qint64 total, PieceSource piece, QString contentType,
                                                   UploadProgress progress)
{
    // The path travels in a header, which should hold plain ASCII: "a b/ü" becomes
    // "a%20b%2F%C3%BC".
    const QByteArray encodedPath = QUrl::toPercentEncoding(path);
    // Names this upload's pieces: another device's upload of the same path
    // meanwhile is turned away instead of mixed in.
    const QByteArray uploadId = QUuid::createUuid().toByteArray(QUuid::Id128);
    qint64 sent = 0;
    // The test stands at the end so that an empty object also sends one request, with offset 0 and
    // total 0; otherwise it would never reach the host.
    do {
        // The last piece is whatever is left. If a piece were 4 bytes and the total 10, the
        // offsets would be 0, 4 and 8 with the sizes 4, 4 and 2.
        const qint64 size = std::min(kUploadPieceBytes, total - sent);
        QByteArray bytes = piece(sent, size);
        // A file that shrank while it was sent: the host would keep a torn object.
        if (bytes.size() != size)
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The file changed while uploading."));
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", contentType.toUtf8()},
                                                         {"X-Parvel-Path", encodedPath},
                                                         {"X-Parvel-Offset", QByteArray::number(sent)},
                                                         {"X-Parvel-Total", QByteArray::number(total)},
                                                         {"X-Parvel-Upload", uploadId}};
        QCoro::Task<QByteArray> pending =
            send(QByteArrayLiteral("POST"), QStringLiteral("/v1/files/upload"), std::move(bytes), std::move(headers),
                 true, QStringLiteral("retry-limit-exceeded"));
        co_await std::move(pending);
        sent += size;
        // Reported only after the host has accepted the piece, so the last report has sent equal
        // to total. The callback may be empty.
        if (progress) progress(sent, total);
    } while (sent < total);
}

// Uses send() directly because a good answer is the file's raw bytes, which call() would try to
// parse as JSON. The size limit is passed to the host with the request, and the result is held in
// memory as a whole.
QCoro::Task<QByteArray> RemoteCloudBackend::downloadBytes(QString path, qint64 maxBytes)
{
    const json request = {{"path", path.toStdString()}, {"maxBytes", maxBytes}};
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    QCoro::Task<QByteArray> pending =
        send(QByteArrayLiteral("POST"), QStringLiteral("/v1/files/download"), QByteArray::fromStdString(request.dump()),
             std::move(headers), true, QStringLiteral("retry-limit-exceeded"));
    co_return co_await std::move(pending);
}

QCoro::Task<QString> RemoteCloudBackend::downloadUrl(QString path)
{
    json request = json::object();
    request["path"] = path.toStdString();
    QCoro::Task<json> pending = call("POST", QStringLiteral("/v1/files/url"), std::move(request));
    const json answer = co_await std::move(pending);
    const std::optional<QString> link = remoteOptionalText(answer, "path");
    if (!link) throw CloudError(QStringLiteral("unknown"), QStringLiteral("The cloud host gave no link."));
    // The host names only a path, and the address is put together from the configured base, so the
    // link leads to the same host as the requests do.
    QUrl url = m_base;
    url.setPath(m_base.path().chopped(m_base.path().endsWith(QLatin1Char('/')) ? 1 : 0) + *link);
    co_return url.toString();
}

// Success shows only in the absence of an exception. The answer's content is ignored, although
// call() still requires it to be a JSON object or array.
QCoro::Task<void> RemoteCloudBackend::deleteFile(QString path)
{
    json request = json::object();
    request["path"] = path.toStdString();
    QCoro::Task<json> pending = call("POST", QStringLiteral("/v1/files/delete"), std::move(request));
    co_await std::move(pending);
}
