#pragma once

// The host program the start-up benchmarks launch, and the resident memory of
// a process they started.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <unistd.h>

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

// Each thread of a process with its name (/proc/PID/task/TID/comm) and its
// CPU time so far in ms (utime + stime of its own stat); `main` marks the
// process's main thread.
inline void forEachThreadCpu(qint64 pid, const std::function<void(bool main, const QString &name, double ms)> &visit)
{
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < 0) continue;
        // After the name: the state is the 1st field, utime the 12th, stime the 13th.
        const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() < 13) continue;
        visit(tid.toLongLong() == pid, line.mid(open + 1, close - open - 1),
              (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick);
    }
}

} // namespace BenchHost
