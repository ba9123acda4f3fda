#pragma once

#include <QImage>

// The tray's speech-bubble logo: 18 × 18 points drawn at twice that in pixels,
// black on transparent, outlined (idle, connecting) or filled (connected).
namespace TrayLogo
{

QImage makeMenuBarLogo(bool filled);

} // namespace TrayLogo
