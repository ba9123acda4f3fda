#pragma once

#include <QString>

// Readable English names of speech locales: "de_CH" gives "German (Switzerland)",
// "en-GB" gives "English (UK)". Unknown codes are shown as they are.
namespace LocaleDisplayNames
{

QString displayName(const QString &localeCode);

} // namespace LocaleDisplayNames
