/*
 * Turns each call on the sink into one frame carrying the request's id and hands it to the
 * transport's callback at once. Nothing is buffered and no order is checked, so the caller must
 * keep to start, pieces, then end or fail.
 */
#include "desktop/homehost/proxy/HostFrameSink.h"

#include "desktop/homehost/proxy/HostFrames.h"

#include <nlohmann/json.hpp>

HostFrameSink::HostFrameSink(QString id, Send send, SendBytes sendBytes)
    : m_id(std::move(id)), m_send(std::move(send)), m_sendBytes(std::move(sendBytes))
{
}

void HostFrameSink::start(int status, const Headers &headers)
{
    m_send(HostFrames::responseStart(m_id, status, headers));
}

void HostFrameSink::text(const QString &text)
{
    m_send(HostFrames::textChunk(m_id, text));
}

void HostFrameSink::bytes(const QByteArray &bytes)
{
    // The callback gets the bytes without the id, so it must already know which request they
    // answer.
    if (m_sendBytes)
        m_sendBytes(bytes);
    else
        m_send(HostFrames::binaryChunk(m_id, bytes));
}

void HostFrameSink::end()
{
    m_send(HostFrames::responseEnd(m_id));
}

void HostFrameSink::fail(int status, const QString &error)
{
    m_send(HostFrames::responseError(m_id, status, error));
}
