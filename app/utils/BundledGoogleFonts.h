#pragma once

#include <QString>
#include <QStringList>

// The eight theme font families. Fonts come only from files installed with the
// application (Debian font packages); nothing is ever downloaded.
namespace BundledGoogleFonts
{

const QStringList &families();
bool contains(const QString &family);
// The family to use for the whole app, or empty for the default UI font when
// the family is not one of ours or is not installed on this machine.
QString familyOrEmpty(const QString &family);
// The interface font when no theme font applies.
QString defaultUiFamily();
// Runtime downloads do not exist here; kept as the start-up step that states it.
void disableRuntimeFetching();
bool runtimeFetchingDisabled();

} // namespace BundledGoogleFonts
