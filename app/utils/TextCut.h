#pragma once

#include <QString>

// The first `maxUnits` UTF-16 units of `text` (all of it when it is not longer),
// one unit fewer when the cut would end on a high surrogate: a lone surrogate
// does not encode as UTF-8 and makes JSON encoders throw. A negative limit counts as 0.
QString cutUtf16Safe(const QString &text, qsizetype maxUnits);
