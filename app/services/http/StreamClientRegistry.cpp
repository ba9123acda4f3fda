#include "services/http/StreamClientRegistry.h"

#include "services/http/ClientLog.h"
#include "services/http/ServerHttpClient.h"

#include <QCoreApplication>
#include <QObject>

using namespace Qt::StringLiterals;

namespace
{

class StreamClientKeeper : public QObject
{
public:
    explicit StreamClientKeeper(std::shared_ptr<ServerHttpClient> client) : m_client(std::move(client)) {}

private:
    std::shared_ptr<ServerHttpClient> m_client;
};

} // namespace

StreamClientRegistry::StreamClientRegistry(QString name) : m_name(std::move(name)) {}

std::shared_ptr<ServerHttpClient> StreamClientRegistry::begin()
{
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    m_clients.append(client);
    return client;
}

void StreamClientRegistry::end(const std::shared_ptr<ServerHttpClient> &client)
{
    if (!client) {
        return;
    }
    // A copy: `client` may be a reference into the list that removeAll shrinks.
    std::shared_ptr<ServerHttpClient> held = client;
    m_clients.removeAll(held);
    held->close();
    releaseLater(std::move(held));
    m_emptied.notify();
}

int StreamClientRegistry::cancelAll()
{
    if (m_clients.isEmpty()) {
        return 0;
    }
    clientLog(u"🛑 "_s + m_name + u": closing "_s + QString::number(m_clients.size()) +
              u" active stream client(s)"_s);
    // Empty the registry before closing: a producer that ends during the close
    // then finds its client already gone.
    const QList<std::shared_ptr<ServerHttpClient>> clients = std::exchange(m_clients, {});
    for (const std::shared_ptr<ServerHttpClient> &client : clients) {
        client->close();
    }
    m_emptied.notify();
    return int(clients.size());
}

QCoro::Task<bool> StreamClientRegistry::waitUntilEmpty(int deadlineMs)
{
    return m_emptied.waitUntil([this] { return m_clients.isEmpty(); }, deadlineMs);
}

void StreamClientRegistry::releaseLater(std::shared_ptr<ServerHttpClient> client)
{
    // A deferred delete rather than a queued functor: a functor still queued at
    // shut-down would destroy the client under Qt's posted-event lock.
    if (client && QCoreApplication::instance()) {
        (new StreamClientKeeper(std::move(client)))->deleteLater();
    }
}
