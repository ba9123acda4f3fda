/*
 * Holds the fallback back-ends record, the relay's reconnect timing and the conversion between
 * typed server addresses and host and port.
 */
#include "desktop/homehost/proxy/DesktopRelayBackends.h"

#include <QUrl>

const DesktopRelayBackends &DesktopRelayBackends::defaults()
{
    static const DesktopRelayBackends record;
    return record;
}

std::chrono::seconds desktopRelayBackoff(int attempt)
{
    static constexpr int kDelays[] = {1, 2, 4, 8, 15};
    if (attempt <= 0) return std::chrono::seconds(kDelays[0]);
    // Keeps the index inside kDelays: attempt 3 still reads 8 s from it, attempt 50 gets 15 s
    // here.
    if (attempt >= 4) return std::chrono::seconds(15);
    return std::chrono::seconds(kDelays[attempt]);
}

bool desktopRelayShouldReplaceSocket(bool connected, bool force, std::optional<QDateTime> lastMessageAt,
                                     const QDateTime &now, bool socketOpen, int staleMs)
{
    if (force || !connected || !socketOpen || !lastMessageAt) return true;
    // Silence of exactly staleMs already counts as stale; a last message dated after now gives a
    // negative span and keeps the socket.
    return lastMessageAt->msecsTo(now) >= staleMs;
}

QString formatHostPort(const QString &host, int port)
{
    if (host.isEmpty()) return {};
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

std::optional<HostPort> parseHostPort(const QString &text, int defaultPort)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Without a scheme, QUrl would take "myhost:8188" as scheme "myhost" and find no host.
    if (!trimmed.contains(QLatin1String("://"))) trimmed.prepend(QStringLiteral("http://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return HostPort{url.host(), url.port(defaultPort)};
}
