#pragma once

#include "widgets/content/ContentBlock.h"

#include <ostream>

// Readable blocks in test failures.
inline void PrintTo(const ContentBlock &b, std::ostream *os)
{
    *os << "{kind " << int(b.kind) << ", indent " << b.indent << ", quote " << b.quoteLevel << ", marker \""
        << b.marker.toStdString() << "\", text \"" << b.text.toStdString() << "\", html \"" << b.html.toStdString()
        << "\"}";
}
