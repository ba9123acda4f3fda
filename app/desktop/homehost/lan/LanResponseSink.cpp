/*
 * Turns each step of an answer into the matching call on the HTTP/1 writer, with text encoded as
 * UTF-8 on the way.
 */
#include "desktop/homehost/lan/LanResponseSink.h"

#include "services/httpserver/Http1ResponseWriter.h"

LanResponseSink::LanResponseSink(Http1ResponseWriter *writer) : m_writer(writer) {}

void LanResponseSink::start(int status, const Headers &headers)
{
    // The QPointer reads null once the writer is destroyed, so a request still streaming can keep
    // calling without touching freed memory.
    if (!m_writer) return;
    Http1ResponseWriter::Headers head;
    head.reserve(headers.size());
    for (const auto &[name, value] : headers)
        head.append({name.toUtf8(), value.toUtf8()});
    m_writer->start(status, head);
}

void LanResponseSink::text(const QString &text)
{
    if (m_writer) m_writer->write(text.toUtf8());
}

void LanResponseSink::bytes(const QByteArray &bytes)
{
    if (m_writer) m_writer->write(bytes);
}

void LanResponseSink::end()
{
    if (m_writer) m_writer->end();
}

void LanResponseSink::fail(int status, const QString &error)
{
    if (m_writer) m_writer->fail(status, error);
}
