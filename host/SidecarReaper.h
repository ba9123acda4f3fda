#pragma once

#include <QList>
#include <QString>

#include <optional>

// The quit-time stop of the llama-server child the App runs. Only processes
// this application started are ever signalled: the App's own child (a reused
// pid names another program or another parent) and no server of anyone else,
// even when it listens on the same port.
namespace SidecarReaper
{

// The executable's path of a process, from /proc; nothing when it has ended or
// cannot be read.
std::optional<QString> executablePath(qint64 pid);
// Whether the process is a child of this one, running as the same user.
bool isOwnChild(qint64 pid);

// The reported pid is stopped when it is our child and its executable's path
// names llama-server.
bool shouldKillReportedSidecar(qint64 pid);
// Every process holding a TCP socket that listens on the port, pid order.
QList<qint64> pidsListening(int port);
// SIGTERM, 0.3 s, SIGKILL to the reported pid and the llama-server children
// listening on the port; the pids signalled.
QList<qint64> terminateLlamaSidecar(qint64 pid, int port);

} // namespace SidecarReaper
