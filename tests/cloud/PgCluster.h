/*
 * Drives the PostgreSQL and openssl command-line tools through the shell, with everything kept in
 * one folder named after the process id. shared() is the way in: its first call runs the
 * constructor, which clears leftovers, makes the folder, runs initdb in it, starts the server on
 * that data and writes the certificate. createDatabase() then reaches the server through libpq. A
 * failed setup step throws, while cleanup ignores failures.
 */
#pragma once

// A throwaway PostgreSQL cluster for one test program: made with initdb in a
// temporary folder (as the postgres user when the tests run as root, which
// PostgreSQL refuses), listening only on a Unix socket there (no TCP, fsync
// off), a fresh database per test, stopped and deleted when the program ends.
// Also a certificate for 127.0.0.1 that the cloud host serves and the client
// alone trusts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

class PgCluster
{
public:
    // The program's cluster, started on first use; throws when it cannot be.
    static PgCluster &shared()
    {
        // If the constructor throws, this static stays uninitialised, so the next call tries the
        // whole setup again.
        static PgCluster *cluster = [] {
            auto *made = new PgCluster;
            // atexit takes a plain function, so the lambda cannot capture the pointer and finds it
            // through sharedSlot() instead.
            std::atexit([] { delete sharedSlot(); });
            sharedSlot() = made;
            return made;
        }();
        return *cluster;
    }

    // A new empty database; its libpq connection string.
    QString createDatabase()
    {
        // Counted up before use, so the first database is cloud_test_1 and a failed attempt does
        // not give its number out again.
        const QString name = QStringLiteral("cloud_test_%1").arg(++m_databases);
        // CREATE DATABASE needs a session in some existing database; initdb makes "postgres".
        PGconn *admin = PQconnectdb(conninfo(QStringLiteral("postgres")).toUtf8().constData());
        const bool connected = PQstatus(admin) == CONNECTION_OK;
        // Copied now, because the message belongs to the connection and goes with PQfinish, which
        // is due even when connecting failed.
        QString error = QString::fromUtf8(PQerrorMessage(admin));
        if (connected) {
            // The name is ours, never outside input.
            PGresult *result = PQexec(admin, ("CREATE DATABASE " + name).toUtf8().constData());
            const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
            error = QString::fromUtf8(PQresultErrorMessage(result));
            PQclear(result);
            PQfinish(admin);
            if (ok) return conninfo(name);
        } else {
            PQfinish(admin);
        }
        throw std::runtime_error("cannot create a test database: " + error.toStdString());
    }

    // Restarts the server as an operator would (every connection is cut);
    // throws when it does not come back.
    void restart()
    {
        // Fast mode ends sessions without waiting for clients, but still shuts down in order, so
        // existing databases survive. pg_ctl reuses the options of the last start, which keeps the
        // socket where conninfo() looks for it.
        require(run(asPostgres(binary(QStringLiteral("pg_ctl")) + QStringLiteral(" -D ") + quoted(dataDir()) +
                               QStringLiteral(" -l ") + quoted(m_folder + QStringLiteral("/server.log")) +
                               QStringLiteral(" -m fast -w restart")) +
                    QStringLiteral(" >/dev/null 2>&1")),
                "pg_ctl restart");
    }

    QString certificateFile() const { return m_folder + QStringLiteral("/host-cert.pem"); }
    QString keyFile() const { return m_folder + QStringLiteral("/host-key.pem"); }

