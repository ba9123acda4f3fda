#include "services/httpserver/Http1ResponseWriter.h"

#include "services/http/ClientLog.h"
#include "services/httpserver/Http1Connection.h"

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

bool isDroppedLanResponseHeader(const QByteArray &lowerName)
{
    return lowerName == "content-length" || lowerName == "content-encoding" || lowerName == "transfer-encoding" ||
           lowerName == "connection" || lowerName == "keep-alive";
}

int lanFrameStatus(const OrderedJson &frame, int fallback)
{
    const auto it = frame.find("status");
    if (it == frame.end()) return fallback;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        const long long status = it->get<long long>();
        if (status >= 100 && status <= 999) return int(status);
    }
    return fallback;
}

QString lanFrameText(const OrderedJson &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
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
    if (connection->isGone()) _clientGone();
}

void Http1ResponseWriter::_applyStart(int status, const OrderedJson *headers)
{
    m_started = true;
    m_status = status;
    if (!headers || !headers->is_object()) return;
    try {
        for (const auto &[name, value] : headers->items()) {
            const QByteArray key = QByteArray::fromStdString(name);
            const QByteArray lower = key.toLower();
            if (isDroppedLanResponseHeader(lower)) continue;
            bool seen = false;
            for (const auto &existing : m_headers)
                seen = seen || existing.first.toLower() == lower;
            if (!seen) m_headers.append({key, lanFrameText(value).toUtf8()});
        }
    } catch (const std::exception &error) {
        clientLog(QStringLiteral("🖥️ LAN server: bad headers ") + QString::fromUtf8(error.what()));
    }
}

void Http1ResponseWriter::onFrame(const OrderedJson &frame)
{
    if (m_ended || m_gone || !frame.is_object()) return;
    const auto typeIt = frame.find("type");
    if (typeIt == frame.end() || !typeIt->is_string()) return;
    const std::string &type = typeIt->get_ref<const std::string &>();
    if (type == "response-start") {
        if (m_started) return;
        const auto headers = frame.find("headers");
        _applyStart(lanFrameStatus(frame, 200), headers == frame.end() ? nullptr : &*headers);
        return;
    }
    if (type == "response-chunk") {
        if (!m_started) _applyStart(200, nullptr);
        const auto data = frame.find("data");
        if (data != frame.end() && data->is_string() && !data->get_ref<const std::string &>().empty()) {
            const std::string &text = data->get_ref<const std::string &>();
            const auto encoding = frame.find("encoding");
            const bool base64 = encoding != frame.end() && encoding->is_string() && *encoding == "base64";
            _enqueue(base64 ? QByteArray::fromBase64(QByteArray::fromStdString(text))
                            : QByteArray::fromStdString(text));
        }
        _drain();
        return;
    }
    if (type == "response-end") {
        if (!m_started) _applyStart(200, nullptr);
        m_ended = true;
        m_queue.append({Item::Kind::end, {}});
        _drain();
        return;
    }
    if (type == "response-error") {
        m_ended = true;
        const auto error = frame.find("error");
        const QString text =
            error != frame.end() && !error->is_null() ? lanFrameText(*error) : QStringLiteral("Request failed");
        if (m_started) {
            m_queue.append({Item::Kind::abort, text.toUtf8()});
        } else {
            m_started = true;
            m_status = lanFrameStatus(frame, 502);
            m_headers = {{"Content-Type", "application/json; charset=utf-8"}};
            const QByteArray body = QByteArray::fromStdString(
                OrderedJson{{"error", text.toStdString()}}.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
            m_queuedBytes += body.size();
            m_queue.append({Item::Kind::bytes, body});
            m_queue.append({Item::Kind::end, {}});
        }
        _drain();
    }
}

void Http1ResponseWriter::onBytes(const QByteArray &bytes)
{
    if (m_ended || m_gone) return;
    if (!m_started) _applyStart(200, nullptr);
    if (!bytes.isEmpty()) _enqueue(bytes);
    _drain();
}

void Http1ResponseWriter::_enqueue(QByteArray bytes)
{
    m_queuedBytes += bytes.size();
    m_queue.append({Item::Kind::bytes, std::move(bytes)});
    if (!m_paused && m_queuedBytes > kHighWater) {
        m_paused = true;
        if (m_onPause) m_onPause();
    }
}

void Http1ResponseWriter::_drain()
{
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
    onFrame({{"type", "response-error"}, {"status", 502}, {"error", "The request ended without a reply."}});
}
