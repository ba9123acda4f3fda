// LM Studio's stateful chat event stream, split into network reads: each
// event through the decoder, then through what the chat engine reads of it
// (status lines, the end-of-chat answer), which must take any JSON the server
// sends without throwing.

#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "services/lmstudio/StatefulChatStreamDecoder.h"
#include "support/StreamFeed.h"
#include "utils/Timestamp.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    StatefulChatStreamDecoder decoder;
    ReplySession reply(QStringLiteral("fuzz"), QStringLiteral("temp_0"));
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(1);
    for (const QString &line : Fuzz::streamedLines(data, size)) {
        const StatefulChatStreamDecoder::Result result = decoder.decodeLine(line);
        for (const ChatStreamChunk &chunk : result.chunks) {
            const QString type = chunk.text("type");
            ReplyStreamHelpers::applyLmStudioEvent(reply, type, chunk, true, now);
            if (chunk.has("output")) ReplyStreamHelpers::chatEndText(chunk.values().at("output"), true);
            if (chunk.isError()) ReplyStreamHelpers::chunkErrorText(chunk);
        }
        if (result.done) break;
    }
    return 0;
}
