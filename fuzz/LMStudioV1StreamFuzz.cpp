// LM Studio's event-typed chat stream (V1), split into network reads: every
// line through the decoder, then the unterminated rest and the end of stream;
// each chunk then through what the chat engine reads of it (status lines, the
// end-of-chat answer), which must take any JSON the server sends.

#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "services/lmstudio/V1ChatStreamDecoder.h"
#include "support/StreamFeed.h"
#include "utils/Timestamp.h"

#include <nlohmann/json.hpp>

namespace
{

void readAsTheEngineDoes(ReplySession &reply, const QList<ChatStreamChunk> &chunks)
{
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(1);
    for (const ChatStreamChunk &chunk : chunks) {
        ReplyStreamHelpers::applyLmStudioEvent(reply, chunk.text("type"), chunk, true, now);
        if (chunk.has("output")) ReplyStreamHelpers::chatEndText(chunk.values().at("output"), true);
        if (chunk.isError()) ReplyStreamHelpers::chunkErrorText(chunk);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    V1ChatStreamDecoder decoder;
    ReplySession reply(QStringLiteral("fuzz"), QStringLiteral("temp_0"));
    const QStringList lines = Fuzz::streamedLines(data, size);
    bool done = false;
    for (const QString &line : lines) {
        const V1ChatStreamDecoder::Result result = decoder.decodeLine(line);
        readAsTheEngineDoes(reply, result.chunks);
        if ((done = result.done)) break;
    }
    if (!done && !lines.isEmpty()) readAsTheEngineDoes(reply, decoder.decodeLeftover(lines.last()).chunks);
    readAsTheEngineDoes(
        reply, decoder.finish(size > 0 ? qint64(data[0]) * 1000 : 0, lines.isEmpty() ? 0 : lines.last().size()));
    return 0;
}
