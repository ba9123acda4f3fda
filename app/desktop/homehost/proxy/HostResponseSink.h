#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Where the request proxy writes one request's answer: a head, then pieces of
// the body, then its end; or a failure, before or after the head. Each
// transport writes it in its own form (the LAN server as HTTP, the relay and
// the cable as the phone's frames).
class HostResponseSink
{
public:
    using Headers = QList<std::pair<QString, QString>>;

    virtual ~HostResponseSink() = default;
    virtual void start(int status, const Headers &headers) = 0;
    // A piece of a text body (the phone reads it as text, an event stream, JSON).
    virtual void text(const QString &text) = 0;
    // A piece of a binary body (images, audio), as it came.
    virtual void bytes(const QByteArray &bytes) = 0;
    virtual void end() = 0;
    virtual void fail(int status, const QString &error) = 0;
};
