#include "CloudLiveHub.h"

#include "CloudHostStore.h"
#include "CloudHostWorkers.h"
#include "PgConnection.h"

#include "services/cloud/CloudWire.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <libpq-fe.h>

using json = nlohmann::ordered_json;

CloudLiveHub::CloudLiveHub(const QString &conninfo, CloudHostWorkers &workers, qint64 maxMessageBytes, QObject *parent)
    : QObject(parent), m_workers(workers), m_maxMessageBytes(maxMessageBytes),
      m_listen(std::make_unique<PgConnection>(conninfo))
{
    m_listen->execScript("LISTEN cloud_changes");
    m_notifier = new QSocketNotifier(qintptr(m_listen->socket()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloudLiveHub::_onNotified);
    // TLS ends at the host's own server; the WebSocket runs inside it.
    m_server = new QWebSocketServer(QStringLiteral("parvel-cloud"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &CloudLiveHub::_onNewSocket);
}

CloudLiveHub::~CloudLiveHub()
{
    const QList<QWebSocket *> sockets = m_watches.keys();
    m_watches.clear();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool CloudLiveHub::isLiveUpgrade(const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0) return false;
    const QList<QByteArray> requestLine = head.left(lineEnd).split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET" || requestLine.at(1) != kPath) return false;
    for (const QByteArray &line : head.mid(lineEnd + 2).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).trimmed().toLower() == "upgrade" && line.mid(colon + 1).trimmed().toLower() == "websocket")
            return true;
    }
    return false;
}

void CloudLiveHub::takeConnection(QTcpSocket *socket)
{
    // A result's last partial segment must not wait for the client's delayed
    // acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_server->handleConnection(socket);
}

int CloudLiveHub::watchCount() const
{
    int count = 0;
    for (const QHash<qint64, Watch> &watches : m_watches)
        count += int(watches.size());
    return count;
}

void CloudLiveHub::_onNewSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
        m_watches.insert(socket, {});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { _onMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_watches.remove(socket);
            socket->deleteLater();
        });
    }
}

void CloudLiveHub::refuse(QWebSocket *socket, qint64 id, const QString &code, const QString &message)
{
    const auto watches = m_watches.find(socket);
    if (watches != m_watches.end()) watches->remove(id);
    const json answer = {{"id", id}, {"code", code.toStdString()}, {"message", message.toStdString()}};
    socket->sendTextMessage(QString::fromStdString(answer.dump()));
}

void CloudLiveHub::_onMessage(QWebSocket *socket, const QString &text)
{
    json message;
    try {
        message = JsonInput::parse<json>(text.toStdString(), false);
    } catch (const std::exception &) {
        message = json();
    }
    const auto id = message.is_object() ? message.find("id") : message.end();
    const auto op = message.is_object() ? message.find("op") : message.end();
    if (!message.is_object() || id == message.end() || !id->is_number_integer() || op == message.end() ||
        !op->is_string()) {
        // Nothing to answer to: the client is not speaking this protocol.
        socket->close(QWebSocketProtocol::CloseCodeProtocolError);
        return;
    }
    const qint64 watchId = id->get<qint64>();
    if (*op == "unwatch") {
        m_watches[socket].remove(watchId);
        return;
    }
    if (*op != "watch") {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("No such operation."));
        return;
    }
    const auto token = message.find("token");
    const auto query = message.find("query");
    if ((token != message.end() && !token->is_string() && !token->is_null()) || query == message.end()) {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("A malformed watch."));
        return;
    }
    CloudQuery parsed;
    try {
        parsed = CloudWire::queryFromJson(*query);
    } catch (const CloudError &e) {
        refuse(socket, watchId, e.code(), QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &) {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("A malformed query."));
        return;
    }
    // A watch under an id in use replaces it (a new sign-in, a new query).
    m_watches[socket].remove(watchId);
    const QString tokenText =
        token != message.end() && token->is_string() ? QString::fromStdString(token->get<std::string>()) : QString();
    watch(socket, watchId, tokenText, std::move(parsed));
}

