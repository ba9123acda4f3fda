#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// An AUTOMATIC1111 server's "sdapi" routes on 127.0.0.1, for the image client.
// Tests change the fields before the requests come in, or override a route on
// `http` (the last route added wins).
class FakeA1111
{
public:
    FakeA1111();
    bool listen() { return http.listen(); }
    QString baseUrl() const { return http.baseUrlString(); }

    // A small PNG of the given colour, made with QImage.
    static QByteArray png(int width = 8, int height = 8, unsigned rgb = 0xff3366);

    FakeHttpServer http;
    QList<QByteArray> pictures{png()};
    QByteArray info = R"({"seed":7,"prompt":"a fox"})";
    int txt2imgDelayMs = 0;
    double progress = 0.5;
    QByteArray samplers = R"([{"name":"Euler a","aliases":["k_euler_a"]},{"name":"DPM++ 2M","aliases":[]}])";
    QByteArray schedulers = R"([{"name":"automatic","label":"Automatic"},{"name":"karras","label":"Karras"}])";
    QByteArray options = R"({"sd_model_checkpoint":"v1-5.safetensors [abc]","samples_format":"png"})";
    QByteArray models = R"([{"title":"v1-5.safetensors [abc]","model_name":"v1-5","hash":"abc"}])";
};
