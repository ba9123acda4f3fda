#pragma once

#include "support/FuzzSupport.h"
#include "utils/StreamLineSplitter.h"

#include <QStringList>

#include <cstdlib>

namespace Fuzz
{

// The lines of the input body as a stream reader sees them, read by read. The
// same body split into other reads must give the same lines: a difference is
// a finding (it aborts), as a lost or changed character would be.
inline QStringList streamedLines(const std::uint8_t *data, std::size_t size)
{
    StreamLineSplitter splitter;
    QStringList lines;
    for (const QByteArrayView read : networkReads(data, size))
        lines += splitter.feed(read);
    if (const auto last = splitter.finish()) lines.append(*last);

    StreamLineSplitter whole;
    QStringList reference = size > 1 ? whole.feed(bytes(data + 1, size - 1)) : QStringList();
    if (const auto last = whole.finish()) reference.append(*last);
    if (lines != reference || splitter.hasDecodeError() != whole.hasDecodeError()) std::abort();
    return lines;
}

} // namespace Fuzz
