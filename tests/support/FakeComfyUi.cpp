#include "support/FakeComfyUi.h"

#include "support/FakeA1111.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

using Response = FakeHttpServer::Response;

namespace
{
QJsonArray fakeComfyList(const QStringList &names)
{
    QJsonArray list;
    for (const QString &n : names)
        list.append(n);
    return list;
}

QByteArray fakeComfyJson(const QJsonValue &value)
{
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}
} // namespace

FakeComfyUi::FakeComfyUi()
    : m_ws(new QWebSocketServer(QStringLiteral("fake-comfy"), QWebSocketServer::NonSecureMode, this))
{
    pictures = {FakeA1111::png(8, 8, 0x112233), FakeA1111::png(6, 6, 0x445566)};
    http.setUpgradeHandler([this](QTcpSocket *socket) { m_ws->handleConnection(socket); });
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *client = m_ws->nextPendingConnection()) {
            ++m_socketConnections;
            client->setParent(this);
            m_clients.append(client);
        }
    });

    add("GET", QStringLiteral("/system_stats"), [](const auto &) { return Response::json(R"({"system":{}})"); });
    add("GET", QStringLiteral("/models"),
        [](const auto &) { return Response::json(R"(["checkpoints","loras","vae","unet_gguf"])"); });
    add("GET", QStringLiteral("/models/*"), [this](const FakeHttpServer::Request &r) {
        const QString folder = r.path.section(QLatin1Char('/'), -1);
        if (folder == QLatin1String("checkpoints")) return Response::json(fakeComfyJson(fakeComfyList(checkpoints)));
        if (folder == QLatin1String("diffusion_models")) return Response::json(fakeComfyJson(fakeComfyList(unets)));
        if (folder == QLatin1String("loras")) return Response::json(fakeComfyJson(fakeComfyList(loras)));
        return Response::json("[]");
    });
    add("GET", QStringLiteral("/object_info"),
        [this](const auto &) { return objectInfoFails ? Response::withStatus(500) : Response::json(objectInfo()); });
    add("GET", QStringLiteral("/object_info/*"), [this](const FakeHttpServer::Request &r) {
        const QString cls = r.path.section(QLatin1Char('/'), -1);
        const QJsonObject all = QJsonDocument::fromJson(objectInfo()).object();
        if (!all.contains(cls)) return Response::withStatus(404);
        return Response::json(fakeComfyJson(QJsonObject{{cls, all.value(cls)}}));
    });
    add("POST", QStringLiteral("/prompt"), [this](const auto &) {
        m_historyPolls = 0;
        QTimer::singleShot(150, this, [this] {
            for (const auto &client : std::as_const(m_clients)) {
                if (!client) continue;
                client->sendBinaryMessage(QByteArray("\x00\x00\x00\x01preview", 11));
                for (const QString &frame : std::as_const(frames))
                    client->sendTextMessage(frame);
            }
        });
        return Response::json(R"({"prompt_id":")" + promptId.toUtf8() + R"(","number":3,"node_errors":{}})");
    });
    add("GET", QStringLiteral("/history/*"), [this](const FakeHttpServer::Request &r) {
        const QString id = r.path.section(QLatin1Char('/'), -1);
        if (id != promptId || ++m_historyPolls < pollsBeforeDone || outcome == Outcome::pending) {
            return Response::json("{}");
        }
        return Response::json("{\"" + promptId.toUtf8() + "\":" + historyEntry() + "}");
    });
    add("GET", QStringLiteral("/history"),
        [this](const auto &) { return Response::json(lastHistory.isEmpty() ? QByteArray("{}") : lastHistory); });
    add("GET", QStringLiteral("/view"), [this](const FakeHttpServer::Request &r) {
        const QString name = QUrlQuery(r.query).queryItemValue(QStringLiteral("filename"));
        const int index = name.section(QLatin1Char('_'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        if (index < 0 || index >= pictures.size() || pictures[index].isEmpty()) return Response::withStatus(404);
        auto response = Response::withStatus(200, pictures[index]);
        response.header("Content-Type", "image/png");
        response.delayMs = viewDelayMs;
        return response;
    });
    add("POST", QStringLiteral("/interrupt"), [](const auto &) { return Response::json("{}"); });
    add("GET", QStringLiteral("/queue"), [this](const auto &) {
        const QByteArray running =
            queueShowsOurPrompt ? QByteArray("[[3,\"" + promptId.toUtf8() + "\",{},{},[]]]") : QByteArray("[]");
        return Response::json("{\"queue_running\":" + running + ",\"queue_pending\":[]}");
    });
    add("POST", QStringLiteral("/queue"), [](const auto &) { return Response::json("{}"); });
    add("GET", QStringLiteral("/v2/userdata"), [this](const FakeHttpServer::Request &r) {
        if (!v2Listing) return Response::withStatus(404);
        const QString folder = QUrlQuery(r.query).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        QJsonArray list;
        for (auto it = userdata.cbegin(); it != userdata.cend(); ++it) {
            if (!it.key().startsWith(folder + QLatin1Char('/'))) continue;
            list.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                                    {QStringLiteral("path"), it.key()},
                                    {QStringLiteral("name"), it.key().section(QLatin1Char('/'), -1)}});
        }
        return Response::json(fakeComfyJson(list));
    });
    add("GET", QStringLiteral("/userdata"), [this](const FakeHttpServer::Request &r) {
        const QString folder = QUrlQuery(r.query).queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
        QJsonArray list;
        for (auto it = userdata.cbegin(); it != userdata.cend(); ++it) {
            if (it.key().startsWith(folder + QLatin1Char('/'))) list.append(it.key().section(QLatin1Char('/'), -1));
        }
        return Response::json(fakeComfyJson(list));
    });
    add("GET", QStringLiteral("/userdata/*"), [this](const FakeHttpServer::Request &r) {
        const QString path = r.path.mid(r.path.indexOf(QLatin1String("/userdata/")) + 10);
        if (!userdata.contains(path)) return Response::withStatus(404);
        return Response::json(userdata.value(path));
    });
    add("POST", QStringLiteral("/userdata/*"), [this](const FakeHttpServer::Request &r) {
        const QString path = r.path.mid(r.path.indexOf(QLatin1String("/userdata/")) + 10);
        userdata.insert(path, r.body);
        return Response::json("\"" + path.toUtf8() + "\"");
    });
}

