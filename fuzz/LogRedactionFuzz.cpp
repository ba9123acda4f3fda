// A log line through the redaction filter, which must be a fixed point of
// itself (the log runs it twice); a JSON line also as a logged request body,
// and the UTF-16-safe cut helpers the filter shortens texts with.

#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"
#include "utils/LogRedaction.h"
#include "utils/TextCut.h"

#include <cstdlib>

namespace
{

bool cutIsWhole(const QString &piece)
{
    return piece.isEmpty() || (!piece.front().isLowSurrogate() && !piece.back().isHighSurrogate());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const QString line = Fuzz::text(data, size);
    const QString once = redactLogSecrets(line);
    if (redactLogSecrets(once) != once) std::abort();

    const nlohmann::ordered_json body = JsonInput::parse(Fuzz::view(data, size), false);
    if (!body.is_discarded()) jsonEncodeForLog(body);

    const qsizetype limit = size > 0 ? qsizetype(data[0]) - 8 : 0;
    const QString head = cutUtf16Safe(line, limit);
    const QString tail = tailUtf16Safe(line, limit);
    if (head.size() > std::max<qsizetype>(limit, 0) || tail.size() > std::max<qsizetype>(limit, 0)) std::abort();
    if (!line.startsWith(head) || !line.endsWith(tail)) std::abort();
    // A cut never leaves half of a pair that the text had whole.
    if (line.size() > head.size() && line.at(head.size()).isLowSurrogate() && !cutIsWhole(head)) std::abort();
    if (line.size() > tail.size() && line.at(line.size() - tail.size() - 1).isHighSurrogate() && !cutIsWhole(tail))
        std::abort();
    return 0;
}
