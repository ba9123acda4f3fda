#include "desktop/NerdsShellModel.h"

#include "desktop/homehost/DesktopHostService.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace
{

QVariantMap nerdsRow(const QString &label, const QString &value, const QString &tone = QString())
{
    return QVariantMap{
        {QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}

QVariantMap nerdsCategory(const char *id, const char *label, const char *icon)
{
    return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("label"), QString::fromLatin1(label)},
                       {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}

} // namespace

NerdsShellModel::NerdsShellModel(QObject *parent) : QObject(parent)
{
    setRuntimeForTesting(&DesktopRuntimeManager::instance());
    setHostForTesting(&DesktopHostService::instance());
}

NerdsShellModel::~NerdsShellModel() = default;

void NerdsShellModel::setRuntimeForTesting(DesktopRuntimeManager *runtime)
{
    disconnect(m_runtimeConnection);
    m_runtime = runtime;
    m_runtimeConnection = connect(runtime, &DesktopRuntimeManager::changed, this, &NerdsShellModel::runtimeChanged);
    Q_EMIT runtimeChanged();
}

void NerdsShellModel::setHostForTesting(DesktopHostService *host)
{
    disconnect(m_hostConnection);
    m_host = host;
    m_hostConnection = connect(host, &DesktopHostService::changed, this, &NerdsShellModel::hostChanged);
    Q_EMIT hostChanged();
}

DesktopHostService &NerdsShellModel::host() const
{
    return m_host ? *m_host : DesktopHostService::instance();
}

DesktopRuntimeManager &NerdsShellModel::runtime() const
{
    return m_runtime ? *m_runtime : DesktopRuntimeManager::instance();
}

QVariantList NerdsShellModel::_visibleCategories()
{
    return {nerdsCategory("analytics", "Analytics", "insights"), nerdsCategory("runtime", "Runtime", "memory"),
            nerdsCategory("relay", "Relay", "cloud_sync"), nerdsCategory("services", "Services", "dns")};
}

void NerdsShellModel::selectCategory(const QString &id)
{
    if (id == m_selected) return;
    for (const QVariant &category : _visibleCategories()) {
        if (category.toMap().value(QStringLiteral("id")).toString() != id) continue;
        m_selected = id;
        Q_EMIT selectedCategoryChanged();
        return;
    }
}

bool NerdsShellModel::runtimeRunning() const
{
    return runtime().isRunning();
}

QVariantList NerdsShellModel::runtimeRows() const
{
    const DesktopRuntimeManager &r = runtime();
    QVariantList rows;
    if (r.isRunning())
        rows.append(nerdsRow(QStringLiteral("Status"), QStringLiteral("Running"), QStringLiteral("success")));
    else if (r.isStarting())
        rows.append(nerdsRow(QStringLiteral("Status"), QStringLiteral("Starting..."), QStringLiteral("muted")));
    else
        rows.append(nerdsRow(QStringLiteral("Status"), QStringLiteral("Stopped"), QStringLiteral("muted")));
    rows.append(nerdsRow(QStringLiteral("Port"), QString::number(r.port())));
    rows.append(nerdsRow(QStringLiteral("URL"), r.baseUrl()));
    if (const std::optional<QString> error = r.lastError(); error && !error->isEmpty())
        rows.append(nerdsRow(QStringLiteral("Error"), *error, QStringLiteral("error")));
    return rows;
}

QVariantList NerdsShellModel::relayRows() const
{
    const DesktopHostService &host = this->host();
    const QString green = QStringLiteral("success");
    QVariantList rows;
    rows.append(host.sharingEnabled() ? nerdsRow(QStringLiteral("Enabled"), QStringLiteral("Yes"), green)
                                      : nerdsRow(QStringLiteral("Enabled"), QStringLiteral("No")));
    rows.append(host.isUsbPeerConnected() ? nerdsRow(QStringLiteral("USB"), QStringLiteral("iPhone connected"), green)
                                          : nerdsRow(QStringLiteral("USB"), QStringLiteral("Not connected")));
    rows.append(host.isRelayConnected() ? nerdsRow(QStringLiteral("Relay"), QStringLiteral("Connected"), green)
                                        : nerdsRow(QStringLiteral("Relay"), QStringLiteral("Disconnected")));
    const std::optional<QString> session = host.sessionId();
    rows.append(
        nerdsRow(QStringLiteral("Session"), session && !session->isEmpty() ? *session : QStringLiteral("None")));
    return rows;
}

QVariantList NerdsShellModel::serviceRows() const
{
    QVariantList rows;
    for (const DesktopServiceStatus &service : host().services()) {
        switch (service.state) {
        case DesktopServiceState::unknown:
            rows.append(nerdsRow(service.label, QStringLiteral("Unknown")));
            break;
        case DesktopServiceState::checking:
            rows.append(nerdsRow(service.label, QStringLiteral("Checking..."), QStringLiteral("warning")));
            break;
        case DesktopServiceState::online:
            rows.append(nerdsRow(service.label, QStringLiteral("Online"), QStringLiteral("success")));
            break;
        case DesktopServiceState::offline:
            rows.append(nerdsRow(service.label, QStringLiteral("Offline")));
            break;
        case DesktopServiceState::disabled:
            rows.append(nerdsRow(service.label, QStringLiteral("Disabled")));
            break;
        }
    }
    return rows;
}

void NerdsShellModel::startRuntime()
{
    runtime().ensureBuiltinRunning();
}

void NerdsShellModel::stopRuntime()
{
    runtime().stop();
}

void NerdsShellModel::refreshServices()
{
    host().probeServices();
}