void CloudLiveHub::watch(QWebSocket *socket, qint64 id, QString token, CloudQuery query)
{
    const auto watches = m_watches.find(socket);
    if (watches == m_watches.end()) return;
    watches->insert(id, Watch{.token = std::move(token), .query = std::move(query), .generation = ++m_generation});
    schedule(socket, id);
}

void CloudLiveHub::schedule(QWebSocket *socket, qint64 id)
{
    rerun(socket, id);
}

namespace
{
// One run of a watch on a worker: the answer, and whose the watch is once
// its token was looked up.
struct LiveRun {
    std::optional<QString> uid{};
    bool expired = false;
    QByteArray answer{};
};
} // namespace

QCoro::Task<void> CloudLiveHub::rerun(QPointer<QWebSocket> socket, qint64 id)
{
    const QPointer<CloudLiveHub> self(this);
    auto watches = m_watches.find(socket);
    if (watches == m_watches.end() || !watches->contains(id)) co_return;
    Watch *found = &(*watches)[id];
    if (found->running) {
        // The run under way may have read before this change: once more after it.
        found->again = true;
        co_return;
    }
    found->running = true;
    for (;;) {
        const quint64 generation = found->generation;
        const std::optional<QString> uid = found->uid;
        const QString token = found->token;
        const CloudQuery query = found->query;
        // A new watch's token is looked up with its first query: one trip to
        // a worker (and to the database, where everyone may read). The
        // documents' stored text passes through unparsed; the answer goes out
        // as UTF-8 in a binary message (a text message would be converted to
        // UTF-16 and back on each side).
        const std::function<LiveRun(CloudHostStore &)> job = [uid, token, query, id](CloudHostStore &store) {
            LiveRun run{.uid = uid};
            std::string documents;
            if (token.isEmpty()) {
                documents = store.queryText(run.uid, query);
            } else {
                documents = store.queryTextAs(token, query, &run.uid);
                run.expired = !run.uid;
                if (run.expired) return run;
            }
            run.answer.reserve(qsizetype(documents.size()) + 48);
            run.answer.append("{\"id\":").append(QByteArray::number(id)).append(",\"documents\":");
            run.answer.append(documents.data(), qsizetype(documents.size())).append('}');
            return run;
        };
        std::optional<LiveRun> run;
        QString code;
        QString message;
        try {
            QCoro::Task<LiveRun> pending = m_workers.run(job);
            run = co_await std::move(pending);
        } catch (const CloudError &e) {
            code = e.code();
            message = QString::fromUtf8(e.what());
        } catch (const std::exception &) {
            code = QStringLiteral("unavailable");
            message = QStringLiteral("The store failed.");
        }
        if (!self || !socket) co_return;
        watches = m_watches.find(socket);
        if (watches == m_watches.end() || !watches->contains(id)) co_return;
        found = &(*watches)[id];
        // A watch replaced meanwhile runs on its own.
        if (found->generation != generation) co_return;
        if (run && run->expired) {
            refuse(socket, id, QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
            co_return;
        }
        if (!run) {
            refuse(socket, id, code, message);
            co_return;
        }
        found->uid = run->uid;
        found->token.clear();
        socket->sendBinaryMessage(run->answer);
        if (!found->again) break;
        found->again = false;
    }
    found->running = false;
}

void CloudLiveHub::_onNotified()
{
    const QList<std::pair<QString, QString>> notifications = m_listen->takeNotifications();
    if (PQstatus(m_listen->handle()) != CONNECTION_OK) {
        // Without the database no change can be announced; live queries keep
        // their last result.
        m_notifier->setEnabled(false);
        qWarning().noquote() << QStringLiteral("cloud host: the change listener lost the database");
        return;
    }
    QSet<QString> changed;
    for (const auto &[channel, collection] : notifications) {
        if (channel == QLatin1String(kChannel)) changed.insert(collection);
    }
    if (changed.isEmpty()) return;
    QList<std::pair<QWebSocket *, qint64>> due;
    for (auto socket = m_watches.begin(); socket != m_watches.end(); ++socket) {
        for (auto watch = socket->begin(); watch != socket->end(); ++watch) {
            if (changed.contains(watch->query.collection)) due.append({socket.key(), watch.key()});
        }
    }
    for (const auto &[socket, id] : due)
        schedule(socket, id);
}
