#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The eight theme font families. Font files ship inside the application (Qt
// resources under ":/parvel/fonts", copied from Debian's font packages at
// build time); nothing is ever downloaded.
namespace BundledGoogleFonts
{

const QStringList &families();
// The families of the eight whose files ship in this build, in the same order
// (read from the resources; nothing is registered).
const QStringList &shippedFamilies();
// True for a non-empty family spelled exactly as one of the eight.
bool contains(const QString &family);
// Registers the shipped font files with the font database, once; needs a GUI
// application. A family the machine's own fonts hold is left to them (they are
// what is drawn either way). Returns the shipped families now usable.
const QStringList &loadBundledFonts();
// Registers the shipped files of one family only, once; true when the family is then usable.
bool loadBundledFamily(const QString &family);
// The system fonts (Debian's fonts-noto-color-emoji and fonts-noto-cjk) named
// as substitutes of every shipped family, so emoji and CJK text never draw as boxes.
const QStringList &fallbackFamilies();
// The family to use for the whole app, or empty for the default UI font when
// the family is not one of ours or no font file provides it.
QString familyOrEmpty(const QString &family);
// `font` with the family applied, unchanged when the family cannot be used.
QFont styleOrFallback(const QString &family, QFont font);
// The interface font when no theme font applies.
QString defaultUiFamily();
// From here on only the shipped files count: a family the machine happens
// to have installed is no longer used. The start-up calls it once, before the
// interface starts; every shipped file is registered then, so no font is
// added to the font database while text is being laid out or drawn.
void disableRuntimeFetching();
bool runtimeFetchingDisabled();

} // namespace BundledGoogleFonts
