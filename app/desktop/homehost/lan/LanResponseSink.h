#pragma once

#include "desktop/homehost/proxy/HostResponseSink.h"

#include <QPointer>

class Http1ResponseWriter;

// An answer written straight to the phone's HTTP connection: the head as the
// response's head, text and bytes as its body. Nothing once the writer is gone.
class LanResponseSink : public HostResponseSink
{
public:
    explicit LanResponseSink(Http1ResponseWriter *writer);

    void start(int status, const Headers &headers) override;
    void text(const QString &text) override;
    void bytes(const QByteArray &bytes) override;
    void end() override;
    void fail(int status, const QString &error) override;

private:
    QPointer<Http1ResponseWriter> m_writer;
};
