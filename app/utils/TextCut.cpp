#include "TextCut.h"

QString cutUtf16Safe(const QString &text, qsizetype maxUnits)
{
    if (maxUnits <= 0) {
        return QString();
    }
    if (text.size() <= maxUnits) {
        return text;
    }
    qsizetype end = maxUnits;
    // Ending on a high surrogate would leave it lone in the result, paired or not.
    if (text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}
