// Ollama's "/api/chat" reply (one JSON object per line), split into network
// reads, through the line decoder.

#include "services/ollama/OllamaStreamDecoders.h"
#include "support/StreamFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    OllamaChatStreamDecoder decoder;
    for (const QString &line : Fuzz::streamedLines(data, size)) {
        if (decoder.decodeLine(line).end) break;
    }
    return 0;
}
