/*
 * Keeps a table of watches keyed by a running id and matches what arrives on one shared socket to
 * them by that id. Control goes from watch() to open() and _onConnected(), which sends the whole
 * table, so a watch may be added in any connection state. Data goes from _onMessage() through
 * readMessage(), on a pool thread for large messages, into m_arrivals and then deliver(), which
 * emits on the watch. A lost connection leaves the table as it is, and the retry timer leads back
 * to open().
 */
#include "services/cloud/RemoteLiveChannel.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudWire.h"
#include "utils/JsonInput.h"
#include "utils/PoolRelease.h"

#include <QDebug>
#include <QThreadPool>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using json = nlohmann::ordered_json;

RemoteLiveChannel::RemoteLiveChannel(QUrl url, QSslConfiguration tls, std::function<std::optional<QString>()> token,
                                     QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_tls(std::move(tls)), m_token(std::move(token)),
      m_arrivals(this, [this](std::shared_ptr<Message> &&message) { deliver(std::move(message)); })
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RemoteLiveChannel::open);
}

RemoteLiveChannel::~RemoteLiveChannel()
{
    // The signals are cut before the abort, so that _onDisconnected() cannot run and start the
    // retry timer on an object being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

CloudLiveQuery *RemoteLiveChannel::watch(CloudQuery query, QObject *parent)
{
    auto *live = new CloudLiveQuery(parent);
    const qint64 id = m_nextId++;
    m_entries.insert(id, Entry{live, std::move(query)});
    // With this channel as the context, the connection ends with it, so a watch that outlives the
    // channel does not call into freed memory.
    connect(live, &QObject::destroyed, this, [this, id] {
        m_entries.remove(id);
        if (m_connected) m_socket->sendTextMessage(QString::fromStdString(json{{"op", "unwatch"}, {"id", id}}.dump()));
    });
    // While a socket is still connecting or a retry is pending, nothing is done here:
    // _onConnected() sends this entry along with the others.
    if (m_connected) {
        sendWatch(id, m_entries[id]);
    } else if (!m_socket && !m_retry.isActive()) {
        open();
    }
    return live;
}

void RemoteLiveChannel::resubscribe()
{
    if (!m_connected) return;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        sendWatch(it.key(), it.value());
}

void RemoteLiveChannel::open()
{
    // A socket that is set is connecting or connected. The table can be empty when the retry timer
    // fires after the last watch ended; the next watch() then opens the connection.
    if (m_socket || m_entries.isEmpty()) return;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setSslConfiguration(m_tls);
    connect(m_socket, &QWebSocket::connected, this, &RemoteLiveChannel::_onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RemoteLiveChannel::_onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { _onMessage(text.toUtf8()); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &RemoteLiveChannel::_onMessage);
    m_socket->open(m_url);
}

// Takes the entry by reference to record the token used, which deliver() later compares with the
// current one when the host answers "unauthenticated".
void RemoteLiveChannel::sendWatch(qint64 id, Entry &entry)
{
    // Without a sign-in the host would refuse it: it waits for resubscribe().
    entry.sentWith = m_token();
    if (!entry.sentWith) return;
    const json message = {{"op", "watch"},
                          {"id", id},
                          {"token", entry.sentWith->toStdString()},
                          {"query", CloudWire::queryToJson(entry.query)}};
    m_socket->sendTextMessage(QString::fromStdString(message.dump()));
}

void RemoteLiveChannel::_onConnected()
{
    m_connected = true;
    m_retryMs = kFirstRetryMs;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        sendWatch(it.key(), it.value());
}

// Also reached when an attempt never connected, which is the only case logged. The socket is the
// sender of the running signal, so it is released with deleteLater() and not deleted here;
// clearing m_socket lets open() make a new one.
void RemoteLiveChannel::_onDisconnected()
{
    if (!m_connected)
        qWarning().noquote() << QStringLiteral("☁️ Live updates from the cloud host unavailable: ") +
                                    m_socket->errorString();
    m_connected = false;
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
    if (m_entries.isEmpty()) return;
    // The current delay is used first and doubled afterwards: 500, 1000, 2000, 4000, 8000, 16000,
    // then 30000 ms from there on, until a connection sets it back to 500.
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kMaxRetryMs);
}

namespace
{
struct LiveResultParts {
    qint64 id = 0;
    bool continued = false;
    bool more = false;
    std::string_view list;
};

// The host's result as it writes it, {"id":N,"documents":[...]} (a page with
// "continued":true and "more":true before the list): the id, the page marks
// and the list's text, read without parsing the whole message; none for any
// other text, which is then parsed whole.
std::optional<LiveResultParts> liveResultParts(std::string_view text)
{
    constexpr std::string_view head = R"({"id":)";
    constexpr std::string_view continuedMark = R"(,"continued":true)";
    constexpr std::string_view moreMark = R"(,"more":true)";
    constexpr std::string_view middle = R"(,"documents":)";
    // The 4 stands for the least that must surround the fixed parts: one digit, "[]" and the
    // closing brace.
    if (text.size() < head.size() + middle.size() + 4 || text.substr(0, head.size()) != head || text.back() != '}')
        return std::nullopt;
    std::size_t at = head.size();
    const std::size_t digitsStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    const std::size_t digits = at - digitsStart;
    // Eighteen digits always fit a qint64, so the sum below cannot overflow. Longer numbers and
    // leading zeros are left to the full parser.
    if (digits == 0 || digits > 18 || (digits > 1 && text[digitsStart] == '0')) return std::nullopt;
    LiveResultParts parts;
    for (std::size_t i = digitsStart; i < digitsStart + digits; ++i)
        parts.id = parts.id * 10 + (text[i] - '0');
    if (text.substr(at, continuedMark.size()) == continuedMark) {
        parts.continued = true;
        at += continuedMark.size();
    }
    if (text.substr(at, moreMark.size()) == moreMark) {
        parts.more = true;
        at += moreMark.size();
    }
    if (text.substr(at, middle.size()) != middle) return std::nullopt;
    const std::size_t listStart = at + middle.size();
    if (listStart >= text.size() || text[listStart] != '[') return std::nullopt;
    // The view runs up to the last brace of the message. For {"id":7,"documents":[]} the size is
    // 23 and listStart is 20, so the length is 23 - 1 - 20 = 2, which is "[]". It points into the
    // caller's text and must not outlive it.
    parts.list = text.substr(listStart, text.size() - 1 - listStart);
    return parts;
}
} // namespace

// Static because it may run on a pool thread, where the channel's members must not be touched.
// `readable` is set only once everything was read, so each early return yields a message that
// deliver() drops.
RemoteLiveChannel::Message RemoteLiveChannel::readMessage(const QByteArray &bytes)
{
    Message out;
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (const auto parts = liveResultParts(text)) {
        // One piece per full 32 KiB, at least one and at most one per pool thread: 100 KiB gives 3
        // pieces if the pool has 3 threads or more.
        const int pieces = int(std::clamp<qsizetype>(bytes.size() / kPieceBytes, 1,
                                                     std::max(1, QThreadPool::globalInstance()->maxThreadCount())));
        try {
            out.documents = CloudWire::documentsFromText(parts->list, pieces);
        } catch (const std::exception &) {
            return out;
        }
        out.readable = true;
        out.id = parts->id;
        out.more = parts->more;
        out.continued = parts->continued;
        return out;
    }
    json message = JsonInput::parse<json>(text, false);
    if (!message.is_object()) return out;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return out;
    out.id = id->get<qint64>();
    if (const auto documents = message.find("documents"); documents != message.end() && documents->is_array()) {
        try {
            out.documents = CloudWire::documentsFromJson(std::move(*documents));
        } catch (const std::exception &) {
            return out;
        }
        out.readable = true;
        const auto mark = [&message](const char *key) {
            const auto it = message.find(key);
            return it != message.end() && it->is_boolean() && it->get<bool>();
        };
        out.more = mark("more");
        out.continued = mark("continued");
        return out;
    }
    // An answer with an id but no documents list tells of the watch's end; a missing or non-text
    // code becomes "unknown".
    const auto code = message.find("code");
    const auto text2 = message.find("message");
    out.code = code != message.end() && code->is_string() ? QString::fromStdString(code->get<std::string>())
                                                          : QStringLiteral("unknown");
    out.text =
        text2 != message.end() && text2->is_string() ? QString::fromStdString(text2->get<std::string>()) : QString();
    out.readable = true;
    return out;
}

void RemoteLiveChannel::_onMessage(const QByteArray &bytes)
{
    // Small messages go through m_arrivals too, because pages depend on their order: a short last
    // page handed over before its long first page would find no pages and be dropped.
    if (bytes.size() >= kOffThreadBytes) {
        m_arrivals.add(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [bytes] { return std::make_shared<Message>(readMessage(bytes)); }));
    } else {
        m_arrivals.addReady(std::make_shared<Message>(readMessage(bytes)));
    }
}

