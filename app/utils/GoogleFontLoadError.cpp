#include "utils/GoogleFontLoadError.h"

namespace GoogleFontLoadError
{

bool matches(const QString &error)
{
    const QString t = error.toLower();
    if (t.isEmpty()) return false;
    return t.contains(QLatin1String("fonts.gstatic.com")) || t.contains(QLatin1String("fonts.googleapis.com")) ||
           t.contains(QLatin1String("failed to load font with url"))
           // Qt's own reports when a font file cannot be used.
           || t.contains(QLatin1String("qfontdatabase: cannot find font directory")) ||
           t.contains(QLatin1String("could not load font")) || t.contains(QLatin1String("font is missing"));
}

} // namespace GoogleFontLoadError
