// LM Studio's event-typed chat stream (V1), split into network reads: every
// line through the decoder, then the unterminated rest and the end of stream.

#include "services/lmstudio/V1ChatStreamDecoder.h"
#include "support/StreamFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    V1ChatStreamDecoder decoder;
    const QStringList lines = Fuzz::streamedLines(data, size);
    bool done = false;
    for (const QString &line : lines) {
        if ((done = decoder.decodeLine(line).done)) break;
    }
    if (!done && !lines.isEmpty()) decoder.decodeLeftover(lines.last());
    decoder.finish(size > 0 ? qint64(data[0]) * 1000 : 0, lines.isEmpty() ? 0 : lines.last().size());
    return 0;
}
