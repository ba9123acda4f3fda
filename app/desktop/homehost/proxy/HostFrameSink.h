#pragma once

#include "desktop/homehost/proxy/HostResponseSink.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>

// An answer as the frames the phone reads over the relay and the cable
// ("response-start", "response-chunk", "response-end", "response-error"),
// each with the request's id.
class HostFrameSink : public HostResponseSink
{
public:
    using Send = std::function<void(const nlohmann::ordered_json &)>;
    // Binary pieces for a transport that writes their frames itself (as
    // text, without a JSON tree per piece); without it they are sent as
    // Base64 "response-chunk" frames.
    using SendBytes = std::function<void(const QByteArray &)>;

    HostFrameSink(QString id, Send send, SendBytes sendBytes = {});

    void start(int status, const Headers &headers) override;
    void text(const QString &text) override;
    void bytes(const QByteArray &bytes) override;
    void end() override;
    void fail(int status, const QString &error) override;

private:
    QString m_id;
    Send m_send;
    SendBytes m_sendBytes;
};
