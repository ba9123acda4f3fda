#include "InstanceHandOff.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr QByteArrayView kGreeting = "parvel-open";
constexpr QByteArrayView kLinkPrefix = "link ";
constexpr QByteArrayView kEnd = "end";
constexpr QByteArrayView kAnswer = "ok\n";

// Only a process of this user may hand over: the folder is the user's own,
// and the peer's credentials say so again.
bool peerIsThisUser(const QLocalSocket &socket)
{
    struct ucred cred {
    };
    socklen_t length = sizeof cred;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == geteuid();
}

} // namespace

InstanceHandOff::Place InstanceHandOff::placeFor(const QString &runtimeFolder, const QString &dataFolder)
{
    // Keyed by the data folder: two starts that would share the database are
    // one instance; a second account, or a test's own home, is another.
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString base = QDir(runtimeFolder).filePath(QStringLiteral("parvel-") + QString::fromLatin1(key));
    return {base + QStringLiteral(".lock"), base + QStringLiteral(".socket")};
}

InstanceHandOff::Place InstanceHandOff::placeForThisUser()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the data folder, the user's own too, holds them.
    return placeFor(runtime.isEmpty() ? data : runtime, data);
}

bool InstanceHandOff::isOwnLink(const QString &text)
{
    if (text.size() > kMaxMessageBytes / 2) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

QStringList InstanceHandOff::linksIn(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments)
        if (isOwnLink(argument)) links.append(argument);
    return links;
}

std::optional<QString> InstanceHandOff::actionForLink(const QString &link)
{
    if (!isOwnLink(link)) return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    const QString word = url.host(QUrl::FullyDecoded);
    if (word.isEmpty()) return std::nullopt;
    // A shortcut reads its action and parameters from the link itself.
    if (word.compare(QLatin1String("shortcut"), Qt::CaseInsensitive) == 0) return QStringLiteral("shortcut:") + link;
    // The host gives the word as written: the App's words are case-sensitive,
    // but a URL's host is lower-cased, so the word comes from the text.
    const qsizetype start = link.indexOf(QLatin1String("//")) + 2;
    QString written = link.mid(start, word.size());
    if (written.compare(word, Qt::CaseInsensitive) != 0) written = word;
    const QString argument = url.path(QUrl::FullyDecoded).mid(1);
    return argument.isEmpty() ? written : written + QLatin1Char(':') + argument;
}

InstanceHandOff::InstanceHandOff(Place place, QObject *parent) : QObject(parent), m_place(std::move(place)) {}

InstanceHandOff::~InstanceHandOff()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lockFd >= 0) ::close(m_lockFd);
}

InstanceHandOff::Outcome InstanceHandOff::claimOrHandOver(const QStringList &links, int waitMs)
{
    QDir().mkpath(QFileInfo(m_place.lockPath).absolutePath());
    // A lock the kernel holds for this process and lets go of when it ends,
    // however it ends, so a crash leaves nothing stale behind. Taking it
    // writes nothing: a lock file with its owner written in is synced to
    // disk, which on a busy disk held the window's first frame back by tens
    // of milliseconds.
    const QByteArray path = QFile::encodeName(m_place.lockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        if (!listen()) qWarning("parvel: later starts cannot reach this one: %s", qPrintable(m_failure));
        return Outcome::primary;
    }
    if (fd >= 0) ::close(fd);
    if (sendTo(links, waitMs)) return Outcome::handedOver;
    return Outcome::failed;
}

bool InstanceHandOff::sendTo(const QStringList &links, int waitMs)
{
    QByteArray message = kGreeting.toByteArray() + '\n';
    for (const QString &link : links)
        message += kLinkPrefix.toByteArray() + link.toUtf8() + '\n';
    message += kEnd.toByteArray() + '\n';
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    // The running one may still be setting up its socket.
    for (;;) {
        socket.connectToServer(m_place.socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) break;
        socket.abort();
        if (deadline.hasExpired()) {
            m_failure = QStringLiteral("another Parvel is running but does not answer");
            return false;
        }
        QThread::msleep(100);
    }
    socket.write(message);
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            m_failure = QStringLiteral("the running Parvel did not take the link");
            return false;
        }
        answer += socket.readAll();
    }
    return answer.startsWith(kAnswer.toByteArray());
}

bool InstanceHandOff::listen()
{
    // A socket left by an instance that crashed would refuse the name.
    QLocalServer::removeServer(m_place.socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_place.socketPath)) {
        m_failure = m_server->errorString();
        delete m_server;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceHandOff::accept);
    return true;
}

void InstanceHandOff::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable()) readFrom(socket);
    }
}

void InstanceHandOff::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("parvelHandOff").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    const QList<QByteArray> lines = buffer.split('\n');
    // The message is whole once its end line arrived.
    const qsizetype endLine = lines.indexOf(kEnd.toByteArray());
    if (endLine < 0) {
        socket->setProperty("parvelHandOff", buffer);
        return;
    }
    socket->setProperty("parvelHandOff", QByteArray());
    if (lines.value(0) != kGreeting.toByteArray()) {
        socket->abort();
        return;
    }
    QStringList links;
    for (qsizetype i = 1; i < endLine; ++i) {
        const QByteArray &line = lines.at(i);
        if (!line.startsWith(kLinkPrefix.toByteArray())) continue;
        const QString link = QString::fromUtf8(line.mid(kLinkPrefix.size()));
        // Only links of the app's own scheme are taken from another process.
        if (isOwnLink(link)) links.append(link);
    }
    socket->write(kAnswer.toByteArray());
    socket->flush();
    socket->disconnectFromServer();
    if (!m_delivering) {
        m_showHeld = true;
        m_held += links;
        return;
    }
    Q_EMIT showRequested();
    for (const QString &link : links)
        Q_EMIT linkReceived(link);
}

void InstanceHandOff::startDelivering()
{
    m_delivering = true;
    if (std::exchange(m_showHeld, false)) Q_EMIT showRequested();
    for (const QString &link : std::exchange(m_held, {}))
        Q_EMIT linkReceived(link);
}
