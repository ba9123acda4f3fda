#pragma once

#include <QImage>

// The tray's speech-bubble logo: 18 × 18 points drawn at twice that in pixels,
// black on transparent, outlined (idle, connecting) or filled (connected).
namespace TrayLogo
{

QImage makeMenuBarLogo(bool filled);

// The logo in another ink, its shape untouched.
QImage tinted(const QImage &logo, const QColor &ink);

// The logo for a Linux panel. A template image takes the colour of the bar it
// sits in; Linux panels do not recolour icons and the panel's colour is not
// known, so the logo gets the palette's text colour with a thin rim of the
// window colour around it, which keeps it legible on light and dark panels.
QImage forPanel(const QImage &logo, const QColor &ink, const QColor &rim);

} // namespace TrayLogo
