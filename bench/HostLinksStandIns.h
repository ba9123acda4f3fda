#pragma once

// The far ends of the home host's links as the links benchmark runs them,
// each on a thread of its own as each runs on another machine or process:
// the phone on the cable, the relay service, a phone's reader of frames, and
// the CPU time each thread spends.
//
// Each stand-in is as lean as the real one would be, so that the benchmark
// measures the host: the relay service reads the host's frames with a plain
// unmasking pass (a Qt server unmasks byte by byte and turns every text into
// UTF-16 and back, which made the stand-in the slowest part of the link),
// and the phones read Base64 chunk frames without a JSON tree and decode
// them with vector steps where the machine has them.

#include "desktop/homehost/relay/RelayWebSocket.h"
#include "utils/WebSocketFrames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

// CPU time of this process's threads, by thread name, in nanoseconds.
inline std::map<QByteArray, qint64> linksThreadCpuNs()
{
    std::map<QByteArray, qint64> out;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QByteArray name = comm.readAll().trimmed();
        // The thread's own CPU clock (what pthread_getcpuclockid gives for it).
        const clockid_t clock = clockid_t((~clockid_t(task.toInt())) << 3) | 6;
        timespec time{};
        if (clock_gettime(clock, &time) == 0) out[name] += qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }
    return out;
}

inline qint64 linksProcessCpuNs()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// One thread of the far side with its event loop: `make` builds its objects
// there, `unmake` ends them there. Its name is its object name.
class LinksThread : public QThread
{
public:
    std::function<bool()> make;
    std::function<void()> unmake;
    std::atomic<int> state{0}; // 1 up, -1 failed

    // Runs `work` on this thread.
    void post(std::function<void()> work) { QMetaObject::invokeMethod(m_context, std::move(work)); }

protected:
    void run() override
    {
        QObject context;
        m_context = &context;
        if (!make()) {
            state = -1;
            return;
        }
        state = 1;
        exec();
        unmake();
    }

private:
    QObject *m_context = nullptr;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Sixteen characters to twelve bytes per step with byte shuffles (the
// well-known range look-up and multiply-add method), as a phone's vector
// unit decodes; stops where fewer than 24 characters are left or at the
// first character that is not Base64, and returns how many it took.
__attribute__((target("ssse3"))) inline qsizetype linksFromBase64Wide(const char *in, qsizetype size,
                                                                      unsigned char *out)
{
    const __m128i lowLut =
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
    const __m128i highLut =
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i rollLut = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2f);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype done = 0;
    for (; done + 24 <= size; done += 16, out += 12) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + done));
        const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(chars, 4), slash);
        const __m128i lowNibbles = _mm_and_si128(chars, slash);
        const __m128i invalid =
            _mm_and_si128(_mm_shuffle_epi8(lowLut, lowNibbles), _mm_shuffle_epi8(highLut, highNibbles));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(invalid, _mm_setzero_si128())) != 0) break;
        const __m128i roll = _mm_shuffle_epi8(rollLut, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), highNibbles));
        chars = _mm_add_epi8(chars, roll);
        const __m128i pairs = _mm_maddubs_epi16(chars, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(groups, pack));
    }
    return done;
}
#endif

// Standard Base64 with padding, as a phone's native decoder reads it; empty
// when `text` is not Base64. One table per place of a 4-character group, each
// value already shifted, an invalid character marked by a bit of its own,
// after the wide steps above where the machine has them.
inline QByteArray linksFromBase64(QByteArrayView text)
{
    static constexpr unsigned kInvalid = 1u << 24;
    static const std::array<std::array<unsigned, 256>, 4> tables = [] {
        std::array<std::array<unsigned, 256>, 4> out{};
        for (auto &table : out)
            table.fill(kInvalid);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = std::size_t(static_cast<unsigned char>(alphabet[i]));
            out[0][c] = i << 18;
            out[1][c] = i << 12;
            out[2][c] = i << 6;
            out[3][c] = i;
        }
        return out;
    }();
    if (text.size() % 4 != 0) return {};
    qsizetype padding = 0;
    if (!text.isEmpty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray out(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    qsizetype wide = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    // Every wide step leaves at least eight characters, so its 16-byte store
    // stays inside the output.
    if (ssse3) wide = linksFromBase64Wide(text.data(), text.size(), to);
    in += wide;
    to += wide / 4 * 3;
#endif
    const qsizetype whole = (text.size() - wide) / 4 - (padding ? 1 : 0);
    unsigned invalid = 0;
    for (qsizetype g = 0; g < whole; ++g, in += 4, to += 3) {
        const unsigned value = tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]] | tables[3][in[3]];
        invalid |= value;
        to[0] = static_cast<unsigned char>(value >> 16);
        to[1] = static_cast<unsigned char>(value >> 8);
        to[2] = static_cast<unsigned char>(value);
    }
    if (padding) {
        const unsigned value = tables[0][in[0]] | tables[1][in[1]] | (padding == 1 ? tables[2][in[2]] : 0);
        invalid |= value;
        to[0] = static_cast<unsigned char>(value >> 16);
        if (padding == 1) to[1] = static_cast<unsigned char>(value >> 8);
    }
    if (invalid & kInvalid) return {};
    return out;
}

