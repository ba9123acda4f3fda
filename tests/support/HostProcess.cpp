/*
 * Gives the executable a private home by pointing HOME and the XDG folders into a temporary
 * directory, then runs it and gathers its output. Settings and preferences collect in two maps,
 * and every addition rewrites the whole preferences file from them, so they belong before start().
 * Output waits in QProcess until a wait or a "so far" call moves it to m_out and m_err.
 */
#include "support/HostProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

HostProcess::HostProcess(QString executable, bool freshHome) : m_executable(std::move(executable))
{
    m_serverListening = m_server.listen();
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));

    if (freshHome) return;
    m_settings.insert(QStringLiteral("serverUrl"), m_server.baseUrlString());
    // A failed write is folded into this flag, so isValid() reports it too.
    if (!addSettings({})) m_serverListening = false;
}

bool HostProcess::addSettings(const QJsonObject &settings)
{
    for (auto it = settings.begin(); it != settings.end(); ++it)
        m_settings.insert(it.key(), it.value());
    return _writePreferences();
}

// A key given again replaces its earlier value; the other entries stay.
bool HostProcess::addPreferences(const QJsonObject &entries)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_preferences.insert(it.key(), it.value());
    return _writePreferences();
}

bool HostProcess::shareOnly(std::optional<quint16> imageServerPort)
{
    QJsonObject entries{
        {QStringLiteral("desktop_host_sharing_enabled"), true}, {QStringLiteral("desktop_host_keep_awake"), false},
        {QStringLiteral("desktop_host_usb_enabled"), false},    {QStringLiteral("desktop_host_kokoro_enabled"), false},
        {QStringLiteral("desktop_host_adv_builtin"), false},    {QStringLiteral("desktop_host_adv_lmstudio"), false}};
    if (imageServerPort) {
        entries.insert(QStringLiteral("desktop_host_comfy_host"), QStringLiteral("127.0.0.1"));
        entries.insert(QStringLiteral("desktop_host_comfy_port"), int(*imageServerPort));
    }
    return addPreferences(entries);
}

bool HostProcess::_writePreferences()
{
    // The host's preferences document (organisation and application "Parvel").
    const QString dataDir = this->dataDir();
    QDir().mkpath(dataDir);
    QJsonObject prefs = m_preferences;
    // The settings are stored as a string of JSON text, not as a nested object. Being inserted
    // last, they win over an "app_settings" entry given to addPreferences().
    prefs.insert(QStringLiteral("app_settings"),
                 QString::fromUtf8(QJsonDocument(m_settings).toJson(QJsonDocument::Compact)));
    QFile file(dataDir + QStringLiteral("/preferences.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(prefs).toJson()) >= 0;
}

bool HostProcess::start()
{
    // The environment is copied here, so later changes through environment() do not reach this
    // run.
    m_process.setProcessEnvironment(m_environment);
    m_process.start(m_executable, {});
    return m_process.waitForStarted(30000);
}

bool HostProcess::waitUntilFinished(int timeoutMs)
{
    const bool ended = QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    // Even after a kill the output is collected below, so a test that timed out can still show
    // what the host wrote.
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return ended;
}

bool HostProcess::terminate(int timeoutMs)
{
    // A host that has already ended gets no signal, and the wait then returns true at once.
    if (m_process.state() != QProcess::NotRunning) m_process.terminate();
    return waitUntilFinished(timeoutMs);
}

const QString &HostProcess::outputSoFar()
{
    // Reading empties the process's buffer, so the new part is appended to what earlier calls
    // took.
    m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_out;
}

const QString &HostProcess::errorSoFar()
{
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return m_err;
}

bool HostProcess::run(int timeoutMs)
{
    return start() && waitUntilFinished(timeoutMs);
}
