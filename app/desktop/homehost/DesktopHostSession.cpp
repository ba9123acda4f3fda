/*
 * Holds the pairing credentials in memory, backed by the secure store. load() has to run before
 * ensure(), or ensure() would generate new credentials over the ones already stored. Both save
 * through _persist(), which writes the whole set and works out whether it will outlast this run.
 * They are coroutines that suspend on the store, so other code can run between their steps.
 */
#include "desktop/homehost/DesktopHostSession.h"

#include "desktop/homehost/DesktopHostSupport.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/LazyModule.h"
#include "utils/lazy/CryptoModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <stdexcept>

namespace
{

// These names serve both the secure store and the older plain preferences, so renaming one loses
// the value already stored under it.
const char *const kSessionIdKey = "desktop_host_session_id";
const char *const kAuthTokenKey = "desktop_host_auth_token";
const char *const kEncryptionKeyKey = "desktop_host_encryption_key";

// `bytes` bytes from the system's secure random source, as lower-case hex.
QString secureRandomHex(int bytes)
{
    // OpenSSL comes with the module, loaded by the first session.
    QString why;
    const CryptoModule *crypto = ModuleLoader::shared().interface<CryptoModule>(&why);
    if (!crypto) throw std::runtime_error("the secure random source failed: " + why.toStdString());
    const std::optional<QByteArray> raw = crypto->randomBytes(bytes);
    if (!raw) throw std::runtime_error("the secure random source failed");
    // Each byte becomes two hex digits: 16 bytes give 32 characters.
    return QString::fromLatin1(raw->toHex());
}

} // namespace

DesktopHostSession::DesktopHostSession(Preferences &prefs, SecretStore &secrets, QString supportDir)
    : m_prefs(prefs), m_secrets(secrets), m_supportDir(std::move(supportDir))
{
}

QString DesktopHostSession::_sessionFile() const
{
    const QString dir = m_supportDir.isEmpty() ? AppPaths::supportDir() : m_supportDir;
    return QDir(dir).filePath(QString::fromLatin1(kSessionFileName));
}

bool DesktopHostSession::isComplete() const
{
    return presentText(m_sessionId) && presentText(m_authToken) && presentText(m_encryptionKey);
}

bool DesktopHostSession::canConnect() const
{
    return presentText(m_sessionId) && presentText(m_authToken);
}

QCoro::Task<void> DesktopHostSession::load()
{
    // Older builds kept the credentials in clear: in the preferences and in a
    // file beside them. Whatever is found there moves to the secure store.
    QJsonObject file;
    {
        // The inner scope closes the file before it is removed further down. A missing file or one
        // that holds no JSON object leaves `file` empty, and the lookups then find nothing in it.
        QFile session(_sessionFile());
        if (session.open(QIODevice::ReadOnly)) {
            const QJsonDocument document = QJsonDocument::fromJson(session.readAll());
            if (document.isObject()) file = document.object();
        }
    }
    bool plainSession = false;
    bool plainToken = false;
    bool plainKey = false;
    m_sessionId =
        co_await _loadCredential(QString::fromLatin1(kSessionIdKey), file, QStringLiteral("session_id"), &plainSession);
    m_authToken =
        co_await _loadCredential(QString::fromLatin1(kAuthTokenKey), file, QStringLiteral("auth_token"), &plainToken);
    m_encryptionKey = co_await _loadCredential(QString::fromLatin1(kEncryptionKeyKey), file,
                                               QStringLiteral("encryption_key"), &plainKey);
    // One plain value is enough to save the set: with the id already secure and the token found in
    // the preferences, all three are written. A plain copy that loses to a secure one sets no flag
    // and is just deleted.
    if (plainSession || plainToken || plainKey) co_await _persist();
    // The plain copies go whatever the secure store said: a secret is never
    // left in clear, even when that costs the pairing after a restart.
    for (const char *key : {kSessionIdKey, kAuthTokenKey, kEncryptionKeyKey}) {
        const QString name = QString::fromLatin1(key);
        if (m_prefs.contains(name)) m_prefs.remove(name);
    }
    if (QFileInfo::exists(_sessionFile())) QFile::remove(_sessionFile());
}

// The secure store wins over the preferences, and those over the file; an empty value counts as
// missing at each step. `fromPlain` is only ever set to true, so the caller starts it at false.
QCoro::Task<std::optional<QString>> DesktopHostSession::_loadCredential(QString key, const QJsonObject &file,
                                                                        QString fileMember, bool *fromPlain)
{
    const std::optional<QString> secure = co_await m_secrets.loadString(m_prefs, key);
    if (presentText(secure)) co_return secure;
    const std::optional<QString> pref = m_prefs.getString(key);
    if (presentText(pref)) {
        *fromPlain = true;
        co_return pref;
    }
    const QJsonValue member = file.value(fileMember);
    if (member.isString() && !member.toString().isEmpty()) {
        *fromPlain = true;
        co_return member.toString();
    }
    co_return std::nullopt;
}

QCoro::Task<void> DesktopHostSession::_persist()
{
    // Copies are taken before the first suspension, so the three writes belong to one set even if
    // the members change meanwhile.
    const std::optional<QString> session = m_sessionId;
    const std::optional<QString> token = m_authToken;
    const std::optional<QString> key = m_encryptionKey;
    const bool a = co_await m_secrets.saveString(m_prefs, QString::fromLatin1(kSessionIdKey), session);
    const bool b = co_await m_secrets.saveString(m_prefs, QString::fromLatin1(kAuthTokenKey), token);
    const bool c = co_await m_secrets.saveString(m_prefs, QString::fromLatin1(kEncryptionKeyKey), key);
    // All three writes have been tried by now; a single failure marks the whole set as lasting for
    // this run only.
    const bool ephemeral = !(a && b && c);
    // The log line and the signal come only when the answer flips, not on each save.
    if (ephemeral != m_ephemeral) {
        m_ephemeral = ephemeral;
        if (ephemeral) desktopHostLog(QStringLiteral("no keyring: the session lasts for this run only"));
        Q_EMIT changed();
    }
}

// Credentials that are present stay as they are, so paired phones keep working; with nothing
// missing, nothing is written.
QCoro::Task<void> DesktopHostSession::ensure()
{
    bool created = false;
    if (!presentText(m_sessionId)) {
        m_sessionId = secureRandomHex(16);
        created = true;
    }
    if (!presentText(m_authToken)) {
        m_authToken = secureRandomHex(24);
        created = true;
    }
    if (!presentText(m_encryptionKey)) {
        m_encryptionKey = secureRandomHex(32);
        created = true;
    }
    if (created) co_await _persist();
}

// Only the members are emptied. The stored copies stay until ensure() overwrites them, so a load()
// in between would bring the old credentials back.
void DesktopHostSession::clear()
{
    m_sessionId.reset();
    m_authToken.reset();
    m_encryptionKey.reset();
}
