// LM Studio's stateful chat event stream, split into network reads.

#include "services/lmstudio/StatefulChatStreamDecoder.h"
#include "support/StreamFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    StatefulChatStreamDecoder decoder;
    for (const QString &line : Fuzz::streamedLines(data, size)) {
        if (decoder.decodeLine(line).done) break;
    }
    return 0;
}
