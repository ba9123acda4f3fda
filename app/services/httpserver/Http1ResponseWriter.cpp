/*
 * Queues what start(), write(), end() and fail() ask for, and lets _drain() hand it to the
 * connection in order. start() only records status and headers; the head goes out just before the
 * first queued item, so a head alone sends nothing yet. m_ended closes the intake, m_closed says
 * the end or the cut was passed on, and m_gone says the client left. The connection's drained
 * signal restarts _drain(). A finished response and a lost client both lead to _complete(), which
 * emits done() once.
 */
#include "services/httpserver/Http1ResponseWriter.h"

#include "services/http/ClientLog.h"
#include "services/httpserver/Http1Connection.h"

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

bool isDroppedResponseHeader(const QByteArray &lowerName)
{
    return lowerName == "content-length" || lowerName == "content-encoding" || lowerName == "transfer-encoding" ||
           lowerName == "connection" || lowerName == "keep-alive";
}

// Both ends are allowed: 100 and 999 pass, while 0 or 1000 becomes the fallback.
int statusOr(int status, int fallback)
{
    return status >= 100 && status <= 999 ? status : fallback;
}

} // namespace

Http1ResponseWriter::Http1ResponseWriter(Http1Connection *connection, std::function<void()> onCancel,
                                         std::function<void()> onPause, std::function<void()> onResume, QObject *parent)
    : QObject(parent), m_connection(connection), m_onCancel(std::move(onCancel)), m_onPause(std::move(onPause)),
      m_onResume(std::move(onResume))
{
    connect(connection, &Http1Connection::gone, this, &Http1ResponseWriter::_clientGone);
    connect(connection, &Http1Connection::drained, this, &Http1ResponseWriter::_drain);
    connect(connection, &QObject::destroyed, this, &Http1ResponseWriter::_clientGone);
    // A connection that left earlier is handled here. onCancel then runs inside the constructor
    // and done() fires before anything can connect to it; isDone() still tells.
    if (connection->isGone()) _clientGone();
}

void Http1ResponseWriter::_applyStart(int status, const Headers &headers)
{
    m_started = true;
    m_status = status;
    for (const auto &[key, value] : headers) {
        const QByteArray lower = key.toLower();
        if (isDroppedResponseHeader(lower)) continue;
        bool seen = false;
        for (const auto &existing : m_headers)
            seen = seen || existing.first.toLower() == lower;
        if (!seen) m_headers.append({key, value});
    }
}

void Http1ResponseWriter::start(int status, const Headers &headers)
{
    if (m_ended || m_gone || m_started) return;
    _applyStart(statusOr(status, 200), headers);
}

void Http1ResponseWriter::write(const QByteArray &bytes)
{
    if (m_ended || m_gone) return;
    if (!m_started) _applyStart(200, {});
    // An empty piece queues nothing, but the head counts as given, so a later start() is ignored.
    if (!bytes.isEmpty()) _enqueue(bytes);
    _drain();
}

void Http1ResponseWriter::end()
{
    if (m_ended || m_gone) return;
    if (!m_started) _applyStart(200, {});
    m_ended = true;
    m_queue.append({Item::Kind::end, {}});
    _drain();
}

void Http1ResponseWriter::fail(int status, const QString &error)
{
    if (m_ended || m_gone) return;
    m_ended = true;
    if (m_started) {
        m_queue.append({Item::Kind::abort, error.toUtf8()});
    } else {
        m_started = true;
        m_status = statusOr(status, 502);
        m_headers = {{"Content-Type", "application/json; charset=utf-8"}};
        // This body skips _enqueue(), so it never pauses the upstream. The replace handler keeps
        // dump() from throwing on invalid UTF-8.
        const QByteArray body = QByteArray::fromStdString(
            OrderedJson{{"error", error.toStdString()}}.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
        m_queuedBytes += body.size();
        m_queue.append({Item::Kind::bytes, body});
        m_queue.append({Item::Kind::end, {}});
    }
    _drain();
}

void Http1ResponseWriter::_enqueue(QByteArray bytes)
{
    m_queuedBytes += bytes.size();
    m_queue.append({Item::Kind::bytes, std::move(bytes)});
    // Pauses once per crossing: 1,000,000 queued bytes plus 100,000 more pass 1,048,576, and
    // pieces that still come are queued without a second call.
    if (!m_paused && m_queuedBytes > kHighWater) {
        m_paused = true;
        if (m_onPause) m_onPause();
    }
}

void Http1ResponseWriter::_drain()
{
    // m_draining turns away a drained signal or a write() that arrives from inside a connection
    // call; the running loop picks up what was queued.
    if (m_draining || m_gone || m_closed) return;
    m_draining = true;
    // Every call into the connection may end in the client being gone (a
    // write that fails at once), which empties the queue: nothing of the
    // queue is held across one, and the queue is looked at again after it.
    while (!m_queue.isEmpty() && !m_gone && m_connection) {
        const Item::Kind kind = m_queue.first().kind;
        if (kind == Item::Kind::bytes && m_headWritten && m_connection->pendingBytes() >= kSocketWindow) break;
        if (!m_headWritten) {
            m_headWritten = true;
            m_connection->startStream(m_status, m_headers);
            continue;
        }
        const Item item = m_queue.takeFirst();
        if (item.kind == Item::Kind::bytes) {
            m_queuedBytes -= item.bytes.size();
            m_connection->writeChunk(item.bytes);
            continue;
        }
        // Set before the connection is called: if that call reports the client gone, _clientGone()
        // must not cancel the upstream of a response that is already finished or cut.
        m_closed = true;
        m_queue.clear();
        m_queuedBytes = 0;
        if (item.kind == Item::Kind::end) {
            m_connection->endStream();
        } else {
            clientLog(QStringLiteral("🖥️ LAN server: response cut (%1)").arg(QString::fromUtf8(item.bytes)));
            m_connection->abort();
        }
        m_draining = false;
        _complete();
        return;
    }
    m_draining = false;
    // After the drain: what resumes may send its next pieces at once, from
    // inside this call, and they must find the queue open.
    if (m_paused && m_queuedBytes < kLowWater && !m_gone) {
        m_paused = false;
        if (m_onResume) m_onResume();
    }
}

void Http1ResponseWriter::_clientGone()
{
    if (m_gone) return;
    m_gone = true;
    m_queue.clear();
    m_queuedBytes = 0;
    // Cancels too when end() was called but its item still waited in the queue.
    if (!m_closed && m_onCancel) m_onCancel();
    _complete();
}

void Http1ResponseWriter::_complete()
{
    if (m_doneSent) return;
    m_doneSent = true;
    Q_EMIT done();
}

void Http1ResponseWriter::finishIfOpen()
{
    if (m_ended || m_gone) return;
    fail(502, QStringLiteral("The request ended without a reply."));
}
