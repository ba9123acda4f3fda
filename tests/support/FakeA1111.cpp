#include "support/FakeA1111.h"

#include <QBuffer>
#include <QImage>

FakeA1111::FakeA1111()
{
    using Response = FakeHttpServer::Response;
    http.route("POST", QStringLiteral("/sdapi/v1/txt2img"), [this](const FakeHttpServer::Request &) {
        QByteArray list = "[";
        for (int i = 0; i < pictures.size(); ++i) {
            if (i) list += ",";
            list += "\"" + pictures[i].toBase64() + "\"";
        }
        list += "]";
        Response response = Response::json("{\"images\":" + list + ",\"parameters\":{},\"info\":" + QByteArray("\"") +
                                           QByteArray(info).replace("\"", "\\\"") + "\"}");
        response.delayMs = txt2imgDelayMs;
        return response;
    });
    http.route("GET", QStringLiteral("/sdapi/v1/progress"), [this](const FakeHttpServer::Request &) {
        return Response::json("{\"progress\":" + QByteArray::number(progress) + ",\"eta_relative\":1.5}");
    });
    http.route("GET", QStringLiteral("/sdapi/v1/samplers"),
               [this](const FakeHttpServer::Request &) { return Response::json(samplers); });
    http.route("GET", QStringLiteral("/sdapi/v1/schedulers"),
               [this](const FakeHttpServer::Request &) { return Response::json(schedulers); });
    http.route("GET", QStringLiteral("/sdapi/v1/options"),
               [this](const FakeHttpServer::Request &) { return Response::json(options); });
    http.route("POST", QStringLiteral("/sdapi/v1/options"),
               [](const FakeHttpServer::Request &) { return Response::json("null"); });
    http.route("GET", QStringLiteral("/sdapi/v1/sd-models"),
               [this](const FakeHttpServer::Request &) { return Response::json(models); });
    http.route("GET", QStringLiteral("/sdapi/v1/upscalers"), Response::json(R"([{"name":"None"},{"name":"Lanczos"}])"));
    http.route("POST", QStringLiteral("/sdapi/v1/interrupt"), Response::json("{}"));
}

QByteArray FakeA1111::png(int width, int height, unsigned rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
