#pragma once

#include "support/FakeHttpServer.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// The host executable run offscreen in a temporary home of its own. Its settings
// start pointed at a model server the test owns (127.0.0.1), so start-up's model
// list never reaches a server the test did not start.
class HostProcess
{
public:
    // `freshHome`: nothing is written into the home before the start, as on a
    // new account (the model server is still started, for tests that point
    // the app at it later).
    explicit HostProcess(QString executable, bool freshHome = false);

    bool isValid() const { return m_home.isValid() && m_serverListening; }
    // The environment the host will see; add to it before run().
    QProcessEnvironment &environment() { return m_environment; }
    FakeHttpServer &modelServer() { return m_server; }
    // The host's application data folder (preferences, chat_app.db, Documents).
    QString dataDir() const { return m_home.filePath(QStringLiteral("data/Parvel/Parvel")); }
    // Adds to the settings the host starts with (before run()).
    bool addSettings(const QJsonObject &settings);
    // Adds entries of their own to the host's preferences (before run()).
    bool addPreferences(const QJsonObject &entries);
    // Sharing switched on with nothing that reaches the system bus or starts a
    // model; with a port, the shared image server is the one on 127.0.0.1 there.
    bool shareOnly(std::optional<quint16> imageServerPort = std::nullopt);

    // Starts the host and waits until it exits by itself; the event loop keeps
    // turning meanwhile, so the test's server answers. False when it did not
    // start or did not end in time (it is then killed).
    bool run(int timeoutMs);
    // The same in two halves.
    bool start();
    bool waitUntilFinished(int timeoutMs);

    // Asks a running host to end (SIGTERM) and waits for it.
    bool terminate(int timeoutMs);
    // What the host has written to standard output and standard error so far (while it runs).
    const QString &outputSoFar();
    const QString &errorSoFar();

    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // The running host's process id (0 when it is not running).
    qint64 processId() const { return m_process.processId(); }
    const QString &standardOutput() const { return m_out; }
    const QString &standardError() const { return m_err; }

private:
    bool _writePreferences();
    QString m_executable;
    QTemporaryDir m_home;
    FakeHttpServer m_server;
    bool m_serverListening = false;
    QJsonObject m_settings;
    QJsonObject m_preferences;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QString m_out;
    QString m_err;
};
