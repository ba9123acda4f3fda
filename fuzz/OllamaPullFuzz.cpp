// Ollama's "/api/pull" progress lines, split into network reads: a reported
// fraction is always a number between 0 and 1.

#include "services/http/HttpError.h"
#include "services/ollama/OllamaStreamDecoders.h"
#include "support/StreamFeed.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const auto onProgress = [](std::optional<double> fraction, const QString &) {
        if (fraction && !(*fraction >= 0.0 && *fraction <= 1.0)) std::abort();
    };
    try {
        for (const QString &line : Fuzz::streamedLines(data, size)) {
            if (OllamaPullDecoder::decodeLine(line, onProgress)) break;
        }
    } catch (const HttpError &) {
        // The server reported an error: the pull stops with its text.
    }
    return 0;
}
