// A streamed body against a small line cap: the first byte sets the cap (1 to
// 64 bytes) and seeds the read sizes, the rest is the body. No line longer
// than the cap ever comes out, the unfinished line held stays within it, and
// once a line passed the cap nothing more comes out.

#include "support/FuzzSupport.h"
#include "utils/StreamLineSplitter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    const qsizetype cap = data[0] % 64 + 1;
    StreamLineSplitter splitter(cap);
    bool stopped = false;
    for (const QByteArrayView read : Fuzz::networkReads(data, size)) {
        const QStringList lines = splitter.feed(read);
        if (stopped && !lines.isEmpty()) std::abort();
        for (const QString &line : lines)
            if (line.toUtf8().size() > cap) std::abort();
        if (splitter.leftoverSize() > cap) std::abort();
        stopped = splitter.lineTooLong();
    }
    const std::optional<QString> last = splitter.finish();
    if (last && (stopped || last->toUtf8().size() > cap)) std::abort();
    return 0;
}
