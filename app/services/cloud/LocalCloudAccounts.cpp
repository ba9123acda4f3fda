// E-mail accounts of the local cloud: sign in, create (a guest keeps its id),
// sign out to a new guest. Passwords are stored only as PBKDF2 verifiers.
#include "services/cloud/LocalCloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "utils/AppLockCrypto.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace
{

QJsonObject readLocalJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeOwnerOnlyJson(const QString &path, const QJsonObject &object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CloudError(QStringLiteral("internal-error"), QStringLiteral("cannot store the local account"));
    file.write(QJsonDocument(object).toJson());
    if (!file.commit())
        throw CloudError(QStringLiteral("internal-error"), QStringLiteral("cannot store the local account"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString normalizedAccountEmail(const QString &email)
{
    return email.trimmed().toLower();
}

QJsonObject findLocalAccount(const QJsonArray &accounts, const QString &email)
{
    const QString wanted = normalizedAccountEmail(email);
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        if (account.value(QStringLiteral("email")).toString() == wanted) return account;
    }
    return {};
}

void requireInitialised(bool initialised)
{
    if (!initialised)
        throw CloudError(QStringLiteral("app-not-initialized"),
                         QStringLiteral("the cloud back-end is not initialised"));
}

} // namespace

QString LocalCloudBackend::accountsFile() const
{
    return m_folder + QStringLiteral("/accounts.json");
}

void LocalCloudBackend::writeSession(const QString &uid, const std::optional<QString> &email)
{
    QJsonObject session{{QStringLiteral("uid"), uid}, {QStringLiteral("anonymous"), !email.has_value()}};
    if (email) {
        session.insert(QStringLiteral("email"), *email);
        session.insert(QStringLiteral("signedInAt"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    }
    writeOwnerOnlyJson(accountFile(), session);
    m_userId = uid;
    Q_EMIT authStateChanged(uid);
}

std::optional<CloudUser> LocalCloudBackend::currentUser() const
{
    if (!m_userId) return std::nullopt;
    const QJsonObject session = readLocalJsonObject(accountFile());
    CloudUser user{.uid = *m_userId};
    const QString email = session.value(QStringLiteral("email")).toString();
    if (email.isEmpty()) return user;
    const QJsonObject account =
        findLocalAccount(readLocalJsonObject(accountsFile()).value(QStringLiteral("accounts")).toArray(), email);
    if (account.isEmpty() || account.value(QStringLiteral("uid")).toString() != *m_userId) return user;
    user.isAnonymous = false;
    user.email = email;
    user.emailVerified = account.value(QStringLiteral("emailVerified")).toBool();
    user.providers = {QStringLiteral("password")};
    const QString signedIn = session.value(QStringLiteral("signedInAt")).toString();
    if (!signedIn.isEmpty()) user.lastSignInTime = QDateTime::fromString(signedIn, Qt::ISODateWithMs);
    return user;
}

QCoro::Task<void> LocalCloudBackend::signInWithEmail(QString email, QString password)
{
    requireInitialised(m_initialised);
    const QJsonObject account =
        findLocalAccount(readLocalJsonObject(accountsFile()).value(QStringLiteral("accounts")).toArray(), email);
    // An unknown address is refused, never turned into a new account.
    if (account.isEmpty())
        throw CloudError(QStringLiteral("user-not-found"), QStringLiteral("There is no account with this e-mail."));
    const QString verifier = account.value(QStringLiteral("verifier")).toString();
    const bool matches = co_await AppLockCrypto::verifyPin(password, verifier);
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    writeSession(account.value(QStringLiteral("uid")).toString(), normalizedAccountEmail(email));
}

QCoro::Task<void> LocalCloudBackend::createAccountWithEmail(QString email, QString password)
{
    requireInitialised(m_initialised);
    const QString normalized = normalizedAccountEmail(email);
    if (!normalized.contains(QLatin1Char('@')))
        throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is not valid."));
    if (password.size() < 6)
        throw CloudError(QStringLiteral("weak-password"), QStringLiteral("The password is too weak."));
    QJsonObject store = readLocalJsonObject(accountsFile());
    QJsonArray accounts = store.value(QStringLiteral("accounts")).toArray();
    if (!findLocalAccount(accounts, normalized).isEmpty())
        throw CloudError(QStringLiteral("email-already-in-use"), QStringLiteral("The e-mail is already in use."));
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(password);
    // A guest becomes the new account and keeps its id (and its cloud data).
    const std::optional<CloudUser> current = currentUser();
    const QString uid =
        current && CloudUser::isGuest(current) ? current->uid : QUuid::createUuid().toString(QUuid::Id128);
    accounts.append(
        QJsonObject{{QStringLiteral("uid"), uid},
                    {QStringLiteral("email"), normalized},
                    {QStringLiteral("verifier"), verifier.toText()},
                    {QStringLiteral("emailVerified"), false},
                    {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
    store.insert(QStringLiteral("accounts"), accounts);
    writeOwnerOnlyJson(accountsFile(), store);
    writeSession(uid, normalized);
}

QCoro::Task<void> LocalCloudBackend::sendPasswordResetEmail(QString email)
{
    requireInitialised(m_initialised);
    const QJsonObject account =
        findLocalAccount(readLocalJsonObject(accountsFile()).value(QStringLiteral("accounts")).toArray(), email);
    if (account.isEmpty())
        throw CloudError(QStringLiteral("user-not-found"), QStringLiteral("There is no account with this e-mail."));
    throw CloudError(QStringLiteral("operation-not-allowed"),
                     QStringLiteral("The local cloud sends no e-mail, so a password cannot be reset here."));
    co_return;
}

QCoro::Task<void> LocalCloudBackend::sendEmailVerification()
{
    throw CloudError(QStringLiteral("operation-not-allowed"),
                     QStringLiteral("The local cloud sends no e-mail, so the address cannot be verified here."));
    co_return;
}

QCoro::Task<void> LocalCloudBackend::signOutToGuest()
{
    signOut();
    signInAnonymously();
    co_return;
}

QCoro::Task<void> LocalCloudBackend::reauthenticateWithEmail(QString email, QString password)
{
    requireInitialised(m_initialised);
    const std::optional<CloudUser> user = currentUser();
    if (!user || user->isAnonymous || !user->email)
        throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("No e-mail account is signed in."));
    if (normalizedAccountEmail(email) != *user->email)
        throw CloudError(QStringLiteral("user-mismatch"),
                         QStringLiteral("The e-mail does not belong to the signed-in account."));
    const QJsonObject account =
        findLocalAccount(readLocalJsonObject(accountsFile()).value(QStringLiteral("accounts")).toArray(), email);
    const bool matches =
        co_await AppLockCrypto::verifyPin(password, account.value(QStringLiteral("verifier")).toString());
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    // As the hosted service does: a fresh sign-in time.
    writeSession(user->uid, user->email);
}
