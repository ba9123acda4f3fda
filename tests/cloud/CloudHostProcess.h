#pragma once

// The built parvel-cloud program run as the operator runs it: a configuration
// file naming a database of the program's throwaway cluster, the test's
// certificate and a files folder, listening on 127.0.0.1 on a port it picks
// (read from the line it prints). Killed when the object goes.

#include "cloud/PgCluster.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

class CloudHostProcess
{
public:
    // Starts the program (not waiting for it); `extra` joins the configuration.
    CloudHostProcess(const QString &conninfo, const nlohmann::ordered_json &extra = nlohmann::ordered_json::object())
    {
        nlohmann::ordered_json config = {{"listen", "127.0.0.1"},
                                         {"port", 0},
                                         {"certificate", PgCluster::shared().certificateFile().toStdString()},
                                         {"key", PgCluster::shared().keyFile().toStdString()},
                                         {"database", conninfo.toStdString()},
                                         {"files", QString(m_folder.path() + QStringLiteral("/files")).toStdString()},
                                         {"workers", 2}};
        config.update(extra);
        QFile file(m_folder.path() + QStringLiteral("/config.json"));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(config.dump()));
        file.close();
        m_process.setProgram(TestPaths::binaryDir() + QStringLiteral("/bin/parvel-cloud"));
        m_process.setArguments({file.fileName()});
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_stderr += m_process.readAllStandardError(); });
        m_process.start();
    }
    ~CloudHostProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until it listens (its port) or ends (0).
    quint16 waitListening(int ms = 60000)
    {
        static const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
        QRegularExpressionMatch match;
        (void)QTest::qWaitFor(
            [&] {
                match = listening.match(QString::fromUtf8(m_stderr));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            ms);
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray standardError() const { return m_stderr; }
    qint64 pid() const { return m_process.processId(); }
    // A line of its /proc status ("VmHWM", "VmRSS") in MB; -1 when unreadable.
    double statusMb(const char *name) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(QByteArray(QByteArray(name) + ':')))
                return line.mid(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return -1;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_stderr;
};