    ~PgCluster()
    {
        // Immediate mode skips the final checkpoint, as the data is deleted next. -w waits until
        // the server has gone before its folder is removed.
        run(asPostgres(binary(QStringLiteral("pg_ctl")) + QStringLiteral(" -D ") + quoted(dataDir()) +
                       QStringLiteral(" -m immediate -w stop")) +
            QStringLiteral(" >/dev/null 2>&1"));
        run(QStringLiteral("rm -rf ") + quoted(m_folder));
    }

private:
    PgCluster()
    {
        removeStaleClusters();
        m_folder = QDir::tempPath() + QStringLiteral("/parvel-pg-") + QString::number(::getpid());
        // A dead program may have had this same process id. removeStaleClusters() skips that
        // folder, because /proc now shows the id as running.
        run(QStringLiteral("rm -rf ") + quoted(m_folder));
        if (!QDir().mkpath(m_folder)) throw std::runtime_error("cannot make the cluster folder");
        // The postgres user must own the folder to create the data directory, socket and server
        // log in it.
        if (::geteuid() == 0) require(run(QStringLiteral("chown postgres: ") + quoted(m_folder)), "chown");
        // -U fixes the superuser's name whoever runs the tests, and -A trust asks no password;
        // conninfo() relies on both.
        require(run(asPostgres(binary(QStringLiteral("initdb")) + QStringLiteral(" -D ") + quoted(dataDir()) +
                               QStringLiteral(" -A trust -U postgres -E UTF8 --locale=C --no-sync")) +
                    QStringLiteral(" >") + quoted(m_folder + QStringLiteral("/initdb.log")) + QStringLiteral(" 2>&1")),
                "initdb");
        const QString options = QStringLiteral("-c listen_addresses='' -k ") + m_folder +
                                QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
        // The double quotes hand all server options to pg_ctl as one argument. -w returns once the
        // server accepts connections, so createDatabase() can follow at once.
        require(run(asPostgres(binary(QStringLiteral("pg_ctl")) + QStringLiteral(" -D ") + quoted(dataDir()) +
                               QStringLiteral(" -l ") + quoted(m_folder + QStringLiteral("/server.log")) +
                               QStringLiteral(" -w -o \"") + options + QStringLiteral("\" start")) +
                    QStringLiteral(" >/dev/null 2>&1")),
                "pg_ctl start");
        // Self-signed, so the one file is both the host's certificate and the client's trust
        // anchor. -nodes leaves the key without a passphrase.
        require(run(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                                   "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout ") +
                    quoted(keyFile()) + QStringLiteral(" -out ") + quoted(certificateFile()) +
                    QStringLiteral(" >/dev/null 2>&1")),
                "openssl req");
    }

    // Clusters of test programs that died before their exit handler ran.
    static void removeStaleClusters()
    {
        const QStringList names =
            QDir(QDir::tempPath()).entryList({QStringLiteral("parvel-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool isNumber = false;
            // The prefix is 10 characters long: "parvel-pg-4321" gives 4321, and the folder is
            // left alone while /proc/4321 exists.
            const qint64 pid = name.mid(10).toLongLong(&isNumber);
            if (!isNumber || QFile::exists(QStringLiteral("/proc/%1").arg(pid))) continue;
            const QString folder = QDir::tempPath() + QLatin1Char('/') + name;
            run(asPostgres(binary(QStringLiteral("pg_ctl")) + QStringLiteral(" -D ") +
                           quoted(folder + QStringLiteral("/data")) + QStringLiteral(" -m immediate -w stop")) +
                QStringLiteral(" >/dev/null 2>&1"));
            run(QStringLiteral("rm -rf ") + quoted(folder));
        }
    }

    static PgCluster *&sharedSlot()
    {
        static PgCluster *slot = nullptr;
        return slot;
    }

    QString conninfo(const QString &database) const
    {
        // libpq takes a host that begins with a slash as the folder of a Unix socket.
        return QStringLiteral("host=%1 user=postgres dbname=%2").arg(m_folder, database);
    }
    QString dataDir() const { return m_folder + QStringLiteral("/data"); }
    // Keeps the shell from splitting or expanding the text, which must hold no single quote
    // itself.
    static QString quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }
    static QString binary(const QString &name)
    {
        for (const char *version : {"15", "16", "17", "14"}) {
            const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(QLatin1String(version)) + name;
            if (QFile::exists(path)) return path;
        }
        return name;
    }
    static QString asPostgres(const QString &command)
    {
        // The "--" ends runuser's own options, so that -D and the rest go to the command.
        return ::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") + command : command;
    }
    static bool run(const QString &command) { return std::system(command.toLocal8Bit().constData()) == 0; }
    void require(bool ok, const char *step)
    {
        // The message names the folder because initdb.log and server.log are there; when the
        // constructor throws, the destructor does not run and they stay.
        if (!ok)
            throw std::runtime_error(std::string("the test cluster failed at ") + step + " in " +
                                     m_folder.toStdString());
    }

    QString m_folder;
    int m_databases = 0;
};