void RemoteLiveChannel::deliver(std::shared_ptr<Message> &&message)
{
    if (!message->readable) return;
    const auto entry = m_entries.find(message->id);
    // An answer can still arrive for a watch that has ended meanwhile.
    if (entry == m_entries.end() || !entry->live) return;
    const QPointer<CloudLiveQuery> live = entry->live;
    if (message->documents) {
        // Pages of one result are put together; a page that continues a
        // result whose start did not come here is dropped.
        if (!message->continued) {
            // Replaces whatever was collected, so pages left from a result cut off by a lost
            // connection do not mix with the new one.
            entry->pages = std::move(*message->documents);
        } else if (entry->pages) {
            entry->pages->append(std::move(*message->documents));
        } else {
            return;
        }
        if (message->more) return;
        // The list is moved out and the entry reset before the signal, since a listener may delete
        // the watch, which removes the entry, or add one, which can move the table's contents.
        QList<CloudDocument> documents = std::move(*entry->pages);
        entry->pages.reset();
        Q_EMIT live->changed(documents);
        // A large list the listeners did not keep is freed off this thread.
        if (documents.size() > 64) PoolRelease::later(std::move(documents));
        return;
    }
    if (message->code == u"unauthenticated") {
        // The token ended (a sign-out, a refresh): the watch goes on with the
        // token signed in now, or waits for the next one.
        const std::optional<QString> current = m_token();
        // Sent with token A and now signed in with B, the watch is sent again at once. If A is
        // still current, sending it again would only repeat the refusal.
        if (m_connected && current && current != entry->sentWith) {
            sendWatch(message->id, *entry);
        } else {
            entry->sentWith.reset();
        }
        return;
    }
    // The host ended the watch.
    m_entries.remove(message->id);
    // `entry` is no longer valid here, hence the separate copy of the pointer.
    Q_EMIT live->failed(message->code, message->text);
}
