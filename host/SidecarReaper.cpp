/*
 * Finds processes through /proc and stops the llama-server children of this process. A port leads
 * to socket inodes, the inodes to the processes whose descriptors link to them, and each candidate
 * must then pass the tests of executable and parentage before it is signalled. Nothing is cached:
 * every call reads /proc afresh, and an entry that cannot be read counts as no match.
 */
#include "SidecarReaper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace
{

// Value of one "Name:" line, trimmed, or an empty string when the file or the field is missing.
// The colon is checked so that a field does not match a longer name that begins with it.
QString procStatusField(qint64 pid, QLatin1StringView field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field.data()) && line.size() > field.size() && line.at(field.size()) == ':')
            return QString::fromLatin1(line.mid(field.size() + 1)).trimmed();
    }
    return {};
}

// Socket inodes of TCP sockets that listen on the port (IPv4 and IPv6).
QSet<QString> listeningSocketInodes(int port)
{
    QSet<QString> inodes;
    // The tables write the port as four upper-case hex digits: 8080 becomes "1F90".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> columns = lines.at(i).simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (columns.size() < 10 || columns.at(3) != "0A") continue;
            const QByteArray &local = columns.at(1);
            if (local.mid(local.lastIndexOf(':') + 1).toUpper() == portHex.toLatin1())
                inodes.insert(QString::fromLatin1(columns.at(9)));
        }
    }
    // Inode 0 stands for no socket, so it can match no descriptor.
    inodes.remove(QStringLiteral("0"));
    return inodes;
}

std::optional<QByteArray> procLinkTarget(const QByteArray &link)
{
    char buffer[4096];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink adds no terminating zero and cuts silently, so a filled buffer is taken as a
    // truncated target.
    if (length <= 0 || size_t(length) >= sizeof buffer) return std::nullopt;
    return QByteArray(buffer, length);
}

} // namespace

namespace SidecarReaper
{

std::optional<QString> executablePath(qint64 pid)
{
    if (pid < 1) return std::nullopt;
    const std::optional<QByteArray> target = procLinkTarget("/proc/" + QByteArray::number(pid) + "/exe");
    if (!target) return std::nullopt;
    return QFile::decodeName(*target);
}

bool isOwnChild(qint64 pid)
{
    if (pid < 2) return false;
    bool ok = false;
    const qint64 parent = procStatusField(pid, QLatin1StringView("PPid")).toLongLong(&ok);
    if (!ok || parent != qint64(::getpid())) return false;
    const QStringList uids =
        procStatusField(pid, QLatin1StringView("Uid")).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    // Uid lists the real, effective, saved and file system ids; the first, the real one, is
    // compared.
    return !uids.isEmpty() && uids.first().toLongLong(&ok) == qint64(::getuid()) && ok;
}

bool shouldKillReportedSidecar(qint64 pid)
{
    if (pid < 2) return false;
    // A process we cannot read is not ours to stop, and one that ended needs nothing.
    const std::optional<QString> path = executablePath(pid);
    return path && path->contains(QLatin1StringView("llama-server")) && isOwnChild(pid);
}

QList<qint64> pidsListening(int port)
{
    QList<qint64> pids;
    if (port < 1 || port > 65535) return pids;
    const QSet<QString> inodes = listeningSocketInodes(port);
    if (inodes.isEmpty()) return pids;
    QList<qint64> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 1) all.append(pid);
    }
    std::sort(all.begin(), all.end());
    for (const qint64 pid : std::as_const(all)) {
        const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd/";
        const QStringList names =
            QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString raw = QString::fromLatin1(procLinkTarget(folder + name.toLatin1()).value_or(QByteArray()));
            // "socket:[12345]" has 14 characters, so mid(8, 5) is the inode "12345".
            if (raw.startsWith(QLatin1StringView("socket:[")) && raw.endsWith(QLatin1Char(']')) &&
                inodes.contains(raw.mid(8, raw.size() - 9))) {
                pids.append(pid);
                // One matching descriptor is enough; going on could list the pid twice.
                break;
            }
        }
    }
    return pids;
}

QList<qint64> terminateLlamaSidecar(qint64 pid, int port)
{
    QList<qint64> chosen;
    if (pid > 1 && shouldKillReportedSidecar(pid)) chosen.append(pid);
    const QList<qint64> listening = pidsListening(port);
    for (const qint64 p : listening) {
        // kill() takes 0 and negative pids as process groups, so a pid below 2 is never chosen,
        // here or above; `contains` keeps the reported pid from being chosen twice.
        if (p < 2 || chosen.contains(p)) continue;
        const std::optional<QString> path = executablePath(p);
        if (path && QFileInfo(*path).fileName() == QLatin1StringView("llama-server") && isOwnChild(p)) chosen.append(p);
    }
    for (const qint64 p : std::as_const(chosen))
        ::kill(pid_t(p), SIGTERM);
    // Gives the processes time to end on SIGTERM. The wait blocks the calling thread and is
    // skipped when nothing was signalled.
    if (!chosen.isEmpty()) {
        ::usleep(300000);
        for (const qint64 p : std::as_const(chosen))
            ::kill(pid_t(p), SIGKILL);
    }
    return chosen;
}

} // namespace SidecarReaper
