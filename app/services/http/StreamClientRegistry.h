#pragma once

#include "services/http/IdleNotifier.h"

#include <QList>
#include <QString>

#include <memory>

class ServerHttpClient;

// The open streaming clients of one service, so that Stop can close them all.
// A producer takes a client with `begin`, holds it in a StreamClientLease for
// the life of its stream, and the lease hands it back on every way out.
class StreamClientRegistry
{
public:
    // `name` appears in the log line of `cancelAll` ("OllamaService", ...).
    explicit StreamClientRegistry(QString name);
    StreamClientRegistry(const StreamClientRegistry &) = delete;
    StreamClientRegistry &operator=(const StreamClientRegistry &) = delete;

    // A new client with the model-server connect time-out, registered.
    std::shared_ptr<ServerHttpClient> begin();
    // Takes `client` out and closes it; harmless when it is not registered.
    // The client itself is deleted once control is back in the event loop: a
    // producer may end inside a signal of one of the client's own replies.
    void end(const std::shared_ptr<ServerHttpClient> &client);
    // Empties the registry, then force-closes every client it held; their
    // producers see their replies fail. Returns how many were closed.
    int cancelAll();

    // Waits until no client is registered, at most `deadlineMs`; false when
    // clients were still open at the deadline.
    QCoro::Task<bool> waitUntilEmpty(int deadlineMs);

    bool contains(const std::shared_ptr<ServerHttpClient> &client) const { return m_clients.contains(client); }
    int count() const { return int(m_clients.size()); }
    bool isEmpty() const { return m_clients.isEmpty(); }

    // Holds a client's last reference until the event loop deletes it.
    static void releaseLater(std::shared_ptr<ServerHttpClient> client);

private:
    QString m_name;
    QList<std::shared_ptr<ServerHttpClient>> m_clients;
    IdleNotifier m_emptied;
};

// A producer's registered client: ends it in its registry on every way out of
// the stream, including a consumer that stops listening.
class StreamClientLease
{
public:
    StreamClientLease(StreamClientRegistry &registry, std::shared_ptr<ServerHttpClient> client)
        : m_registry(registry), m_client(std::move(client))
    {
    }
    StreamClientLease(const StreamClientLease &) = delete;
    StreamClientLease &operator=(const StreamClientLease &) = delete;
    ~StreamClientLease() { m_registry.end(m_client); }

    ServerHttpClient *operator->() const { return m_client.get(); }
    const std::shared_ptr<ServerHttpClient> &client() const { return m_client; }

private:
    StreamClientRegistry &m_registry;
    std::shared_ptr<ServerHttpClient> m_client;
};