FakeComfyUi::~FakeComfyUi()
{
    for (const auto &client : std::as_const(m_clients)) {
        if (client) client->abort();
    }
    http.close();
}

void FakeComfyUi::add(const QByteArray &method, const QString &path, FakeHttpServer::Handler handler)
{
    http.route(method, path, [this, handler](const FakeHttpServer::Request &r) {
        return apiOnly ? Response::withStatus(404) : handler(r);
    });
    http.route(method, QStringLiteral("/api") + path, handler);
}

QList<QByteArray> FakeComfyUi::promptBodies() const
{
    QList<QByteArray> bodies;
    for (const auto &r : http.requests()) {
        if (r.method == "POST" && r.path.endsWith(QLatin1String("/prompt"))) bodies.append(r.body);
    }
    return bodies;
}

QByteArray FakeComfyUi::objectInfo() const
{
    // A combo input is a list holding the list of choices. The element is a
    // QJsonValue so every compiler takes the braces as that list, not a copy.
    const auto combo = [](const QStringList &names) { return QJsonArray{QJsonValue(fakeComfyList(names))}; };
    QJsonObject info;
    info.insert(QStringLiteral("CheckpointLoaderSimple"),
                QJsonObject{{QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("required"),
                                          QJsonObject{{QStringLiteral("ckpt_name"), combo(checkpoints)}}}}}});
    info.insert(QStringLiteral("UNETLoader"),
                QJsonObject{{QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("required"),
                                          QJsonObject{{QStringLiteral("unet_name"), combo(unets)}}}}}});
    info.insert(QStringLiteral("KSampler"),
                QJsonObject{{QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("required"),
                                          QJsonObject{{QStringLiteral("sampler_name"), combo(samplers)},
                                                      {QStringLiteral("scheduler"), combo(schedulers)}}}}}});
    info.insert(QStringLiteral("LoraLoader"),
                QJsonObject{{QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("required"),
                                          QJsonObject{{QStringLiteral("lora_name"), combo(loras)}}}}}});
    return fakeComfyJson(info);
}

QByteArray FakeComfyUi::historyEntry() const
{
    switch (outcome) {
    case Outcome::interrupted:
        return R"({"prompt":[3,"x",{}],"outputs":{},"status":{"status_str":"error","completed":false,
                  "messages":[["execution_start",{}],["execution_interrupted",{"node_id":"3"}]]}})";
    case Outcome::error:
        return R"({"prompt":[3,"x",{}],"outputs":{},"status":{"status_str":"error","completed":false,
                  "messages":[["execution_start",{}],["execution_error",{"node_type":"KSampler",
                  "exception_message":"CUDA out of memory"}]]}})";
    case Outcome::done:
    case Outcome::pending:
        break;
    }
    QByteArray images;
    for (int i = 0; i < pictures.size(); ++i) {
        if (i) images += ",";
        images += "{\"filename\":\"parvel_" + QByteArray::number(i) + ".png\",\"subfolder\":\"\",\"type\":\"output\"}";
    }
    return R"({"prompt":[3,"x",{}],"outputs":{"9":{"images":[)" + images +
           R"(]}},"status":{"status_str":"success","completed":true,"messages":[]}})";
}
