#pragma once

#include "services/cloud/CloudDocument.h"
#include "utils/OrderedResults.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CloudLiveQuery;
class QWebSocket;

// The cloud host's live queries over one WebSocket per app ("/v1/live" of the
// host, verified as every request is). Opened with the first watch, each
// watch sent with the current sign-in token; the host answers with the whole
// result (a large one in pages, put together here) and again after every
// change. A lost connection is opened again
// (waiting longer each time, at most kMaxRetryMs) and the watches resent.
// The host reads nothing without a sign-in: a watch waits for a token, and
// one whose token ended (a sign-out) waits for the next and goes on with it.
class RemoteLiveChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kMaxRetryMs = 30000;
    // Messages from this size on are read off the calling thread.
    static constexpr qsizetype kOffThreadBytes = 64 * 1024;
    // About this much text per piece read side by side.
    static constexpr qsizetype kPieceBytes = 32 * 1024;

    // One message of the host as read: a result or the end of a watch.
    struct Message {
        bool readable = false;
        qint64 id = 0;
        std::optional<QList<CloudDocument>> documents;
        // A page of a result: more follow, or it follows earlier ones.
        bool more = false;
        bool continued = false;
        QString code;
        QString text;
    };
    static Message readMessage(const QByteArray &bytes);

    RemoteLiveChannel(QUrl url, QSslConfiguration tls, std::function<std::optional<QString>()> token,
                      QObject *parent = nullptr);
    ~RemoteLiveChannel() override;

    // The caller owns the result; deleting it ends the watch.
    CloudLiveQuery *watch(CloudQuery query, QObject *parent);
    // Sends every watch again, as the account signed in now.
    void resubscribe();

private:
    struct Entry {
        QPointer<CloudLiveQuery> live;
        CloudQuery query;
        // The token it was last sent with; none while it waits for one.
        std::optional<QString> sentWith{};
        // The pages of a result that has more to come.
        std::optional<QList<CloudDocument>> pages{};
    };
    void open();
    void sendWatch(qint64 id, Entry &entry);
    void _onConnected();
    void _onDisconnected();
    // A message of the host: UTF-8 JSON, in a binary or a text message.
    void _onMessage(const QByteArray &bytes);
    void deliver(std::shared_ptr<Message> &&message);

    QUrl m_url;
    QSslConfiguration m_tls;
    std::function<std::optional<QString>()> m_token;
    QWebSocket *m_socket = nullptr;
    bool m_connected = false;
    QTimer m_retry;
    int m_retryMs = kFirstRetryMs;
    QHash<qint64, Entry> m_entries;
    qint64 m_nextId = 1;
    OrderedResults<std::shared_ptr<Message>> m_arrivals;
};
