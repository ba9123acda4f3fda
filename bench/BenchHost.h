#pragma once

// The host program the start-up benchmarks launch, and the resident memory of
// a process they started.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace BenchHost
{

// PARVEL_HOST_EXE, else the `parvel` built beside the benchmarks.
inline QString hostExecutable()
{
    const QString given = qEnvironmentVariable("PARVEL_HOST_EXE");
    if (!given.isEmpty()) return given;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/parvel"));
}

// "VmRSS" of the process in kB; -1 when unreadable.
inline qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rss(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const auto m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace BenchHost