// What a phone reads of one request: its frames feed `onBody` on the phone's
// thread, and `ended` tells the host's thread when the last one came (and
// wakes it).
struct LinksReader {
    std::atomic<bool> ended{false};
    QString wantedId;
    std::function<void(const QByteArray &)> onBody;

    void onFrameText(QByteArrayView text)
    {
        // A binary chunk of the request followed, in the form the host writes
        // it, is read without a JSON tree: a phone's native reader takes such a
        // frame at memory speed, and Qt's reader here (several times slower)
        // would measure this stand-in rather than the host.
        if (onBody && !wantedId.isEmpty()) {
            const QByteArray prefix = R"({"type":"response-chunk","id":")" + wantedId.toUtf8() + R"(","data":")";
            static const QByteArray suffix = R"(","encoding":"base64"})";
            if (text.startsWith(prefix) && text.endsWith(suffix)) {
                const QByteArrayView data = text.sliced(prefix.size(), text.size() - prefix.size() - suffix.size());
                if (!data.contains('"') && !data.contains('\\')) {
                    onBody(linksFromBase64(data));
                    return;
                }
            }
        }
        const QJsonObject frame = QJsonDocument::fromJson(text.toByteArray()).object();
        if (!onBody || frame.value(QLatin1String("id")).toString() != wantedId) return;
        const QString type = frame.value(QLatin1String("type")).toString();
        if (type == QLatin1String("response-chunk")) {
            const QString data = frame.value(QLatin1String("data")).toString();
            if (frame.value(QLatin1String("encoding")).toString() == QLatin1String("base64"))
                onBody(QByteArray::fromBase64(data.toLatin1()));
            else
                onBody(data.toUtf8());
        } else if (type == QLatin1String("response-end") || type == QLatin1String("response-error")) {
            onBody = nullptr;
            ended.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }
};

// The phone app in USB mode: takes the computer's tunnel and hands over
// lines, each searched for its end once.
struct LinksPhone {
    QTcpServer server;
    QPointer<QTcpSocket> tunnel;
    QByteArray buffer;
    qsizetype scanned = 0;
    std::function<void(QByteArrayView)> onLine;
    std::atomic<bool> *connected = nullptr;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                tunnel = socket;
                if (connected) connected->store(true);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer += socket->readAll();
                    qsizetype from = 0;
                    qsizetype end;
                    while ((end = buffer.indexOf('\n', std::max(from, scanned))) >= 0) {
                        const QByteArrayView line(buffer.constData() + from, end - from);
                        from = end + 1;
                        if (onLine && !line.isEmpty()) onLine(line);
                    }
                    buffer.remove(0, from);
                    scanned = buffer.size();
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
};

// The relay service's end of the host's WebSocket: answers the handshake,
// says "connected", reads the host's masked frames and writes its own
// messages unmasked. Each text from the host goes to `onHostText`.
class LinksRelay
{
public:
    std::function<void(const QByteArray &)> onHostText;

    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_host) m_host->abort();
                m_host = socket;
                m_head.clear();
                m_open = false;
                m_reader.emplace(true, qsizetype(1) << 30);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }

    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }

    void send(const nlohmann::ordered_json &message)
    {
        if (m_host)
            m_host->write(WebSocketFrames::frame(WebSocketFrames::Opcode::text,
                                                 QByteArray::fromStdString(message.dump()), std::nullopt));
    }

private:
    void onData(QTcpSocket *socket)
    {
        if (socket != m_host) return;
        QByteArray bytes = socket->readAll();
        if (!m_open) {
            m_head += bytes;
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) return;
            QByteArray key;
            for (const QByteArray &line : m_head.left(end).split('\n'))
                if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(line.indexOf(':') + 1).trimmed();
            bytes = m_head.mid(end + 4);
            m_head.clear();
            m_open = true;
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " +
                          RelayWebSocket::acceptFor(key) + "\r\n\r\n");
            send({{"type", "connected"}, {"label", "bench"}, {"deprecated", false}});
        }
        m_messages.clear();
        if (!m_reader->feed(bytes, m_messages)) {
            socket->abort();
            return;
        }
        for (const WebSocketFrames::Reader::Message &message : m_messages) {
            if (message.opcode == WebSocketFrames::Opcode::text && onHostText) {
                onHostText(message.payload);
            } else if (message.opcode == WebSocketFrames::Opcode::ping) {
                socket->write(WebSocketFrames::frame(WebSocketFrames::Opcode::pong, message.payload, std::nullopt));
            } else if (message.opcode == WebSocketFrames::Opcode::close) {
                socket->write(WebSocketFrames::frame(WebSocketFrames::Opcode::close, message.payload, std::nullopt));
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_host;
    QByteArray m_head;
    bool m_open = false;
    std::optional<WebSocketFrames::Reader> m_reader;
    QList<WebSocketFrames::Reader::Message> m_messages;
};
