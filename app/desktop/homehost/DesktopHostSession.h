#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Preferences;
class SecretStore;

// The home host's session: its id, the token phones authenticate with and the
// key that encrypts their traffic. They live only in the secure store. Plain
// copies an older build left in the preferences or in
// "desktop_host_session.json" are moved there and deleted. Without a keyring
// they last for this run only.
class DesktopHostSession : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kSessionFileName = "desktop_host_session.json";

    // `supportDir` holds "desktop_host_session.json"; the support folder when empty.
    DesktopHostSession(Preferences &prefs, SecretStore &secrets, QString supportDir);

    // Reads the credentials, moving plain copies into the secure store.
    QCoro::Task<void> load();
    // Makes whichever credential is missing and stores the set.
    QCoro::Task<void> ensure();
    // Forgets the credentials; ensure() makes new ones.
    void clear();

    std::optional<QString> sessionId() const { return m_sessionId; }
    std::optional<QString> authToken() const { return m_authToken; }
    std::optional<QString> encryptionKey() const { return m_encryptionKey; }
    // All three credentials are there: phones paired before can come back.
    bool isComplete() const;
    // The session id and the token are there: a transport can announce the session.
    bool canConnect() const;
    // The credentials could not reach the secure store.
    bool isEphemeral() const { return m_ephemeral; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<QString>> _loadCredential(QString key, const QJsonObject &file, QString fileMember,
                                                        bool *fromPlain);
    QCoro::Task<void> _persist();
    QString _sessionFile() const;

    Preferences &m_prefs;
    SecretStore &m_secrets;
    QString m_supportDir;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_authToken;
    std::optional<QString> m_encryptionKey;
    bool m_ephemeral = false;
};
