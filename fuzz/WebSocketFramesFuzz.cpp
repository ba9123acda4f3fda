// WebSocket frames as a relay service (or whatever answers at its address)
// sends them to the host, read by read. Whatever the bytes, the reader keeps
// its promises: the same bytes in other reads give the same messages and the
// same verdict, texts are UTF-8, control frames small, messages within the
// limit.

#include "support/FuzzSupport.h"
#include "utils/WebSocketFrames.h"

#include <QUtf8StringView>

#include <cstdlib>

namespace
{

constexpr qsizetype kFuzzMaxMessage = 4096;

struct FuzzReading {
    QList<WebSocketFrames::Reader::Message> messages;
    quint16 failure = 0;
};

FuzzReading fuzzRead(bool masked, const QList<QByteArrayView> &reads)
{
    WebSocketFrames::Reader reader(masked, kFuzzMaxMessage);
    FuzzReading out;
    for (const QByteArrayView read : reads)
        if (!reader.feed(read, out.messages)) break;
    out.failure = reader.failureCode();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte's low bit: read as a server (masked frames) or a client.
    const bool masked = data[0] & 1;
    const FuzzReading split = fuzzRead(masked, Fuzz::networkReads(data, size));
    const FuzzReading whole = fuzzRead(masked, {Fuzz::bytes(data + 1, size - 1)});
    if (split.failure != whole.failure || split.messages.size() != whole.messages.size()) std::abort();
    for (qsizetype i = 0; i < split.messages.size(); ++i) {
        const WebSocketFrames::Reader::Message &message = split.messages[i];
        if (message.opcode != whole.messages[i].opcode || message.payload != whole.messages[i].payload) std::abort();
        if (message.payload.size() > kFuzzMaxMessage) std::abort();
        switch (message.opcode) {
        case WebSocketFrames::Opcode::text:
            if (!QUtf8StringView(message.payload).isValidUtf8()) std::abort();
            break;
        case WebSocketFrames::Opcode::binary:
            break;
        case WebSocketFrames::Opcode::close:
        case WebSocketFrames::Opcode::ping:
        case WebSocketFrames::Opcode::pong:
            if (message.payload.size() > 125 ||
                (message.opcode == WebSocketFrames::Opcode::close && message.payload.size() == 1))
                std::abort();
            break;
        default:
            std::abort();
        }
    }
    return 0;
}
