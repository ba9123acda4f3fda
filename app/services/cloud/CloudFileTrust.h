#pragma once

#include <QSslCertificate>
#include <QUrl>

// The shared cloud host's certificate as the cloud client verified it (against
// the host's own authority when one is configured), for the other requests
// that load the host's stored files: pictures loaded by the screens go
// through the window's own network, which trusts only the system's
// authorities. A file request to the host's origin that shows exactly that
// certificate is the host; nothing else is taken. Safe from any thread.
namespace CloudFileTrust
{
// The cloud client's TLS to `origin` ended with `certificate` verified.
void remember(const QUrl &origin, const QSslCertificate &certificate);
// Whether a request to `url` that showed `certificate` reaches the host the
// cloud client verified.
bool accepts(const QUrl &url, const QSslCertificate &certificate);
// Same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);
void clearForTests();
} // namespace CloudFileTrust
