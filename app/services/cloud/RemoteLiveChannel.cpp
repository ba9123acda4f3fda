#include "services/cloud/RemoteLiveChannel.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudWire.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QWebSocket>

using json = nlohmann::ordered_json;

RemoteLiveChannel::RemoteLiveChannel(QUrl url, QSslConfiguration tls, std::function<std::optional<QString>()> token,
                                     QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_tls(std::move(tls)), m_token(std::move(token))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RemoteLiveChannel::open);
}

RemoteLiveChannel::~RemoteLiveChannel()
{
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
    connect(live, &QObject::destroyed, this, [this, id] {
        m_entries.remove(id);
        if (m_connected) m_socket->sendTextMessage(QString::fromStdString(json{{"op", "unwatch"}, {"id", id}}.dump()));
    });
    if (m_connected) {
        sendWatch(id, m_entries.value(id));
    } else if (!m_socket && !m_retry.isActive()) {
        open();
    }
    return live;
}

void RemoteLiveChannel::resubscribe()
{
    if (!m_connected) return;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        sendWatch(it.key(), it.value());
}

void RemoteLiveChannel::open()
{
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

void RemoteLiveChannel::sendWatch(qint64 id, const Entry &entry)
{
    json message = {{"op", "watch"}, {"id", id}, {"query", CloudWire::queryToJson(entry.query)}};
    if (const std::optional<QString> token = m_token()) message["token"] = token->toStdString();
    m_socket->sendTextMessage(QString::fromStdString(message.dump()));
}

void RemoteLiveChannel::_onConnected()
{
    m_connected = true;
    m_retryMs = kFirstRetryMs;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        sendWatch(it.key(), it.value());
}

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
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kMaxRetryMs);
}

void RemoteLiveChannel::_onMessage(const QByteArray &bytes)
{
    json message = JsonInput::parse<json>(std::string_view(bytes.constData(), std::size_t(bytes.size())), false);
    if (!message.is_object()) return;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return;
    const qint64 watchId = id->get<qint64>();
    const auto entry = m_entries.constFind(watchId);
    if (entry == m_entries.cend() || !entry->live) return;
    const QPointer<CloudLiveQuery> live = entry->live;
    if (const auto documents = message.find("documents"); documents != message.end() && documents->is_array()) {
        QList<CloudDocument> out;
        try {
            out = CloudWire::documentsFromJson(std::move(*documents));
        } catch (const std::exception &) {
            return;
        }
        Q_EMIT live->changed(out);
        return;
    }
    const auto code = message.find("code");
    const auto text2 = message.find("message");
    // The host ended the watch.
    m_entries.remove(watchId);
    Q_EMIT live->failed(code != message.end() && code->is_string() ? QString::fromStdString(code->get<std::string>())
                                                                   : QStringLiteral("unknown"),
                        text2 != message.end() && text2->is_string() ? QString::fromStdString(text2->get<std::string>())
                                                                     : QString());
}
