/*
 * Keeps one anonymous account in a JSON file and mirrors its id in memory. Initialisation creates
 * the folder and loads a stored id; signing in needs that step first, then replaces both copies
 * and announces the change. Signing out clears the id and announces an empty one.
 */
#include "premium/LocalCloudBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

LocalCloudBackend::LocalCloudBackend(QString folder, QObject *parent)
    : CloudBackend(parent), m_folder(std::move(folder))
{
    if (m_folder.isEmpty()) {
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cloud");
    }
}

QString LocalCloudBackend::accountFile() const
{
    return m_folder + QStringLiteral("/account.json");
}

void LocalCloudBackend::initializeApp()
{
    if (m_initialised) throw std::runtime_error("[core/duplicate-app] the default app already exists");
    if (!QDir().mkpath(m_folder)) throw std::runtime_error("cannot create the local cloud folder");
    // The execute bit lets the owner enter the folder; without it the account file could not be
    // opened.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(accountFile());
    if (file.open(QIODevice::ReadOnly)) {
        // Unparsable text or a missing uid ends as an empty string, which leaves the user signed
        // out.
        const QString uid = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("uid")).toString();
        if (!uid.isEmpty()) m_userId = uid;
    }
    m_initialised = true;
}

QString LocalCloudBackend::signInAnonymously()
{
    if (!m_initialised) throw std::runtime_error("the cloud back-end is not initialised");
    const QString uid = QUuid::createUuid().toString(QUuid::Id128);
    QSaveFile file(accountFile());
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot store the local account");
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("anonymous"), true}}).toJson());
    // The old account file stays in place until the commit, so a failure leaves m_userId and the
    // listeners unchanged.
    if (!file.commit()) throw std::runtime_error("cannot store the local account");
    QFile::setPermissions(accountFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_userId = uid;
    Q_EMIT authStateChanged(uid);
    return uid;
}

void LocalCloudBackend::signOut()
{
    QFile::remove(accountFile());
    m_userId.reset();
    Q_EMIT authStateChanged(QString());
}
