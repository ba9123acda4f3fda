#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

// A ComfyUI server on 127.0.0.1: the catalogue, generation, history, "/view",
// interrupt and queue, both user-data listings, and the progress WebSocket on
// the same port (the upgrade is handed to QWebSocketServer). With `apiOnly`
// every route answers only under "/api", as some servers do.
class FakeComfyUi : public QObject
{
    Q_OBJECT
public:
    FakeComfyUi();
    ~FakeComfyUi() override;
    bool listen() { return http.listen(); }
    QString baseUrl() const { return http.baseUrlString(); }

    // How the history answers for the prompt.
    enum class Outcome { done, error, interrupted, pending };

    FakeHttpServer http;
    bool apiOnly = false;
    QString promptId = QStringLiteral("prompt-1");
    Outcome outcome = Outcome::done;
    int pollsBeforeDone = 1; // history answers without the entry before this
    QList<QByteArray> pictures;
    int viewDelayMs = 0; // each "/view" answer waits this long
    QStringList checkpoints{QStringLiteral("sd15.safetensors")};
    QStringList unets{QStringLiteral("z_image_turbo_bf16.safetensors")};
    QStringList samplers{QStringLiteral("euler"), QStringLiteral("euler_ancestral"), QStringLiteral("dpmpp_2m")};
    QStringList schedulers{QStringLiteral("normal"), QStringLiteral("karras"), QStringLiteral("simple")};
    QStringList loras{QStringLiteral("detail.safetensors")};
    bool objectInfoFails = false;
    bool queueShowsOurPrompt = true;
    // Text frames sent to every socket client after "/prompt" is accepted,
    // with a binary preview frame first.
    QStringList frames;
    QByteArray lastHistory;              // what "/history?max_items=8" answers
    QHash<QString, QByteArray> userdata; // path -> stored body
    bool v2Listing = true;

    int socketConnections() const { return m_socketConnections; }
    QList<QByteArray> promptBodies() const;

private:
    void add(const QByteArray &method, const QString &path, FakeHttpServer::Handler handler);
    QByteArray objectInfo() const;
    QByteArray historyEntry() const;

    QWebSocketServer *m_ws = nullptr;
    QList<QPointer<QWebSocket>> m_clients;
    int m_socketConnections = 0;
    int m_historyPolls = 0;
};
