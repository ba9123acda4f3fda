#pragma once

#include <QColor>
#include <QString>
#include <utility>

// The splash's diagonal gradient (top-left to bottom-right) for each icon
// theme. The host's launcher paints the default one as the window's first
// frame, before the App is loaded, so both read it from here.
namespace SplashPalette
{

inline std::pair<QColor, QColor> gradientFor(const QString &iconTheme)
{
    if (iconTheme == QLatin1String("dark")) return {QColor(0x1C1C2A), QColor(0x0A0A10)};
    if (iconTheme == QLatin1String("glass")) return {QColor(0x3F4A63), QColor(0x1F2735)};
    return {QColor(0x818CF8), QColor(0x4F46E5)};
}

} // namespace SplashPalette
